/*
 * Keeps the process's list of mail accounts, builds accounts from settings or a property list, and
 * answers for them through the object runtime. readAccountSettings turns a file into settings by
 * way of accountSettingsFromValue, and configureMailAccounts turns settings into accounts and
 * replaces the list. Lookups work on the copy that mailAccounts returns, so the registry lock is
 * held just long enough to copy or swap the vector. An account's settings, inbox and sent mailbox
 * are set in make; its outbox can appear later and has a lock of its own.
 */
#include "platform/mail/account.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/plist.h"
#include "platform/mail/address_parser.h"
#include "platform/mail/lists.h"

namespace mail {
namespace {

// Function-local statics are built on first use, so the lock and the list are ready even for code
// that asks for them during static initialisation.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::shared_ptr<Account>>& registry() {
  static std::vector<std::shared_ptr<Account>> accounts;
  return accounts;
}

// Addresses come in account order and duplicates stay. The strings can be moved because
// addresses() returns a fresh vector, not the account's own settings.
objc::Id allAddresses(bool withFullUserName) {
  std::vector<std::string> all;
  for (const auto& account : mailAccounts()) {
    for (auto& address : account->addresses(withFullUserName))
      all.push_back(std::move(address));
  }
  return StringList::make(std::move(all));
}

// The size test comes first because std::equal reads as many bytes from b as a holds. The casts
// are needed since tolower is undefined for most negative values, and a plain char above 0x7f may
// be negative.
bool sameAddress(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void addAccountMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("displayName"),
                  objc::imp([](Account& self, objc::SEL) { return self.settings().name; }));
  objc::addMethod(&cls, objc::sel("fullUserName"),
                  objc::imp([](Account& self, objc::SEL) { return self.settings().fullUserName; }));
  objc::addMethod(&cls, objc::sel("emailAddresses"), objc::imp([](Account& self, objc::SEL) {
    return objc::Id(StringList::make(self.settings().emailAddresses));
  }));
  objc::addMethod(&cls, objc::sel("mailboxes"), objc::imp([](Account& self, objc::SEL) {
    auto boxes = self.mailboxes();
    return objc::Id(ObjectList::make(std::vector<objc::Id>(boxes.begin(), boxes.end())));
  }));
  objc::addMethod(&cls, objc::sel("_outboxMailboxCreateIfNeeded:"),
                  objc::imp([](Account& self, objc::SEL, bool create) -> objc::Id {
                    return self.outbox(create);
                  }));
  objc::addMethod(
      &cls, objc::sel("sentMessagesMailbox"),
      objc::imp([](Account& self, objc::SEL) -> objc::Id { return self.sentMessages(); }));

  objc::addMethod(&cls, objc::sel("username"), objc::imp([](Account& self, objc::SEL) {
    const auto& addresses = self.settings().emailAddresses;
    return addresses.empty() ? std::string() : addresses.front();
  }));

  objc::Class* meta = cls.metaclass();
  // Every account of the simulated client is active.
  objc::addMethod(
      meta, objc::sel("activeAccounts"), objc::imp([](objc::Class&, objc::SEL) {
        auto accounts = mailAccounts();
        return objc::Id(ObjectList::make(std::vector<objc::Id>(accounts.begin(), accounts.end())));
      }));
  objc::addMethod(meta, objc::sel("accountContainingEmailAddress:"),
                  objc::imp([](objc::Class&, objc::SEL, std::string address) -> objc::Id {
                    return accountContainingEmailAddress(address);
                  }));
  objc::addMethod(
      meta, objc::sel("mailAccounts"), objc::imp([](objc::Class&, objc::SEL) {
        auto accounts = mailAccounts();
        return objc::Id(ObjectList::make(std::vector<objc::Id>(accounts.begin(), accounts.end())));
      }));
  objc::addMethod(
      meta, objc::sel("allEmailAddressesIncludingFullUserName:"),
      objc::imp([](objc::Class&, objc::SEL, bool withName) { return allAddresses(withName); }));
  objc::addMethod(
      meta, objc::sel("allEmailAddressesIncludingDisplayName:"),
      objc::imp([](objc::Class&, objc::SEL, bool withName) { return allAddresses(withName); }));
}

const objc::ClassRegistrar kAccountRegistrar{{.name = kMailAccountClassName,
                                              .factory = objc::instanceFactory<Account>(),
                                              .setup = &addAccountMethods}};

ns::Error entryError(std::size_t index, const std::string& what) {
  return ns::Error{"account " + std::to_string(index + 1) + ": " + what};
}

}  // namespace

// The instance is created through the runtime class, and null comes back when that fails or gives
// another type. The mailboxes are made after the instance exists because each is handed its
// account.
std::shared_ptr<Account> Account::make(AccountSettings settings) {
  auto account = std::dynamic_pointer_cast<Account>(
      objc::createInstance(objc::getClass(kMailAccountClassName)));
  if (!account) return nullptr;
  account->inbox_ = Mailbox::make(kInboxName, account);
  account->sent_ = Mailbox::make(kSentMessagesName, account);
  if (settings.hasOutbox) account->outbox_ = Mailbox::make(kOutboxName, account);
  account->settings_ = std::move(settings);
  return account;
}

// The lock spans the test and the creation, so two threads asking at once get the same outbox.
// Once made it is kept, and mailboxes() lists it from then on.
std::shared_ptr<Mailbox> Account::outbox(bool createIfNeeded) {
  const std::lock_guard lock(lock_);
  if (!outbox_ && createIfNeeded) {
    outbox_ = Mailbox::make(kOutboxName, std::static_pointer_cast<Account>(self()));
  }
  return outbox_;
}

std::vector<std::shared_ptr<Mailbox>> Account::mailboxes() const {
  std::vector<std::shared_ptr<Mailbox>> boxes{inbox_, sent_};
  // Of the mailboxes only the outbox can change after make, so only it is read under the lock.
  const std::lock_guard lock(lock_);
  if (outbox_) boxes.push_back(outbox_);
  return boxes;
}

// An empty full name gives bare addresses even when names were asked for.
std::vector<std::string> Account::addresses(bool withFullUserName) const {
  if (!withFullUserName || settings_.fullUserName.empty()) return settings_.emailAddresses;
  std::vector<std::string> named;
  for (const auto& address : settings_.emailAddresses) {
    named.push_back(formatAddress(settings_.fullUserName, address));
  }
  return named;
}

std::string Account::description() const {
  return Object::description() + " " + settings_.name;
}

void setMailAccounts(std::vector<std::shared_ptr<Account>> accounts) {
  std::vector<std::shared_ptr<Account>> previous;
  {
    const std::lock_guard lock(registryLock());
    // After the swap the registry is empty, so the assignment below destroys no account while the
    // lock is held. Code run by an account's destruction could otherwise ask for the registry and
    // block on the same mutex.
    previous.swap(registry());
    registry() = std::move(accounts);
  }
  // `previous` is released here, outside the lock.
}

std::shared_ptr<Account> accountContainingEmailAddress(std::string_view address) {
  for (const auto& account : mailAccounts()) {
    for (const auto& own : account->settings().emailAddresses)
      if (sameAddress(own, address)) return account;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Account>> mailAccounts() {
  const std::lock_guard lock(registryLock());
  return registry();
}

// Settings whose account cannot be made are skipped, so the result may be shorter than the input
// and its indexes need not match. The old list is replaced even when the new one is empty.
std::vector<std::shared_ptr<Account>> configureMailAccounts(
    const std::vector<AccountSettings>& settings) {
  std::vector<std::shared_ptr<Account>> accounts;
  for (const auto& entry : settings) {
    if (auto account = Account::make(entry)) accounts.push_back(std::move(account));
  }
  setMailAccounts(accounts);
  return accounts;
}

// Stops at the first bad entry, and that one error discards the entries already read. Messages
// number entries from 1: the entry at index 1 without a name gives "account 2: no Name".
ns::Result<std::vector<AccountSettings>> accountSettingsFromValue(const ns::Value& value) {
  const auto* entries = value.as<ns::Array>();
  if (entries == nullptr) return ns::Error{"the accounts are not an array"};
  std::vector<AccountSettings> settings;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto* entry = (*entries)[i].as<ns::Dictionary>();
    if (entry == nullptr) return entryError(i, "not a dictionary");
    AccountSettings account;
    const ns::Value* name = ns::find(*entry, "Name");
    // A missing, a non-text and an empty name all give the same error; the null tests must come
    // before the dereference.
    if (name == nullptr || name->as<std::string>() == nullptr || name->as<std::string>()->empty()) {
      return entryError(i, "no Name");
    }
    account.name = *name->as<std::string>();
    // This key and the ones below are optional: an absent one leaves the field's default, but a
    // present one of the wrong type is an error.
    if (const ns::Value* full = ns::find(*entry, "FullUserName")) {
      if (full->as<std::string>() == nullptr) return entryError(i, "FullUserName is not text");
      account.fullUserName = *full->as<std::string>();
    }
    if (const ns::Value* addresses = ns::find(*entry, "EmailAddresses")) {
      const auto* list = addresses->as<ns::Array>();
      if (list == nullptr) return entryError(i, "EmailAddresses is not an array");
      for (const auto& address : *list) {
        if (address.as<std::string>() == nullptr) {
          return entryError(i, "EmailAddresses holds something other than text");
        }
        account.emailAddresses.push_back(*address.as<std::string>());
      }
    }
    if (const ns::Value* outbox = ns::find(*entry, "HasOutbox")) {
      if (outbox->as<bool>() == nullptr) return entryError(i, "HasOutbox is not a boolean");
      account.hasOutbox = *outbox->as<bool>();
    }
    settings.push_back(std::move(account));
  }
  return settings;
}

ns::Result<std::vector<AccountSettings>> readAccountSettings(const std::filesystem::path& path) {
  auto value = ns::readPlistFile(path);
  if (!value) return ns::Error{path.string() + ": " + value.error()};
  auto settings = accountSettingsFromValue(*value);
  if (!settings) return ns::Error{path.string() + ": " + settings.error()};
  return settings;
}

}  // namespace mail

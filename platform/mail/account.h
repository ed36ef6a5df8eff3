#pragma once

// The user's mail accounts: each has a name, the user's full name, its e-mail addresses and its
// mailboxes (an inbox, a mailbox for sent messages and, unless configured without one, an
// outbox). The process has one list of accounts, set by the simulated client or a test.
//
// Runtime class "MFMailAccount".
// Instance methods:
//   displayName → text                      the account's name
//   fullUserName → text
//   emailAddresses → MCStringList           the bare addresses, as configured
//   mailboxes → MCObjectList                inbox, sent messages, then the outbox if any
//   _outboxMailboxCreateIfNeeded: (bool) → MFMailbox or nil   the outbox; with YES one is made
//                                           when the account has none
//   sentMessagesMailbox → MFMailbox
//   username → text                         the account's first address ("" when it has none)
// Class methods:
//   mailAccounts → MCObjectList             every account, in order
//   activeAccounts → MCObjectList           the same: every account here is active
//   accountContainingEmailAddress: (text) → MFMailAccount or nil   the first account holding the
//                                           address, compared without regard to letter case
//   allEmailAddressesIncludingFullUserName: (bool) → MCStringList
//   allEmailAddressesIncludingDisplayName: (bool) → MCStringList
//                                           every address of every account, in order; with YES
//                                           each as "Full User Name <address>"
//
// Accounts can be read from a property list: an array of dictionaries with the keys
//   Name (text), FullUserName (text), EmailAddresses (array of texts), HasOutbox (boolean, YES
//   when absent).

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/mail/mailbox.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kMailAccountClassName = "MFMailAccount";
inline constexpr const char* kInboxName = "INBOX";
inline constexpr const char* kSentMessagesName = "Sent Messages";
inline constexpr const char* kOutboxName = "Outbox";

struct AccountSettings {
  std::string name{};
  std::string fullUserName{};
  std::vector<std::string> emailAddresses{};
  bool hasOutbox = true;
  bool operator==(const AccountSettings&) const = default;
};

class Account final : public objc::Object {
 public:
  explicit Account(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<Account> make(AccountSettings settings);

  const AccountSettings& settings() const noexcept { return settings_; }
  const std::shared_ptr<Mailbox>& inbox() const noexcept { return inbox_; }
  const std::shared_ptr<Mailbox>& sentMessages() const noexcept { return sent_; }
  // The outbox; null when the account has none and none was asked to be made.
  std::shared_ptr<Mailbox> outbox(bool createIfNeeded = false);
  std::vector<std::shared_ptr<Mailbox>> mailboxes() const;

  // The addresses, bare or as "Full User Name <address>".
  std::vector<std::string> addresses(bool withFullUserName) const;

  std::string description() const override;

 private:
  AccountSettings settings_;
  std::shared_ptr<Mailbox> inbox_;
  std::shared_ptr<Mailbox> sent_;
  mutable std::mutex lock_;
  std::shared_ptr<Mailbox> outbox_;
};

// The process's accounts.
void setMailAccounts(std::vector<std::shared_ptr<Account>> accounts);
std::vector<std::shared_ptr<Account>> mailAccounts();
// The first account holding the address (letter case aside), or null.
std::shared_ptr<Account> accountContainingEmailAddress(std::string_view address);

// Makes accounts from their settings and sets them as the process's accounts.
std::vector<std::shared_ptr<Account>> configureMailAccounts(
    const std::vector<AccountSettings>& settings);

// Account settings from the property-list form above; an entry that is not a dictionary, lacks a
// name or holds something other than text among its addresses is an error naming the entry.
ns::Result<std::vector<AccountSettings>> accountSettingsFromValue(const ns::Value& value);
ns::Result<std::vector<AccountSettings>> readAccountSettings(const std::filesystem::path& path);

}  // namespace mail

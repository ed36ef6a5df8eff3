/*
 * Stores messages in order for a mailbox and exposes them to the runtime. Each message added is
 * first told its new mailbox and then appended under lock_, and addCopyOf builds a library copy
 * and passes it through the same path.
 */
#include "platform/mail/mailbox.h"

#include "platform/mail/account.h"
#include "platform/mail/lists.h"

namespace mail {
namespace {

void addMailboxMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("account"),
                  objc::imp([](Mailbox& self, objc::SEL) -> objc::Id { return self.account(); }));
  objc::addMethod(&cls, objc::sel("displayName"),
                  objc::imp([](Mailbox& self, objc::SEL) { return self.name(); }));
  objc::addMethod(&cls, objc::sel("messages"), objc::imp([](Mailbox& self, objc::SEL) {
    // messages() returns a copy taken under the lock, so the list handed out is a snapshot that
    // later additions do not change.
    auto stored = self.messages();
    return objc::Id(ObjectList::make(std::vector<objc::Id>(stored.begin(), stored.end())));
  }));
}

const objc::ClassRegistrar kMailboxRegistrar{{.name = kMailboxClassName,
                                              .factory = objc::instanceFactory<Mailbox>(),
                                              .setup = &addMailboxMethods}};

}  // namespace

std::shared_ptr<Mailbox> Mailbox::make(std::string name, const std::shared_ptr<Account>& account) {
  auto mailbox =
      std::dynamic_pointer_cast<Mailbox>(objc::createInstance(objc::getClass(kMailboxClassName)));
  if (!mailbox) return nullptr;
  mailbox->name_ = std::move(name);
  mailbox->account_ = account;
  return mailbox;
}

void Mailbox::add(const std::shared_ptr<Message>& message) {
  if (!message) return;
  // Done before the message is appended, so a reader who finds it in messages() already sees its
  // mailbox. It also runs outside lock_, because setMailbox takes locks of its own.
  message->setMailbox(std::static_pointer_cast<Mailbox>(self()));
  const std::lock_guard lock(lock_);
  messages_.push_back(message);
}

// If the copy cannot be made, add ignores the null and the caller receives null.
std::shared_ptr<Message> Mailbox::addCopyOf(const Message& message) {
  auto copy = Message::make(message.data(), Storage::kLibrary);
  add(copy);
  return copy;
}

std::vector<std::shared_ptr<Message>> Mailbox::messages() const {
  const std::lock_guard lock(lock_);
  return messages_;
}

std::string Mailbox::description() const {
  return Object::description() + " " + name_;
}

}  // namespace mail

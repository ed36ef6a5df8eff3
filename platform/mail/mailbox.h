#pragma once

// A mailbox of an account: its name, the account it belongs to and the messages stored in it, in
// the order they were stored. Messages may be stored from any thread.
//
// Runtime class "MFMailbox", instance methods:
//   account → MFMailAccount or nil
//   displayName → text
//   messages → MCObjectList   the stored messages, in order

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mail/message.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kMailboxClassName = "MFMailbox";

class Account;

class Mailbox final : public objc::Object {
 public:
  explicit Mailbox(objc::Class* cls) : Object(cls) {}

  // The account is not kept alive by its mailbox.
  static std::shared_ptr<Mailbox> make(std::string name,
                                       const std::shared_ptr<Account>& account = nullptr);

  const std::string& name() const noexcept { return name_; }
  std::shared_ptr<Account> account() const { return account_.lock(); }

  // Stores the message here; it then names this mailbox as its own.
  void add(const std::shared_ptr<Message>& message);
  // Stores a new library message with the same contents, as the client does when it copies or
  // moves a message into a mailbox, and returns it.
  std::shared_ptr<Message> addCopyOf(const Message& message);

  std::vector<std::shared_ptr<Message>> messages() const;

  std::string description() const override;

 private:
  std::string name_;
  std::weak_ptr<Account> account_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Message>> messages_;
};

}  // namespace mail

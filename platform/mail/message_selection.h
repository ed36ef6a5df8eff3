#pragma once

// What is selected in a viewer window, as the client hands it to plug-ins. Every message of the
// simulated client's message list is a conversation of its own; a conversation of several
// messages comes only from code that makes one.
//
//   "MCConversation"      messages → MCObjectList; initialMessages → MCObjectList (the messages
//                         the conversation was picked with)
//   "MCConversationList"  count → unsigned long; firstConversation → MCConversation or nil
//   "MCObjectMap"         count → unsigned long; allKeys → MCObjectList (in order);
//                         objectForKey: (object) → object or nil (keys compared by identity)
//   "MCMessageSelection"  messages → MCObjectList, every selected message in list order;
//                         initialMessage → the message the selection is about (nil for none);
//                         conversations → MCConversationList; selectedMessagesByConversation →
//                         MCObjectMap from each conversation to an MCObjectList of its selected
//                         messages
// None of them changes once made.

#include <memory>
#include <utility>
#include <vector>

#include "platform/mail/message.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kConversationClassName = "MCConversation";
inline constexpr const char* kConversationListClassName = "MCConversationList";
inline constexpr const char* kObjectMapClassName = "MCObjectMap";
inline constexpr const char* kMessageSelectionClassName = "MCMessageSelection";

class Conversation final : public objc::Object {
 public:
  explicit Conversation(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<Conversation> make(std::vector<objc::Id> messages,
                                            std::vector<objc::Id> initialMessages);

  const std::vector<objc::Id>& messages() const noexcept { return messages_; }
  const std::vector<objc::Id>& initialMessages() const noexcept { return initial_; }

 private:
  std::vector<objc::Id> messages_;
  std::vector<objc::Id> initial_;
};

class ObjectMap final : public objc::Object {
 public:
  using Entries = std::vector<std::pair<objc::Id, objc::Id>>;
  explicit ObjectMap(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<ObjectMap> make(Entries entries);

  const Entries& entries() const noexcept { return entries_; }
  objc::Id find(const objc::Id& key) const;

 private:
  Entries entries_;
};

struct ConversationPick {
  std::shared_ptr<Conversation> conversation;
  std::vector<objc::Id> selected;  // messages of the conversation
};

class MessageSelection final : public objc::Object {
 public:
  explicit MessageSelection(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<MessageSelection> make(std::vector<ConversationPick> picks,
                                                objc::Id initialMessage);

  const std::vector<ConversationPick>& picks() const noexcept { return picks_; }
  const objc::Id& initialMessage() const noexcept { return initial_; }
  // Every selected message, conversation by conversation.
  std::vector<objc::Id> messages() const;

 private:
  std::vector<ConversationPick> picks_;
  objc::Id initial_;
};

}  // namespace mail

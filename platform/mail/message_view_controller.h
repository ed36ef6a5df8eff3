#pragma once

// The viewing pane of a viewer window, which shows the selected messages, and, on 10.9 to 10.11,
// the conversation view inside it, where the user picks one message of a conversation.
//
// Runtime class "MessageViewController" (a view controller), instance methods:
//   currentMessageSelection → MCMessageSelection   what the pane shows: the message list's
//                            selection, or the message last picked in the conversation view while
//                            the list's selection has not changed since
//   conversationViewController → ConversationViewController, on 10.9 to 10.11; nil on later
//                            releases
//
// Runtime class "ConversationViewController" (a view controller). The user's pick of the
// message at an index of the shown conversation reaches the client as
//   conversationView:didSelectIndex: (view, unsigned long)   on 10.9
//   collectionView:didSelectIndex: (view, unsigned long)     on 10.10 and 10.11
// and both show that message alone in the pane. Main thread only.

#include <memory>
#include <optional>

#include "platform/appkit/view_controller.h"
#include "platform/mail/message_selection.h"
#include "platform/mail/release.h"
#include "platform/mail/table_view_manager.h"

namespace mail {

inline constexpr const char* kMessageViewControllerClassName = "MessageViewController";
inline constexpr const char* kConversationViewControllerClassName = "ConversationViewController";

class ConversationViewController;

class MessageViewController final : public ui::ViewController {
 public:
  explicit MessageViewController(objc::Class* cls) noexcept : ViewController(cls) {}

  static std::shared_ptr<MessageViewController> make(
      const std::shared_ptr<TableViewManager>& manager, const Release& release);

  std::shared_ptr<MessageSelection> currentMessageSelection() const;
  // The message the pane shows when exactly one is selected.
  std::shared_ptr<Message> shownMessage() const;
  const std::shared_ptr<ConversationViewController>& conversationViewController() const noexcept {
    return conversation_;
  }

  // Shows the message of the conversation alone, until the list's selection changes.
  void showPick(const std::shared_ptr<Conversation>& conversation, const objc::Id& message);

 private:
  struct Pick {
    ui::IndexSet listSelection;
    ConversationPick pick;
  };
  std::weak_ptr<TableViewManager> manager_;
  std::shared_ptr<ConversationViewController> conversation_;
  std::optional<Pick> pick_;
};

class ConversationViewController final : public ui::ViewController {
 public:
  explicit ConversationViewController(objc::Class* cls) noexcept : ViewController(cls) {}

  // The user picks the message at `index` of the conversation the pane shows, through the
  // release's selector. False when the pane shows no single conversation.
  bool pickMessageAtIndex(unsigned long index);
  // What the selectors do: the message at `index` of the shown conversation is shown alone.
  void showMessageAtIndex(unsigned long index);

 private:
  friend class MessageViewController;

  std::weak_ptr<MessageViewController> pane_;
  int releaseMinor_ = 0;
};

}  // namespace mail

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
//   representedObject, setRepresentedObject:   the ConversationMember of the shown message, or
//                            nil; set again whenever the list's selection changes
//   actionButtons          the buttons above the message (action_buttons.h): a
//                            RolloverContainerView from 10.10, a segmented control on 10.9
//   forwardButtonOffset, setForwardButtonOffset:   a layout constraint (from 10.10)
//   _setupActionButtons, _updateActionButtons   on 10.9: give the segmented control Mail's own
//                            segments, at set-up and after every change of the shown message
//   _interpretAction: (the segmented control)   on 10.9: acts on the selected segment's tag
//   awakeFromNib           sent once the pane is made, as after loading it from its nib
//
// Runtime class "ConversationViewController" (a view controller). The user's pick of the
// message at an index of the shown conversation reaches the client as
//   conversationView:didSelectIndex: (view, unsigned long)   on 10.9
//   collectionView:didSelectIndex: (view, unsigned long)     on 10.10 and 10.11
// and both show that message alone in the pane. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/mail/action_buttons.h"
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

  const objc::Id& representedObject() const noexcept { return represented_; }
  void setRepresentedObject(objc::Id object) { represented_ = std::move(object); }
  // The ConversationMember of the shown message (one per message), or nil.
  objc::Id representedObjectForShownMessage();
  const objc::Id& actionButtons() const noexcept { return actionButtons_; }
  const objc::Id& forwardButtonOffset() const noexcept { return forwardOffset_; }
  void setForwardButtonOffset(objc::Id constraint) { forwardOffset_ = std::move(constraint); }
  // On 10.9: what _setupActionButtons and _updateActionButtons do.
  void resetActionSegments();
  // The tags of the segments _interpretAction: acted on, oldest first.
  const std::vector<long>& interpretedTags() const noexcept { return interpreted_; }
  void interpretAction(const objc::Id& control);

 private:
  struct Pick {
    ui::IndexSet listSelection;
    ConversationPick pick;
  };
  std::weak_ptr<TableViewManager> manager_;
  std::shared_ptr<ConversationViewController> conversation_;
  std::optional<Pick> pick_;
  objc::Id represented_;
  std::map<const objc::Object*, objc::Id> members_;
  objc::Id actionButtons_;
  objc::Id forwardOffset_;
  std::vector<long> interpreted_;
  ns::ObserverToken selectionObserver_;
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

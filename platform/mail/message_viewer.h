#pragma once

// A viewer window of the client: the mailbox list at the left, then a container holding the
// content split view ("MailSplitView": the message list beside the viewing pane). The window is
// built when the client sends `_setupUIAndOrderFront:andMakeKey:`, so plug-in hooks on it run
// where they would in the client. Nothing solves layout constraints: when the window is resized
// the outer split view shares out the width, and the container gives every view it holds its full
// height and the content split view its change in width.
//
// Runtime class "MessageViewer" (a window controller, so it follows its window in the responder
// chain). What it answers depends on the release the viewer was made for:
//   _setupUIAndOrderFront:andMakeKey: (bool, bool)   builds the window; with either flag it
//                                         comes to the front as the key window
//   validateMenuItem: (NSMenuItem) → bool  YES for an item whose action the viewer answers
//   window, tableManager, viewingPaneViewController (MessageViewController), searchField,
//   mailboxesContainer                     on every release
//   contentSplitView → NSSplitView         below 10.11, else nil
//   contentSplitViewController → view controller whose view (the container) holds the split
//                                          view; from 10.11, else nil
//   messageListContainerView → view answering messageListTableView; below 10.11, else nil
//   messageListController → object answering messagesTableView; on 10.11 only, else nil
//   messageListViewController → the same; from 10.12, else nil
//   viewerContainer → the window's content view on 10.10, else nil
//   contentView → the window's content view on 10.11 to 10.13, else nil
//   selectedMessagesDidChangeInMessageList  processes the list's selection again: the viewing
//                                          pane reads it and the list's table posts its
//                                          selection-changed notice, as after a click
// and of the class:
//   allMessageViewers → MCObjectList       every viewer whose window was built and is still
//                                          alive, oldest first
//   frontmostMessageViewerWithOptions: (long) → the viewer whose window is frontmost among the
//                                          visible windows; nil when none is shown
// From 10.11 on the window's content view covers the title bar (full-size content view).
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/split_view.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window_controller.h"
#include "platform/mail/message.h"
#include "platform/mail/message_view_controller.h"
#include "platform/mail/release.h"
#include "platform/mail/table_view_manager.h"

namespace mail {

inline constexpr const char* kMessageViewerClassName = "MessageViewer";
inline constexpr const char* kMessageListContainerViewClassName = "MessageListContainerView";
inline constexpr const char* kMessageListViewControllerClassName = "MessageListViewController";
inline constexpr const char* kViewerContainerViewClassName = "MessageViewerContainerView";

inline constexpr ui::Rect kViewerFrame{100, 100, 1100, 700};

class MessageViewer final : public ui::WindowController {
 public:
  explicit MessageViewer(objc::Class* cls) noexcept : WindowController(cls) {}

  // A viewer on the messages, in the order given, for the release; the window is built, shown and
  // made key before this returns. Null when a class is missing.
  static std::shared_ptr<MessageViewer> open(std::vector<std::shared_ptr<Message>> messages,
                                             std::string title, const Release& release);

  const Release& release() const noexcept { return release_; }
  const std::shared_ptr<TableViewManager>& tableManager() const noexcept { return manager_; }
  const std::shared_ptr<MessageViewController>& viewingPane() const noexcept { return pane_; }
  // The content split view, on every release.
  const std::shared_ptr<ui::SplitView>& mailSplitView() const noexcept { return contentSplit_; }
  const std::shared_ptr<ui::View>& mailboxesContainer() const noexcept { return mailboxes_; }
  const std::shared_ptr<ui::TextField>& searchField() const noexcept { return search_; }
  const std::shared_ptr<ui::ViewController>& messageList() const noexcept { return list_; }
  const std::shared_ptr<ui::View>& messageListContainer() const noexcept { return listContainer_; }
  const std::shared_ptr<ui::ViewController>& contentSplitController() const noexcept {
    return splitController_;
  }

  // What _setupUIAndOrderFront:andMakeKey: does.
  void setUpInterface(bool orderFront, bool makeKey);
  // What selectedMessagesDidChangeInMessageList does.
  void selectionChangedAgain();

  // The viewers whose windows were built and that are still alive, oldest first.
  static std::vector<std::shared_ptr<MessageViewer>> allMessageViewers();

 private:
  Release release_;
  std::string title_;
  std::shared_ptr<TableViewManager> manager_;
  std::shared_ptr<MessageViewController> pane_;
  std::shared_ptr<ui::SplitView> contentSplit_;
  std::shared_ptr<ui::View> mailboxes_;
  std::shared_ptr<ui::TextField> search_;
  std::shared_ptr<ui::View> listContainer_;
  std::shared_ptr<ui::ViewController> list_;
  std::shared_ptr<ui::ViewController> splitController_;
};

}  // namespace mail

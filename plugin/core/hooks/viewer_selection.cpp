/*
 * Answers three independent questions about a viewer by walking its objects with selectors chosen
 * by release: the selected message, the title area's height and the view beside the sidebar. No
 * state is kept here, and a missing answer is nil or 0. The message search runs from the table's
 * selection to the viewing pane, then to the initial message, with the thread's mark as the last
 * resort.
 */
#include "plugin/core/hooks/viewer_selection.h"

#include <vector>

#include "platform/appkit/split_view.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/mail/lists.h"
#include "platform/objc/runtime.h"
#include "plugin/core/hooks/thread_marks.h"
#include "plugin/core/hooks/viewer_keys.h"

namespace qv::core {
namespace {

using objc::Id;

Id get(const Id& object, const char* selector) {
  return objc::send<Id>(object, selector);
}

// An empty mark and a mark of several messages both give nil; none is picked from a group.
Id onlyMessageOfMark() {
  const auto marked = mail::objectsOf(threadMark(kQVLSelectingMessagesKey));
  return marked.size() == 1 ? marked.front() : nullptr;
}

}  // namespace

Id selectedMessageOfViewer(const Id& viewer, long release) {
  const Id tableManager = get(viewer, "tableManager");
  const auto selection = mail::objectsOf(get(tableManager, "selection"));
  if (selection.size() == 1) return selection.back();

  const Id paneSelection = get(get(viewer, "viewingPaneViewController"), "currentMessageSelection");
  const Id byConversation = get(paneSelection, "selectedMessagesByConversation");
  const auto conversations = mail::objectsOf(get(byConversation, "allKeys"));
  // A single conversation settles the answer here: with three of its messages selected, only the
  // mark can name one, and the initial message below is not consulted.
  if (conversations.size() == 1) {
    const auto messages =
        mail::objectsOf(objc::send<Id(Id)>(byConversation, "objectForKey:", conversations.front()));
    if (messages.size() == 1) return messages.front();
    return onlyMessageOfMark();
  }

  // Reached when the pane reports no conversation or several. From release 12 on the initial
  // message is found through the first conversation.
  const Id messageSelection = get(tableManager, "messageSelection");
  const Id initial = release >= 12
                         ? get(get(get(get(messageSelection, "conversations"), "firstConversation"),
                                   "initialMessages"),
                               "firstObject")
                         : get(messageSelection, "initialMessage");
  if (initial) return initial;
  return onlyMessageOfMark();
}

double titleAreaHeightOfViewer(const Id& viewer, long release) {
  // Releases outside 10 to 13 have no view to measure and get 0.
  const char* measured = release >= 11 && release <= 13 ? "contentView"
                         : release == 10                ? "viewerContainer"
                                                        : nullptr;
  if (measured == nullptr) return 0.0;
  const auto view = ui::as<ui::View>(get(viewer, measured));
  if (!view) return 0.0;
  // Before the view is in a window there is no title area to measure.
  const auto window = view->window();
  if (!window) return 0.0;
  const double windowHeight = window->frame().height();
  const double viewHeight = view->frame().height();
  // A window 800 high with a view of 778 gives 22. Equal heights mean the view fills the window,
  // so the difference says nothing and the title bar is measured itself.
  if (windowHeight != viewHeight) return windowHeight - viewHeight;
  const auto titlebar = ui::as<ui::View>(get(window, "titlebarContainerView"));
  return titlebar ? titlebar->frame().height() : 0.0;
}

Id sidebarSiblingOfViewer(const Id& viewer, long release) {
  if (release < 11) return get(viewer, "contentSplitView");
  const auto content = ui::as<ui::View>(get(get(viewer, "contentSplitViewController"), "view"));
  if (!content) return nullptr;
  // Only direct subviews are searched, and the first split view wins.
  for (const auto& subview : content->subviews()) {
    if (ui::as<ui::SplitView>(subview)) return subview;
  }
  return nullptr;
}

}  // namespace qv::core

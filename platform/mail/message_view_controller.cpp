/*
 * Builds the viewing pane and decides which messages it shows. The answer starts in
 * currentMessageSelection, which prefers a message picked in the conversation view over the
 * message list's own selection; the shown message and its represented object follow from it. A
 * change of the table's selection arrives as a notification and makes the pane take a new
 * represented object. A pick travels from the conversation controller through a runtime selector
 * to showPick, which stores it with the rows selected at that moment.
 */
#include "platform/mail/message_view_controller.h"

#include "platform/appkit/table_view.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

void addPaneMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("currentMessageSelection"),
                  objc::imp([](MessageViewController& self, SEL) -> Id {
                    return self.currentMessageSelection();
                  }));
  objc::addMethod(&cls, objc::sel("conversationViewController"),
                  objc::imp([](MessageViewController& self, SEL) -> Id {
                    return self.conversationViewController();
                  }));
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("representedObject",
      objc::imp([](MessageViewController& self, SEL) { return self.representedObject(); }));
  add("setRepresentedObject:", objc::imp([](MessageViewController& self, SEL, Id object) {
        self.setRepresentedObject(std::move(object));
      }));
  add("actionButtons",
      objc::imp([](MessageViewController& self, SEL) { return self.actionButtons(); }));
  add("forwardButtonOffset",
      objc::imp([](MessageViewController& self, SEL) { return self.forwardButtonOffset(); }));
  add("setForwardButtonOffset:", objc::imp([](MessageViewController& self, SEL, Id constraint) {
        self.setForwardButtonOffset(std::move(constraint));
      }));
  // Both names share one body. It does nothing unless the buttons are a segmented control, so the
  // methods can be registered for every release.
  for (const char* name : {"_setupActionButtons", "_updateActionButtons"}) {
    add(name, objc::imp([](MessageViewController& self, SEL) { self.resetActionSegments(); }));
  }
  add("_interpretAction:", objc::imp([](MessageViewController& self, SEL, Id control) {
        self.interpretAction(control);
      }));
}

// What the client does when the list's selection changes: the pane represents the shown message,
// and on 10.9 rebuilds its segments for it.
void showSelection(MessageViewController& pane) {
  // Sent as a message, not called directly, so an implementation put in place of the registered
  // one runs too. The argument is nil unless exactly one message is shown, which clears the
  // previous object.
  objc::send<void(Id)>(pane.self(),
                       "setRepresentedObject:", pane.representedObjectForShownMessage());
  if (std::dynamic_pointer_cast<ui::SegmentedControl>(pane.actionButtons())) {
    objc::send<void>(pane.self(), "_updateActionButtons");
  }
}

void addConversationMethods(objc::Class& cls) {
  // Both selectors are registered whatever the release; pickMessageAtIndex chooses which one is
  // sent. The view argument is ignored.
  for (const char* name : {"conversationView:didSelectIndex:", "collectionView:didSelectIndex:"}) {
    objc::addMethod(&cls, objc::sel(name),
                    objc::imp([](ConversationViewController& self, SEL, Id, unsigned long index) {
                      self.showMessageAtIndex(index);
                    }));
  }
}

const objc::ClassRegistrar kPaneRegistrar{
    {.name = kMessageViewControllerClassName,
     .superclass = ui::kViewControllerClass,
     .factory = objc::instanceFactory<MessageViewController>(),
     .setup = &addPaneMethods}};
const objc::ClassRegistrar kConversationRegistrar{
    {.name = kConversationViewControllerClassName,
     .superclass = ui::kViewControllerClass,
     .factory = objc::instanceFactory<ConversationViewController>(),
     .setup = &addConversationMethods}};

}  // namespace

// The manager must not be null: its table is read below. The pane keeps just a weak reference to
// it, so the caller has to hold the manager for as long as the pane should show anything.
std::shared_ptr<MessageViewController> MessageViewController::make(
    const std::shared_ptr<TableViewManager>& manager, const Release& release) {
  auto pane = std::dynamic_pointer_cast<MessageViewController>(
      objc::make(objc::getClass(kMessageViewControllerClassName)));
  if (!pane) return nullptr;
  pane->manager_ = manager;
  const auto view = ui::View::make();
  view->setIdentifier("MessagePane");
  pane->setView(view);
  if (release.minor <= 11) {
    pane->conversation_ = std::dynamic_pointer_cast<ConversationViewController>(
        objc::make(objc::getClass(kConversationViewControllerClassName)));
    if (pane->conversation_) {
      // A weak back reference: the pane owns this controller, and a strong one would keep both
      // alive forever.
      pane->conversation_->pane_ = pane;
      pane->conversation_->releaseMinor_ = release.minor;
      const auto conversationView = ui::View::make();
      conversationView->setIdentifier("ConversationView");
      pane->conversation_->setView(conversationView);
      view->addSubview(conversationView);
    }
  }
  if (release.minor <= 9) {
    const auto segments = ui::SegmentedControl::make({0, 0, 4 * kSegmentWidth, 23});
    segments->setIdentifier("actionButtons");
    segments->setTarget(pane);
    segments->setAction(objc::sel("_interpretAction:"));
    pane->actionButtons_ = segments;
    view->addSubview(segments);
    // Has to follow the assignment of actionButtons_, because resetActionSegments looks the
    // control up there and would otherwise find nothing to fill.
    objc::send<void>(pane, "_setupActionButtons");
  } else if (auto container = RolloverContainerView::make()) {
    pane->actionButtons_ = container;
    view->addSubview(container);
  }
  // The observer captures a weak reference, so the registration doesn't keep the pane alive. The
  // lock fails once the pane is gone, and the notification is then ignored.
  const objc::WeakId weakPane = pane->self();
  pane->selectionObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      ui::kTableViewSelectionDidChangeNotification, manager->tableView(),
      [weakPane](const ns::Notification&) {
        if (auto held = std::dynamic_pointer_cast<MessageViewController>(weakPane.lock())) {
          showSelection(*held);
        }
      });
  objc::send<void>(pane, "awakeFromNib");
  // The observer reports later changes only, so the selection that already exists is applied here
  // once.
  showSelection(*pane);
  return pane;
}

// Makes the member on first request and keeps it in members_, so asking again for the same message
// returns the same object. The entry is taken by reference so that the assignment lands in the
// map.
Id MessageViewController::representedObjectForShownMessage() {
  const auto message = shownMessage();
  if (!message) return nullptr;
  auto& member = members_[message.get()];
  if (!member) member = ConversationMember::make(message);
  return member;
}

void MessageViewController::resetActionSegments() {
  if (auto segments = std::dynamic_pointer_cast<ui::SegmentedControl>(actionButtons_)) {
    setMailSegments(*segments);
  }
}

// Records the tag of the segment selected at the time of the call; a control of another type is
// ignored.
void MessageViewController::interpretAction(const Id& control) {
  const auto segments = std::dynamic_pointer_cast<ui::SegmentedControl>(control);
  if (segments) interpreted_.push_back(segments->tagForSegment(segments->selectedSegment()));
}

// With row 2 selected, a pick is stored together with the rows {2} and answers while the table
// still reports {2}. Once row 3 is selected the sets differ, and the manager's selection answers.
// A manager that is gone gives an empty selection.
std::shared_ptr<MessageSelection> MessageViewController::currentMessageSelection() const {
  const auto manager = manager_.lock();
  if (!manager) return MessageSelection::make({}, nullptr);
  if (pick_ && pick_->listSelection == manager->tableView()->selectedRowIndexes()) {
    // front() needs a non-empty vector; showPick, which stores the picks, puts exactly one message
    // in it.
    return MessageSelection::make({pick_->pick}, pick_->pick.selected.front());
  }
  return manager->messageSelection();
}

// Null for no message, for two or more, and for a single object that isn't a Message.
std::shared_ptr<Message> MessageViewController::shownMessage() const {
  const auto selected = currentMessageSelection()->messages();
  return selected.size() == 1 ? std::dynamic_pointer_cast<Message>(selected.front()) : nullptr;
}

// Keeps the whole conversation beside the one picked message, so a later index still counts
// through all its messages. A null argument leaves the earlier pick in place.
void MessageViewController::showPick(const std::shared_ptr<Conversation>& conversation,
                                     const Id& message) {
  const auto manager = manager_.lock();
  if (!manager || !conversation || !message) return;
  pick_ = Pick{manager->tableView()->selectedRowIndexes(), {conversation, {message}}};
}

// Checks the index first, then sends the selector of the release; the registered method ends in
// showMessageAtIndex. True means that the message was sent.
bool ConversationViewController::pickMessageAtIndex(unsigned long index) {
  const auto pane = pane_.lock();
  if (!pane) return false;
  const auto selection = pane->currentMessageSelection();
  const auto& picks = selection->picks();
  if (picks.size() != 1 || index >= picks.front().conversation->messages().size()) return false;
  const char* selector =
      releaseMinor_ <= 9 ? "conversationView:didSelectIndex:" : "collectionView:didSelectIndex:";
  objc::send<void(Id, unsigned long)>(self(), selector, Id(viewIfLoaded()), index);
  return true;
}

// Repeats the checks of pickMessageAtIndex because the selectors can also be sent directly. In a
// conversation of A, B and C, index 2 shows C alone, and index 0 afterwards still reaches A.
void ConversationViewController::showMessageAtIndex(unsigned long index) {
  const auto pane = pane_.lock();
  if (!pane) return;
  // Held in a local because picks and conversation below are references into this object.
  const auto selection = pane->currentMessageSelection();
  const auto& picks = selection->picks();
  if (picks.size() != 1) return;
  const auto& conversation = picks.front().conversation;
  if (index >= conversation->messages().size()) return;
  pane->showPick(conversation, conversation->messages()[index]);
}

}  // namespace mail

// The viewer window skeleton: what it answers per release, its selection as the plug-in reads it,
// the conversation view's picks, deleting, and resizing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/appkit/object_factory.h"
#include "platform/foundation/notification_center.h"
#include "platform/mail/lists.h"
#include "platform/mail/message_folder.h"
#include "platform/mail/message_viewer.h"

namespace mail {
namespace {

using objc::Id;

// Uses EXPECT because a fatal assertion can't be used in a function that returns a value; a failed
// load is reported and gives an empty list. Four messages are the minimum because tests below
// index up to messages[3].
std::vector<std::shared_ptr<Message>> sampleMessages() {
  auto loaded = loadMessageFolder(QV_MAIL_SAMPLES);
  EXPECT_TRUE(loaded.ok());
  EXPECT_GE(loaded->size(), 4u);
  return loaded.ok() ? *loaded : std::vector<std::shared_ptr<Message>>{};
}

class Viewer : public ::testing::Test {
 protected:
  // Keeps the loaded messages in the fixture so that tests can compare what the viewer shows with
  // the very objects it was given. Another call replaces them, so messages belongs to the viewer
  // opened last.
  std::shared_ptr<MessageViewer> openOn(int minor) {
    messages = sampleMessages();
    auto viewer = MessageViewer::open(messages, "Inbox", {10, minor, 0});
    EXPECT_TRUE(viewer);
    return viewer;
  }
  std::string subjectOf(const Id& message) { return objc::send<std::string>(message, "subject"); }

  std::vector<std::shared_ptr<Message>> messages;
};

// One row of expectations per minor release. The rows are filled by position, so the order of the
// fields here must match the columns of the table in the test below.
struct ReleaseCase {
  int minor;
  bool splitView;       // contentSplitView answers
  bool listContainer;   // messageListContainerView answers
  bool listController;  // messageListController answers
  bool listViewController;
  bool viewerContainer;
  bool contentView;
  bool conversationView;  // the pane has a conversation view controller
  bool fullSizeContent;
};

TEST_F(Viewer, AnswersWhatEachReleaseHas) {
  const ReleaseCase cases[] = {
      {9, true, true, false, false, false, false, true, false},
      {10, true, true, false, false, true, false, true, false},
      {11, false, false, true, false, false, true, true, true},
      {12, false, false, false, true, false, true, false, true},
      {13, false, false, false, true, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("10." + std::to_string(c.minor));
    const auto viewer = openOn(c.minor);
    ASSERT_TRUE(viewer);
    // Answering means giving a non-null object. The selector is sent on every release, so one that
    // a release doesn't have must come back as null and not stop the test.
    const auto answers = [&](const char* selector) {
      return objc::send<Id>(viewer, selector) != nullptr;
    };
    EXPECT_EQ(answers("contentSplitView"), c.splitView);
    // The split view and its controller exclude each other: a viewer answers exactly one of the
    // two, whichever its release has.
    EXPECT_EQ(answers("contentSplitViewController"), !c.splitView);
    EXPECT_EQ(answers("messageListContainerView"), c.listContainer);
    EXPECT_EQ(answers("messageListController"), c.listController);
    EXPECT_EQ(answers("messageListViewController"), c.listViewController);
    EXPECT_EQ(answers("viewerContainer"), c.viewerContainer);
    EXPECT_EQ(answers("contentView"), c.contentView);
    EXPECT_EQ(objc::send<Id>(objc::send<Id>(viewer, "viewingPaneViewController"),
                             "conversationViewController") != nullptr,
              c.conversationView);
    EXPECT_EQ(viewer->window()->style().fullSizeContentView, c.fullSizeContent);
    EXPECT_TRUE(answers("tableManager"));
    EXPECT_TRUE(answers("searchField"));
    EXPECT_TRUE(answers("mailboxesContainer"));

    // Every release's road reaches the one message-list table and the one split view.
    const Id manager = objc::send<Id>(viewer, "tableManager");
    const Id table = objc::send<Id>(manager, "tableView");
    Id viaRelease;
    // Up to 10.10 the table is reached through the container view. 10.11 goes through
    // messageListController and later releases through messageListViewController, both with
    // messagesTableView. All three must end at the manager's own table.
    if (c.minor < 11) {
      viaRelease = objc::send<Id>(objc::send<Id>(viewer, "messageListContainerView"),
                                  "messageListTableView");
    } else {
      viaRelease =
          objc::send<Id>(objc::send<Id>(viewer, c.minor == 11 ? "messageListController"
                                                              : "messageListViewController"),
                         "messagesTableView");
    }
    EXPECT_EQ(viaRelease, table);
    // Before 10.11 the viewer hands out the split view itself. From 10.11 it is the first subview
    // of the split view controller's view, so the order of subviews there matters.
    const auto split =
        c.minor < 11
            ? ui::as<ui::SplitView>(objc::send<Id>(viewer, "contentSplitView"))
            : ui::as<ui::SplitView>(
                  ui::as<ui::ViewController>(objc::send<Id>(viewer, "contentSplitViewController"))
                      ->view()
                      ->subviews()
                      .front());
    ASSERT_TRUE(split);
    EXPECT_EQ(split->identifier(), "MailSplitView");
    // Two levels above the split view, the mailboxes container must be the first subview,
    // whichever way the split view was reached.
    EXPECT_EQ(split->superview()->superview()->subviews().front(), viewer->mailboxesContainer());
    // Takes this release's window off the screen before the next one is opened.
    viewer->window()->orderOut();
  }
}

TEST_F(Viewer, TheMeasuredViewsLeaveTheTitleBarAboveThem) {
  const auto older = openOn(10);
  const auto olderView = ui::as<ui::View>(objc::send<Id>(older, "viewerContainer"));
  // On 10.10 the content sits below the title bar, so the window is taller than its content by
  // exactly the bar's height.
  EXPECT_EQ(older->window()->frame().size.height - olderView->frame().size.height,
            ui::kTitleBarHeight);
  const auto later = openOn(13);
  const auto laterView = ui::as<ui::View>(objc::send<Id>(later, "contentView"));
  // On 10.13 the content fills the whole window and both heights agree. The title bar lies over it
  // in a container view of its own, which is where its height has to be read.
  EXPECT_EQ(later->window()->frame().size.height, laterView->frame().size.height);
  ASSERT_TRUE(later->window()->titlebarContainerView());
  EXPECT_EQ(later->window()->titlebarContainerView()->frame().size.height, ui::kTitleBarHeight);
}

TEST_F(Viewer, ShowsItsWindowInFrontWithTheMessageListFirstResponder) {
  const auto viewer = openOn(13);
  EXPECT_TRUE(viewer->window()->isKeyWindow());
  EXPECT_EQ(viewer->window()->firstResponder(), Id(viewer->tableManager()->tableView()));
  // The viewer follows its window in the responder chain, so an action that neither the table nor
  // the window handles can still reach the viewer.
  EXPECT_EQ(ui::nextResponder(Id(viewer->window())), Id(viewer));
  EXPECT_EQ(viewer->tableManager()->tableView()->numberOfRows(),
            static_cast<long>(messages.size()));
}

// Checks the selection at three stages, with no row, one row and two rows, each time through the
// table manager and through the viewing pane. Both must agree, since a plug-in may read either.
TEST_F(Viewer, TheSelectionReadsTheSameThroughTheManagerAndThePane) {
  const auto viewer = openOn(13);
  const auto table = viewer->tableManager()->tableView();
  const Id manager = objc::send<Id>(viewer, "tableManager");
  const Id pane = objc::send<Id>(viewer, "viewingPaneViewController");
  // Asks the pane afresh on every call, so each check sees the selection as it stands then and not
  // an earlier snapshot.
  const auto byConversation = [&] {
    return objc::send<Id>(objc::send<Id>(pane, "currentMessageSelection"),
                          "selectedMessagesByConversation");
  };

  // With nothing selected the lists are empty rather than missing, while the initial message and
  // the shown message are null.
  EXPECT_TRUE(objectsOf(objc::send<Id>(manager, "selection")).empty());
  EXPECT_EQ(objc::send<unsigned long>(byConversation(), "count"), 0u);
  EXPECT_EQ(objc::send<Id>(objc::send<Id>(manager, "messageSelection"), "initialMessage"), nullptr);
  EXPECT_EQ(viewer->viewingPane()->shownMessage(), nullptr);

  ASSERT_TRUE(table->clickRow(1));
  const auto selected = objectsOf(objc::send<Id>(manager, "selection"));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], Id(messages[1]));
  const Id map = byConversation();
  ASSERT_EQ(objc::send<unsigned long>(map, "count"), 1u);
  // The map is keyed by conversation, so the key has to be taken from the map itself before its
  // messages can be looked up. For one selected row the value equals the manager's selection.
  const Id conversation = objc::send<Id>(objc::send<Id>(map, "allKeys"), "firstObject");
  EXPECT_EQ(objectsOf(objc::send<Id>(map, "objectForKey:", conversation)), selected);
  EXPECT_EQ(viewer->viewingPane()->shownMessage(), messages[1]);

  // The second argument extends the selection instead of replacing it, so rows 1 and 3 are now
  // both selected.
  ASSERT_TRUE(table->clickRow(3, true));
  EXPECT_EQ(objectsOf(objc::send<Id>(manager, "selection")),
            (std::vector<Id>{messages[1], messages[3]}));
  // The two messages belong to different conversations, hence two keys in the map.
  EXPECT_EQ(objc::send<unsigned long>(byConversation(), "count"), 2u);
  const Id selection = objc::send<Id>(manager, "messageSelection");
  // The initial message is that of row 3, the row clicked last, whereas the first conversation is
  // that of row 1. The two calls are therefore not interchangeable once several rows are selected.
  EXPECT_EQ(objc::send<Id>(selection, "initialMessage"), Id(messages[3]));
  const Id first = objc::send<Id>(objc::send<Id>(selection, "conversations"), "firstConversation");
  EXPECT_EQ(objc::send<Id>(objc::send<Id>(first, "initialMessages"), "firstObject"),
            Id(messages[1]));
  // With two messages selected the pane shows neither of them.
  EXPECT_EQ(viewer->viewingPane()->shownMessage(), nullptr);
}

TEST_F(Viewer, SelectingFromCodeTakesTheListedMessagesOnly) {
  const auto viewer = openOn(12);
  const Id manager = viewer->tableManager();
  // Sends the selection call and returns what is selected afterwards, so a test sees the effect
  // and not just the list it passed in.
  const auto select = [&](Id list) {
    objc::send<void(Id, bool)>(manager, "_selectMessages:scrollIfNeeded:", list, true);
    return objectsOf(objc::send<Id>(manager, "selection"));
  };
  const Id stranger = Message::make({});
  // The message that isn't in the viewer's list is dropped without spoiling the rest: of the two
  // passed in, only messages[2] is selected.
  EXPECT_EQ(select(ObjectList::make({messages[2], stranger})), std::vector<Id>{messages[2]});
  // A null list clears the selection left by the line before.
  EXPECT_TRUE(select(nullptr).empty());
}

TEST_F(Viewer, DeletingSelectsTheMessageThatFollowedThroughTheSelectionCall) {
  const auto viewer = openOn(13);
  const auto manager = viewer->tableManager();
  // Rows 1 and 2 are to be deleted, so the message that follows is messages[3], which moves up to
  // row 1 and must end up selected.
  manager->tableView()->selectRowIndexes({1, 2}, false);

  // The client's own selection call is what plug-ins watch; count that it is used.
  static int selectionCalls = 0;
  // The counter is static and keeps its value if the test runs again in the same process, so it
  // starts from zero here.
  selectionCalls = 0;
  objc::Method* method =
      objc::lookupMethod(manager->cls(), objc::sel("_selectMessages:scrollIfNeeded:"));
  const objc::Imp* original = method->implementation();
  // The original implementation is kept under a second selector, so that the replacement can count
  // the call and still let the real selection happen. Without that, the check of the selected
  // message below would fail.
  objc::addMethod(manager->cls(), objc::sel("originalSelectMessages:scrollIfNeeded:"), original);
  objc::setImplementation(
      method, objc::imp([](objc::Object& self, objc::SEL, Id list, bool scroll) {
        ++selectionCalls;
        objc::send<void(Id, bool)>(&self, "originalSelectMessages:scrollIfNeeded:", list, scroll);
      }));
  objc::send<void>(manager, "deleteKeyPressed");
  // The method belongs to the class, not to this viewer's manager, so the original must go back or
  // every later manager would run the counting version.
  objc::setImplementation(method, original);

  EXPECT_EQ(selectionCalls, 1);
  EXPECT_EQ(manager->messages().size(), messages.size() - 2);
  EXPECT_EQ(manager->tableView()->numberOfRows(), static_cast<long>(messages.size() - 2));
  EXPECT_EQ(manager->selectedMessages(), std::vector<std::shared_ptr<Message>>{messages[3]});
}

// Covers the releases whose pane has a conversation view controller, 10.9 to 10.11. The delegate
// selector differs between 10.9 and 10.10, and a pick must go through the one its release uses,
// because that is where a plug-in hooks in.
TEST_F(Viewer, TheConversationViewPicksThroughItsReleasesSelector) {
  struct PickCase {
    int minor;
    const char* selector;
  };
  for (const auto& c : {PickCase{9, "conversationView:didSelectIndex:"},
                        PickCase{10, "collectionView:didSelectIndex:"},
                        PickCase{11, "collectionView:didSelectIndex:"}}) {
    SCOPED_TRACE(c.selector);
    const auto viewer = openOn(c.minor);
    const auto conversation = viewer->viewingPane()->conversationViewController();
    ASSERT_TRUE(conversation);
    EXPECT_FALSE(conversation->pickMessageAtIndex(0));  // nothing shown yet

    // Row 2 gives a conversation of a single message, so index 0 is its only valid pick.
    viewer->tableManager()->tableView()->clickRow(2);
    int calls = 0;
    objc::Method* method = objc::lookupMethod(conversation->cls(), objc::sel(c.selector));
    const objc::Imp* original = method->implementation();
    const std::string kept = std::string("original_") + c.selector;
    objc::addMethod(conversation->cls(), objc::sel(kept), original);
    // The counter is captured by reference and lives only for this round of the loop, so the
    // original has to be restored before the round ends. The kept selector name is captured by
    // value.
    objc::setImplementation(method, objc::imp([&calls, kept](objc::Object& self, objc::SEL, Id view,
                                                             unsigned long index) {
                              ++calls;
                              objc::send<void(Id, unsigned long)>(&self, kept, view, index);
                            }));
    EXPECT_TRUE(conversation->pickMessageAtIndex(0));
    EXPECT_FALSE(conversation->pickMessageAtIndex(1));  // past the conversation's end
    objc::setImplementation(method, original);
    // Two picks were tried but one call was counted: the index past the end is turned down before
    // the selector is sent.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(viewer->viewingPane()->shownMessage(), messages[2]);
  }
}

TEST_F(Viewer, APickInAConversationLastsUntilTheListSelectionChanges) {
  const auto viewer = openOn(10);
  const auto pane = viewer->viewingPane();
  const auto manager = viewer->tableManager();
  // Two rows are selected first, so the pick that follows stands on top of a selection of several
  // messages.
  manager->tableView()->selectRowIndexes({0, 1}, false);
  // A conversation of two messages picked with both of them, as another view would give it.
  const auto both = Conversation::make({messages[0], messages[1]}, {messages[0]});
  // The pick names messages[1], although the conversation was made with messages[0] in its second
  // list. The pane must show the message it was handed.
  pane->showPick(both, messages[1]);
  EXPECT_EQ(pane->shownMessage(), messages[1]);
  // A new selection in the list ends the pick, and the pane goes back to following the list.
  manager->tableView()->selectRowIndexes({2}, false);
  EXPECT_EQ(pane->shownMessage(), messages[2]);
}

TEST_F(Viewer, ResizingGivesTheContainersViewsTheWindowsHeight) {
  const auto viewer = openOn(13);
  const auto split = viewer->mailSplitView();
  const auto container = split->superview();
  // Stands for a view that a plug-in puts beside the split view, in the same container.
  const auto added = ui::View::make({0, 0, 280, 600});
  container->addSubview(added);
  // Taken before the resize, as the last check compares the new width with it.
  const double splitWidth = split->frame().size.width;

  auto frame = viewer->window()->frame();
  // The window grows by 100 in width and gets a height of 420. On 10.13 the content fills the
  // whole window, so the container and both views inside it must be 420 high with nothing taken
  // off for the title bar.
  frame.size = {frame.size.width + 100, 420};
  viewer->window()->setFrame(frame);

  EXPECT_EQ(container->frame().size.height, 420);
  EXPECT_EQ(split->frame().size.height, 420);
  EXPECT_EQ(added->frame().size.height, 420);
  // Only the height of the added view follows the window. Its width stays at 280, while the split
  // view takes up extra width.
  EXPECT_EQ(added->frame().size.width, 280);
  EXPECT_GT(split->frame().size.width, splitWidth);
}

// An item is valid when the viewer responds to its action selector. tableManager is a selector it
// answers and searchForPerson: is not, so the same viewer enables one item and disables the other.
TEST_F(Viewer, ValidatesMenuItemsWhoseActionItAnswers) {
  const auto viewer = openOn(13);
  const auto answered = ui::MenuItem::make("Table", objc::sel("tableManager"));
  const auto unknown = ui::MenuItem::make("Find", objc::sel("searchForPerson:"));
  EXPECT_TRUE(objc::send<bool>(viewer, "validateMenuItem:", Id(answered)));
  EXPECT_FALSE(objc::send<bool>(viewer, "validateMenuItem:", Id(unknown)));
}

// A runtime subclass of the viewer (as a hook engine may make) is torn down through the viewer's
// own teardown once, and freed.
TEST(ViewerSubclass, IsFreedThroughTheViewersTeardown) {
  static int subclassTeardowns = 0;
  objc::Class* const sub =
      objc::defineClass({.name = "MessageViewerRuntimeSubclass",
                         .superclass = kMessageViewerClassName,
                         .factory = objc::instanceFactory<MessageViewer>(),
                         .setup = [](objc::Class& cls) {
                           objc::Class* const above = cls.superclass();
                           objc::addMethod(&cls, objc::sel("dealloc"),
                                           objc::imp([above](objc::Object& self, objc::SEL) {
                                             // The call to super starts from the class above this
                                             // one, captured when the class was set up. A look-up
                                             // that started at the object's own class would find
                                             // this same method again and never end.
                                             ++subclassTeardowns;
                                             objc::sendSuper<void>(&self, above, "dealloc");
                                           }));
                         }});
  ASSERT_NE(sub, nullptr);
  Id viewer = objc::make(sub);
  ASSERT_TRUE(std::dynamic_pointer_cast<MessageViewer>(viewer));
  // A weak pointer watches the object without keeping it alive. Once the only strong pointer in
  // the test is dropped, it expires only if the teardown left no other owner behind.
  const std::weak_ptr<objc::Object> watched = viewer;
  viewer.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(subclassTeardowns, 1);
}

}  // namespace
}  // namespace mail

namespace mail {
namespace {

TEST_F(Viewer, AllViewersListsTheBuiltOnesOldestFirst) {
  // Viewers may already exist when this test starts, so it counts from that number and looks for
  // its own two at the end of the list.
  const auto before = MessageViewer::allMessageViewers().size();
  auto first = openOn(13);
  auto second = openOn(12);
  const Id listed = objc::send<Id>(objc::getClass(kMessageViewerClassName), "allMessageViewers");
  const auto items = objectsOf(listed);
  ASSERT_EQ(items.size(), before + 2);
  EXPECT_EQ(items[before], Id(first));
  EXPECT_EQ(items[before + 1], Id(second));

  // A viewer whose window was never built is not one of them.
  const Id unbuilt = objc::make(objc::getClass(kMessageViewerClassName));
  EXPECT_EQ(objectsOf(objc::send<Id>(objc::getClass(kMessageViewerClassName), "allMessageViewers"))
                .size(),
            before + 2);
}

TEST_F(Viewer, TheSelectionProcessedAgainPostsTheListsNoticeWithoutChangingIt) {
  const auto viewer = openOn(13);
  const auto table = viewer->tableManager()->tableView();
  ASSERT_TRUE(table->clickRow(1));
  int heard = 0;
  // The observer is added after the click, so the notice of the click itself isn't counted, and it
  // listens to this table alone.
  const auto token = ns::NotificationCenter::defaultCenter().addObserver(
      ui::kTableViewSelectionDidChangeNotification, table,
      [&](const ns::Notification&) { ++heard; });
  // Processing the selection again posts the table's notice once, so listeners run as after a real
  // change, yet row 1 stays selected and the pane still shows its message.
  objc::send<void>(viewer, "selectedMessagesDidChangeInMessageList");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(table->selectedRow(), 1);
  EXPECT_EQ(viewer->viewingPane()->shownMessage(), messages[1]);
}

}  // namespace
}  // namespace mail

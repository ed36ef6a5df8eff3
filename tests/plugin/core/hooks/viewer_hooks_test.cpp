// The viewer hooks: which message the sidebar is to show per release, the title-area height, the
// sidebar's placement and constraints, the stored toggle state, the visibility swap, the menu
// validation and the conversation selection notice per release.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/appkit/split_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/notification_center.h"
#include "platform/mail/lists.h"
#include "platform/mail/message_selection.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "plugin/core/hooks/conversation_view_controller_hook.h"
#include "plugin/core/hooks/thread_marks.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/hooks/viewer_selection.h"
#include "plugin/core/os_version.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/plugin/core/hooks/viewer_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

using objc::Id;
using objc::SEL;
using qvtest::makeThing;
using qvtest::thingClass;

Id list(std::vector<Id> items) {
  return mail::ObjectList::make(std::move(items));
}

// --- The selected message ------------------------------------------------------------------

struct SelectionCase {
  // Messages are given by number, 1 to 3, and 0 stands for none. Both initial-message fields can
  // be filled in one row, with different numbers, so the result shows which of the two was read.
  const char* name;
  long release;
  std::vector<int> table;                        // the table's selection (message numbers)
  std::vector<std::vector<int>> byConversation;  // the pane's selection per conversation
  int initialMessage;                            // below 12 (0: none)
  int firstInitialMessage;                       // from 12 on (0: none)
  std::vector<int> marked;                       // the messages the client is selecting
  int expected;                                  // 0: nil
};

// With {1, 2} selected the table names no single message, so the lone conversation's {3} gives 3.
// One conversation holding {1, 2} without a mark expects nil although the initial message is 1, so
// the initial message isn't used there; with two conversations it is, giving 3. The same initial
// values 1 and 2 give 1 on release 11 and 2 on release 12.
const SelectionCase kSelectionCases[] = {
    {"the table's one selected message", 13, {2}, {}, 0, 0, {}, 2},
    {"one conversation with one message", 13, {1, 2}, {{3}}, 0, 0, {}, 3},
    {"one conversation with one message while the table shows none", 11, {}, {{3}}, 1, 1, {}, 3},
    {"one conversation with two messages and no mark", 13, {}, {{1, 2}}, 1, 1, {}, 0},
    {"one conversation with two messages and one marked", 13, {}, {{1, 2}}, 0, 0, {2}, 2},
    {"below 12 the selection's initial message", 11, {}, {}, 1, 2, {}, 1},
    {"from 12 on the first conversation's first initial message", 12, {}, {}, 1, 2, {}, 2},
    {"two conversations fall back to the initial message", 10, {}, {{1}, {2}}, 3, 0, {}, 3},
    {"without an initial message the one marked message", 12, {}, {}, 1, 0, {3}, 3},
    {"two marked messages are no single message", 11, {1, 2}, {}, 0, 0, {1, 2}, 0},
    {"nothing at all", 13, {}, {}, 0, 0, {}, 0},
};

class SelectedMessage : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectedMessage, FirstRuleThatYieldsAMessageWins) {
  const SelectionCase& c = GetParam();
  std::vector<Id> messages;
  // Makes four objects so that a row's number is also its index; the one at 0 is a filler that no
  // row picks.
  for (int i = 0; i <= 3; ++i)
    messages.push_back(makeThing(thingClass()));
  // Puts the shared message objects themselves into the list, not copies, as the final comparison
  // is by pointer. No numbers give an empty list, not nil.
  const auto pick = [&](const std::vector<int>& numbers) {
    std::vector<Id> picked;
    for (int n : numbers)
      picked.push_back(messages[n]);
    return list(picked);
  };
  mail::ObjectMap::Entries conversations;
  for (const auto& conversation : c.byConversation) {
    conversations.emplace_back(makeThing(thingClass()), pick(conversation));
  }

  const auto firstConversation = makeThing(
      thingClass(),
      {{"initialMessages", c.firstInitialMessage ? pick({c.firstInitialMessage}) : pick({})}});
  // Both routes to an initial message hang from this object on every release: directly, and
  // through the first conversation. The release passed in decides which one counts.
  const auto messageSelection = makeThing(
      thingClass(),
      {{"initialMessage", c.initialMessage ? messages[c.initialMessage] : Id()},
       {"conversations", makeThing(thingClass(), {{"firstConversation", firstConversation}})}});
  // The table's selection and the pane's selection are separate branches of the viewer, so a row
  // can make them disagree. Getters not given a value here answer nil.
  const auto viewer = makeThing(
      thingClass(),
      {{"tableManager", makeThing(thingClass(), {{"selection", pick(c.table)},
                                                 {"messageSelection", messageSelection}})},
       {"viewingPaneViewController",
        makeThing(thingClass(),
                  {{"currentMessageSelection",
                    makeThing(thingClass(), {{"selectedMessagesByConversation",
                                              mail::ObjectMap::make(conversations)}})}})}});

  // Lives until the end of the test body, so the mark is in place during the lookup and doesn't
  // carry over into the next row. Without marked messages nil is passed, not an empty list.
  const qv::core::ScopedThreadMark mark(qv::core::kQVLSelectingMessagesKey,
                                        c.marked.empty() ? Id() : pick(c.marked));
  // The release is an argument, so all rows run the same way whatever system the tests run on.
  const Id found = qv::core::selectedMessageOfViewer(viewer, c.release);
  EXPECT_EQ(found, c.expected ? messages[c.expected] : Id());
}

INSTANTIATE_TEST_SUITE_P(Hooks, SelectedMessage, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// --- The title-area height ------------------------------------------------------------------

struct TitleCase {
  // The viewer answers just the getter named in measured; the others give nil. This is how a row
  // shows that a release looks at one view and not at another.
  const char* name;
  long release;
  ui::WindowStyle style;
  const char* measured;  // the viewer getter that gives the window's content view ("" none)
  bool inWindow;
  double expected;
};

// The window is 700 high and 22 of that lies above a 678-high content view. A full-size content
// view leaves no such gap, so its 22 comes from the title bar, and without a title bar the result
// is 0. Release 10 gives 0 when contentView alone is set, because it asks for viewerContainer.
const TitleCase kTitleCases[] = {
    {"a titled window from 11 on", 13, {}, "contentView", true, 22},
    {"11 measures the content view too", 11, {}, "contentView", true, 22},
    {"10 measures the viewer container", 10, {}, "viewerContainer", true, 22},
    {"10 without a viewer container", 10, {}, "contentView", true, 0},
    {"9 has no offset", 9, {}, "contentView", true, 0},
    {"a full-size content view takes the title bar's height",
     13,
     {true, true},
     "contentView",
     true,
     22},
    {"a full-size content view without a title bar", 12, {false, true}, "contentView", true, 0},
    {"a view outside any window", 13, {}, "contentView", false, 0},
};

class TitleHeight : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleHeight, IsTheWindowAboveTheContent) {
  const TitleCase& c = GetParam();
  const auto window = ui::Window::make({0, 0, 900, 700}, c.style);
  // The view outside a window has the size the content would have, so the missing window alone
  // accounts for the expected 0.
  const auto view = c.inWindow ? window->contentView() : ui::View::make({0, 0, 900, 678});
  const auto viewer = makeThing(thingClass(), {{c.measured, view}});
  EXPECT_EQ(qv::core::titleAreaHeightOfViewer(viewer, c.release), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Hooks, TitleHeight, ::testing::ValuesIn(kTitleCases),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// --- Conversation selection per release -------------------------------------------------------

TEST(ConversationHook, PostsOneNoticePerSelectionOnTheReleasesThatNeedIt) {
  // The second count covers the second call alone; the check below adds the two, so release 10
  // expects 0 and then 0 + 1.
  struct Row {
    long release;
    int afterConversationView;  // notices after conversationView:didSelectIndex:
    int afterCollectionView;    // notices after collectionView:didSelectIndex:
  };
  for (const Row row : {Row{9, 1, 0}, Row{10, 0, 1}, Row{11, 0, 1}, Row{12, 0, 0}, Row{13, 0, 0}}) {
    qvtest::clientCalls().clear();
    // A new class for each release, so methods added for one row can't still be there in the next.
    objc::Class* target = objc::defineClass(
        {.name = qv::core::testing::freshName("Conversations"), .setup = [](objc::Class& c) {
           for (const char* selector :
                {"conversationView:didSelectIndex:", "collectionView:didSelectIndex:"}) {
             // The method outlives this pass of the loop, so it captures its own copy of the
             // label.
             const std::string label = selector;
             objc::addMethod(&c, objc::sel(selector),
                             objc::imp([label](objc::Object&, SEL, Id, unsigned long index) {
                               qvtest::clientCalls().push_back(label + std::to_string(index));
                             }));
           }
         }});
    // When the release has no test, nothing is added and the client's methods stay as defined. The
    // test is passed by address and lives until the end of this if statement.
    if (const auto test = qv::core::conversationMethodTest(row.release)) {
      qv::core::addMethodsPassingTest(*objc::getClass(qv::core::kConversationHookClass), &*test,
                                      target, "MRP_", false);
    }
    const Id controller = objc::make(target);
    int notices = 0;
    std::string sender;
    // The callback writes to notices and sender by reference. As token is declared after them, it
    // is destroyed before them at the end of each pass.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        qv::core::kMRPMessageSelectionChangedNotification, nullptr, [&](const ns::Notification& n) {
          ++notices;
          if (const auto* text = ns::find(n.userInfo, "sender")) sender = *text->as<std::string>();
        });
    // The indexes 4 and 5 differ so that the recorded calls show each one reached its own method.
    objc::send<void(Id, unsigned long)>(controller, "conversationView:didSelectIndex:", Id(), 4UL);
    EXPECT_EQ(notices, row.afterConversationView) << "release " << row.release;
    objc::send<void(Id, unsigned long)>(controller, "collectionView:didSelectIndex:", Id(), 5UL);
    EXPECT_EQ(notices, row.afterConversationView + row.afterCollectionView)
        << "release " << row.release;
    EXPECT_EQ(qvtest::clientCalls(), (std::vector<std::string>{"conversationView:didSelectIndex:4",
                                                               "collectionView:didSelectIndex:5"}))
        << "the client's own selection runs on every release";
    // Releases 12 and 13 post nothing, so there is no sender to compare.
    if (notices > 0) {
      // The notice carries the controller's address as text. The form that %p prints depends on
      // the platform, so the expected text is made the same way instead of being spelled out.
      char address[32];
      std::snprintf(address, sizeof address, "%p", static_cast<const void*>(controller.get()));
      EXPECT_EQ(sender, address);
    }
  }
}

}  // namespace

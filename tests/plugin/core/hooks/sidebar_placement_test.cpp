// The viewer hook placing the sidebar in a viewer window on 10.13: views, constraints, the
// registry, the stored toggle state and the visibility swap.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/appkit/split_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/mail/lists.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "plugin/core/hooks/viewer_layout.h"
#include "plugin/core/os_version.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/plugin/core/hooks/placement_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

using objc::Id;
using objc::SEL;
using qvtest::makeThing;
using qvtest::thingClass;

using qvtest::described;
using qvtest::registry;

// Places a sidebar in a hand-built viewer window and checks what the hook leaves behind. SetUp
// makes the window, a container holding the split view, and a viewer object whose properties lead
// the hook to them. setUp() then sends the client's window message, which the hook wraps, and
// returns the resulting sidebar. A test that needs a stored state or a changed view tree must
// arrange it before calling setUp(). The registry and the call log are process-wide, so both are
// cleared before each test.
class SidebarPlacement : public qvtest::MainThreadTest {
 protected:
  static void SetUpTestSuite() { qvtest::setUpPlacementProcess(); }

  void SetUp() override {
    MainThreadTest::SetUp();
    registry().clear();
    qvtest::clientCalls().clear();
    window = ui::Window::make({0, 0, 1000, 800});
    container = ui::View::make({0, 0, 1000, 778});
    container->setIdentifier("container");
    window->contentView()->addSubview(container);
    split = ui::SplitView::make({0, 0, 1000, 778});
    split->setIdentifier("MailSplitView");
    table = ui::TableView::make({0, 0, 400, 778});
    split->addSubview(table);
    container->addSubview(split);
    // A constraint of the container's own, holding the split view at 1000 wide. It would
    // contradict a 280 wide sidebar in the same 1000, so placement has to remove it; the expected
    // lists below do not contain it.
    ui::ConstraintSpec leftOver;
    leftOver.firstItem = split;
    leftOver.firstAttribute = ui::LayoutAttribute::width;
    leftOver.constant = 1000;
    container->addConstraint(ui::LayoutConstraint::make(leftOver));
    // These are the same objects that stand in the view tree, so the tests can compare what the
    // sidebar was given by identity.
    viewer = makeThing(
        qvtest::viewerClass(),
        {{"contentView", window->contentView()},
         {"contentSplitViewController", makeThing(thingClass(), {{"view", container}})},
         {"messageListViewController", makeThing(thingClass(), {{"messagesTableView", table}})},
         {"window", window}});
  }

  void TearDown() override {
    // Lets work still scheduled on the loop run while the window, the viewer and the temporary
    // home exist; the members are destroyed only after TearDown.
    loop.runFor(1);
    MainThreadTest::TearDown();
  }

  // Called by the tests themselves, unlike SetUp, from which it differs only in case. The loop
  // runs briefly before the viewer is asked for its sidebar, and the result is null when it has
  // none.
  std::shared_ptr<qv::sidebar::SidebarController> setUp() {
    objc::send<void(bool, bool)>(viewer, "_setupUIAndOrderFront:andMakeKey:", true, true);
    loop.runFor(0.1);
    return std::dynamic_pointer_cast<qv::sidebar::SidebarController>(
        objc::send<Id>(viewer, "mrpSidebarController"));
  }

  // GoogleTest builds a new fixture for each test, so a toggle state stored by one test does not
  // decide how the next one opens.
  qvtest::TempHome home;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> container;
  std::shared_ptr<ui::SplitView> split;
  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<qvtest::Thing> viewer;
};

TEST_F(SidebarPlacement, PlacesTheSidebarRightOfTheSplitViewAndTheTabAtTheEdge) {
  const auto sidebar = setUp();
  ASSERT_TRUE(sidebar);
  EXPECT_EQ(qvtest::clientCalls(), std::vector<std::string>{"set up"}) << "the client's first";
  EXPECT_EQ(sidebar->messageViewer(), Id(viewer));
  EXPECT_EQ(sidebar->conversationTableView(), table);
  ASSERT_EQ(registry().size(), 1u);
  EXPECT_EQ(registry()[0].first, Id(sidebar));
  EXPECT_EQ(registry()[0].second, Id(window));

  const auto view = sidebar->viewIfLoaded();
  const auto tab = sidebar->sidebarTabView();
  ASSERT_EQ(container->subviews().size(), 3u);
  EXPECT_EQ(container->subviews()[0], view) << "below the split view";
  EXPECT_EQ(container->subviews()[1], split);
  EXPECT_EQ(container->subviews()[2], tab) << "above the split view";
  for (const auto& item : {container, std::static_pointer_cast<ui::View>(split), view, tab}) {
    EXPECT_FALSE(item->translatesAutoresizingMaskIntoConstraints());
  }

  // The list is compared in order, so the same constraints added in another sequence fail too. In
  // the last line the constant is negative: 1000 == trailing - 12 puts the tab's right edge at
  // 1012, 12 past the container.
  EXPECT_EQ(described(container->constraints()),
            (std::vector<std::string>{
                "MailSplitView.top == container.top + 0 @1000",
                "container.bottom == MailSplitView.bottom + 0 @1000",
                "QuorvellaSidebar.top == container.top + 22 @1000",
                "container.bottom == QuorvellaSidebar.bottom + 0 @1000",
                "MailSplitView.leading == container.leading + 0 @1000",
                "QuorvellaSidebar.leading == MailSplitView.trailing + 0 @1000",
                "QuorvellaSidebar.width == 280 @1000",
                "container.trailing == QuorvellaSidebar.trailing + 0 @1000",
                "SidebarTabView.top == container.top + 32 @1000",
                "SidebarTabView.height == 80 @1000",
                "SidebarTabView.width == 24 @1000",
                "container.trailing == SidebarTabView.trailing - 12 @1000",
            }))
      << "the container's own constraints are replaced";

  // The layout keeps hold of the constraints that change later. The two right links are separate
  // from the group for the visible state because collapsing changes their constants, while hiding
  // takes the link beside the split view away.
  auto& layout = sidebar->layout();
  EXPECT_EQ(
      described(layout.constraintsWhenVisible),
      (std::vector<std::string>{"QuorvellaSidebar.leading == MailSplitView.trailing + 0 @1000",
                                "QuorvellaSidebar.top == container.top + 22 @1000",
                                "container.bottom == QuorvellaSidebar.bottom + 0 @1000"}));
  ASSERT_TRUE(layout.sidebarContainerRightLink);
  EXPECT_EQ(layout.sidebarContainerRightLink->description(),
            "container.trailing == QuorvellaSidebar.trailing + 0 @1000");
  ASSERT_TRUE(layout.sidebarTabContainerRightLink);
  EXPECT_EQ(layout.sidebarTabContainerRightLink->description(),
            "container.trailing == SidebarTabView.trailing - 12 @1000");
  EXPECT_EQ(sidebar->toggleState(), 1) << "expanded without a stored state";
}

TEST_F(SidebarPlacement, FramesFollowTheConstraintsThroughCollapseAndHiding) {
  const auto sidebar = setUp();
  ASSERT_TRUE(sidebar);
  const auto view = sidebar->viewIfLoaded();
  const auto tab = sidebar->sidebarTabView();
  struct Frames {
    ui::Rect split, sidebar, tab;
  };
  const auto frames = [&] { return Frames{split->frame(), view->frame(), tab->frame()}; };
  // Expanded: the split view ends where the sidebar starts, the tab reaches half past the edge.
  Frames seen = frames();
  // The origin is at the bottom left. The split view gets 1000 - 280 = 720, and the sidebar's
  // height is 778 - 22 = 756. The tab's right edge at 1012 less its width of 24 gives x 988, and
  // 778 - 32 - 80 gives y 666.
  EXPECT_EQ(seen.split, ui::Rect(0, 0, 720, 778));
  EXPECT_EQ(seen.sidebar, ui::Rect(720, 0, 280, 756));
  EXPECT_EQ(seen.tab, ui::Rect(988, 666, 24, 80));

  // With its right link at -280 the sidebar ends at 1280 and starts at 1000, and the split view's
  // right edge follows that start. The tab's link goes to 0, which moves it from 988..1012 to
  // 976..1000.
  sidebar->updateSidebarWithToggleState(0, true);
  loop.runFor(0.5);
  seen = frames();
  EXPECT_EQ(seen.sidebar.minX(), 1000) << "slid out of the window";
  EXPECT_EQ(seen.tab.maxX(), 1000) << "the tab stays at the edge";
  EXPECT_EQ(seen.split.width(), 1000);

  // Expanded again first, so that the full width measured next comes from hiding and not from the
  // collapse.
  sidebar->updateSidebarWithToggleState(1, true);
  loop.runFor(0.5);
  sidebar->setHidden(true);
  EXPECT_EQ(split->frame().width(), 1000) << "hidden, the split view reaches the edge";
}

TEST_F(SidebarPlacement, AStoredCollapsedStateOpensTheWindowCollapsed) {
  // Stored before setUp(), since the state is applied while the sidebar is being placed.
  ASSERT_TRUE(qv::core::SettingsDomain().setObject("SidebarVisibleState", std::int64_t{0}));
  const auto sidebar = setUp();
  ASSERT_TRUE(sidebar);
  EXPECT_EQ(sidebar->toggleState(), 0);
  EXPECT_EQ(sidebar->layout().sidebarContainerRightLink->constant(), -280);
  EXPECT_EQ(sidebar->layout().sidebarTabContainerRightLink->constant(), 0);
}

TEST_F(SidebarPlacement, HidingGivesTheSplitViewTheWindowsRightEdge) {
  const auto sidebar = setUp();
  ASSERT_TRUE(sidebar);
  const auto view = sidebar->viewIfLoaded();
  // Gives the container and the sidebar's view the same height directly. A height of 300 must hide
  // the sidebar and 700 must bring it back; where between them the limit lies is not fixed here.
  const auto resize = [&](double height) {
    container->setFrameSize({1000, height});
    view->setFrameSize({280, height});
  };
  // The split view's right edge hangs on exactly one of these two at a time. Both together would
  // contradict the sidebar's width of 280, and with neither nothing would hold that edge.
  const std::string edge = "container.trailing == MailSplitView.trailing + 0 @1000";
  const std::string besideSidebar = "QuorvellaSidebar.leading == MailSplitView.trailing + 0 @1000";
  const auto holds = [&](const std::string& text) {
    for (const auto& line : described(container->constraints()))
      if (line == text) return true;
    return false;
  };
  resize(778);
  resize(300);
  ASSERT_TRUE(sidebar->hidden());
  EXPECT_TRUE(holds(edge));
  EXPECT_FALSE(holds(besideSidebar));
  resize(700);
  ASSERT_FALSE(sidebar->hidden());
  EXPECT_FALSE(holds(edge));
  EXPECT_TRUE(holds(besideSidebar));
}

TEST_F(SidebarPlacement, AViewerWithoutASplitViewGetsNoSidebar) {
  // Taken out before the window is set up, which leaves the container empty. The client's own
  // method must still run, and only once.
  split->removeFromSuperview();
  objc::send<void(bool, bool)>(viewer, "_setupUIAndOrderFront:andMakeKey:", true, false);
  EXPECT_EQ(qvtest::clientCalls(), std::vector<std::string>{"set up"});
  EXPECT_EQ(objc::send<Id>(viewer, "mrpSidebarController"), nullptr);
  EXPECT_TRUE(registry().empty());
  EXPECT_TRUE(container->subviews().empty()) << "nothing was placed";

  // Without a sidebar the swap and the person search have nothing to act on.
  const auto before = described(container->constraints());
  objc::send<void(bool)>(viewer, "adjustExpandingSplitViewFrameWithMRPSidebarVisible:", false);
  objc::send<void(bool)>(viewer, "adjustExpandingSplitViewFrameWithMRPSidebarVisible:", true);
  EXPECT_EQ(described(container->constraints()), before);
  objc::send<void>(viewer, "showQuorvellaPersonSearch");
  EXPECT_EQ(qvtest::clientCalls(), std::vector<std::string>{"set up"})
      << "no search window was made or shown";
}

TEST_F(SidebarPlacement, ThePersonSearchIsMadeOnceAndShownAsASheetOfTheWindow) {
  const auto sidebar = setUp();
  ASSERT_TRUE(sidebar);
  qvtest::clientCalls().clear();
  objc::send<void>(viewer, "showQuorvellaPersonSearch");
  const Id search = sidebar->searchPersonController();
  ASSERT_TRUE(search);
  EXPECT_EQ(qvtest::clientCalls(), (std::vector<std::string>{
                                       "search: initWithWindowNibName: MRPSearchPersonWindow",
                                       "search: setSidebarController: (object)",
                                       "search: setCustomer: nil",
                                       "search: setParentWindow: (object)",
                                       "search: setCompletionBlock: nil",
                                       "search: showAsSheet: nil",
                                   }));
  // At the second opening the controller is neither made nor linked to the sidebar again, but the
  // customer, parent window and completion block are set anew before it is shown.
  qvtest::clientCalls().clear();
  objc::send<void>(viewer, "showQuorvellaPersonSearch");
  EXPECT_EQ(sidebar->searchPersonController(), search) << "kept for the window";
  EXPECT_EQ(
      qvtest::clientCalls(),
      (std::vector<std::string>{"search: setCustomer: nil", "search: setParentWindow: (object)",
                                "search: setCompletionBlock: nil", "search: showAsSheet: nil"}));
}

// setUp() is not called, so the answer does not depend on a sidebar. The find item is settled
// without asking the client; the other one reaches the client's method, which logs the call and
// returns false.
TEST_F(SidebarPlacement, TheFindPersonItemIsAlwaysEnabled) {
  const auto find = ui::MenuItem::make("Find Person", objc::sel("searchForPerson:"));
  const auto other = ui::MenuItem::make("Other", objc::sel("other:"));
  EXPECT_TRUE(objc::send<bool(Id)>(viewer, "validateMenuItem:", find));
  EXPECT_TRUE(qvtest::clientCalls().empty());
  EXPECT_FALSE(objc::send<bool(Id)>(viewer, "validateMenuItem:", other));
  EXPECT_EQ(qvtest::clientCalls(), std::vector<std::string>{"validate"});
}

TEST_F(SidebarPlacement, AFreedViewerLeavesItsSidebarWithoutABackLink) {
  const auto sidebar = setUp();
  ASSERT_TRUE(sidebar);
  ASSERT_EQ(sidebar->messageViewer(), Id(viewer)) << "linked while the viewer lives";
  // Watches without owning. The fixture's own reference is dropped next, so the pointer expires
  // only if the sidebar, which is still alive here, holds no strong one.
  const std::weak_ptr<objc::Object> watched = viewer;
  viewer.reset();
  loop.runFor(0.1);
  EXPECT_TRUE(watched.expired()) << "the sidebar (kept by the registry) does not keep its viewer";
  EXPECT_EQ(sidebar->messageViewer(), nullptr);
  EXPECT_EQ(objc::send<Id>(sidebar, "messageViewer"), nullptr);
  sidebar->setHidden(true);  // the freed viewer no longer observes its sidebar: nothing breaks
  EXPECT_TRUE(sidebar->hidden());
}

TEST_F(SidebarPlacement, ASidebarWithoutAViewIsStillLaidOutAndGetsItsStoredState) {
  ASSERT_TRUE(qv::core::SettingsDomain().setObject("SidebarVisibleState", std::int64_t{0}));
  // The flag is process-wide and read when a view is loaded. It is lowered before the first
  // assertion, so that a failure cannot leave it set for later tests.
  qvtest::sidebarsLoadNoView() = true;
  const auto sidebar = setUp();
  qvtest::sidebarsLoadNoView() = false;
  ASSERT_TRUE(sidebar);
  ASSERT_FALSE(sidebar->viewIfLoaded());
  ASSERT_EQ(registry().size(), 1u);
  EXPECT_EQ(container->subviews(), std::vector<std::shared_ptr<ui::View>>{split});
  // The constraints naming the sidebar's view or the tab are absent, and so is the split view's
  // leading link, although it names neither. The 1000 wide constraint from SetUp is gone here too.
  EXPECT_EQ(described(container->constraints()),
            (std::vector<std::string>{"MailSplitView.top == container.top + 0 @1000",
                                      "container.bottom == MailSplitView.bottom + 0 @1000"}))
      << "the container's own constraints are replaced by those that can be made";
  EXPECT_EQ(sidebar->toggleState(), 0) << "the stored state is restored";
}

}  // namespace

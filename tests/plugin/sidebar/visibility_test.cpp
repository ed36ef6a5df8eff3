// Hiding in short windows and without a selection, and the stored collapse/expand state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/utilities/settings_domain.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace {

// Counts the notifications posted for this sidebar, so the tests can tell that a notice goes with
// a change of visibility and not with each resize.
class Visibility : public qvtest::SidebarTest {
 protected:
  void SetUp() override {
    SidebarTest::SetUp();
    notices = ns::NotificationCenter::defaultCenter().addObserver(
        qv::core::kMRPSidebarVisibilityNotification, sidebar,
        [this](const ns::Notification&) { ++visibilityNotices; });
  }

  // The window's content (the sidebar's container) takes the height; the sidebar follows it.
  void resize(double height) {
    // The container changes before the sidebar, and the sidebar keeps its width, so the height is
    // the only difference the sidebar sees.
    container->setFrameSize({1000, height});
    sidebarView->setFrameSize({sidebarView->frame().width(), height});
  }

  // The sidebar's own flag and both views have to agree, so a state in which only one of them is
  // hidden does not count as shown.
  bool shown() const { return !sidebar->hidden() && !sidebarView->isHidden() && !tab->isHidden(); }

  int visibilityNotices = 0;
  ns::ObserverToken notices;
};

TEST_F(Visibility, HidesOnlyWhileShrinkingBelowTheMinimumAndShowsOnlyWhileGrowingAboveIt) {
  // A title area of 100 gives a minimum of 475.
  EXPECT_EQ(sidebar->minimumSidebarHeight(), 475);
  struct Step {
    double height;
    bool shown;
  };
  // 800 and 500 are above 475 and change nothing; 470 hides. Growing from 460 to 474 stays below
  // the minimum, so it remains hidden until 480 shows it, and the last 470 hides it again. That
  // makes three changes and three notices.
  const std::vector<Step> steps = {{800, true},  {500, true}, {470, false}, {460, false},
                                   {474, false}, {480, true}, {470, false}};
  for (const Step& step : steps) {
    resize(step.height);
    EXPECT_EQ(shown(), step.shown) << "at " << step.height;
    EXPECT_EQ(sidebarView->isHidden(), tab->isHidden()) << "the tab goes with the sidebar";
  }
  EXPECT_EQ(visibilityNotices, 3);
}

TEST_F(Visibility, NoSelectionKeepsTheSidebarHiddenUntilASelectionClearsIt) {
  resize(800);
  sidebar->toggleHiddenBecauseNoSelectionWithHidden(true);
  EXPECT_FALSE(shown());
  // Shrinks first so that the next resize is a growing one far above the minimum, which is what
  // would bring back a sidebar hidden for its height.
  resize(700);
  resize(900);
  EXPECT_FALSE(shown()) << "a growing window does not show it while nothing is selected";
  sidebar->toggleHiddenBecauseNoSelectionWithHidden(false);
  EXPECT_TRUE(shown());
  // One notice for hiding and one for showing; the two resizes in between post none.
  EXPECT_EQ(visibilityNotices, 2);
}

TEST_F(Visibility, ASelectionInAShortWindowLeavesTheSidebarHidden) {
  resize(800);
  resize(400);
  ASSERT_FALSE(shown());
  // Taking away one reason for hiding must not override the other: at 400 the window is still
  // below the minimum.
  sidebar->toggleHiddenBecauseNoSelectionWithHidden(false);
  EXPECT_FALSE(shown());
}

class Toggle : public qvtest::SidebarTest {
 protected:
  double sidebarConstant() const { return sidebar->layout().sidebarContainerRightLink->constant(); }
  double tabConstant() const { return sidebar->layout().sidebarTabContainerRightLink->constant(); }
  // Reads the settings and not the sidebar's toggleState, so the tests can check the two against
  // each other.
  std::int64_t stored() const {
    return qv::core::SettingsDomain().integerForKey("SidebarVisibleState");
  }
};

TEST_F(Toggle, CollapseAndExpandSlideBothEdgesAndStoreTheState) {
  // The sizes are measured, not assumed. Collapsed means minus the full width for the sidebar and
  // 0 for the tab; expanded means 0 for the sidebar and minus half the tab's width for the tab.
  const double width = sidebarView->bounds().width();
  const double halfTab = tab->bounds().width() * 0.5;
  struct Step {
    long state;
    double sidebar;
    double tab;
  };
  // Collapsing twice leaves the tab at the window's edge; expanding twice changes nothing more.
  const std::vector<Step> steps = {
      {0, -width, 0}, {0, -width, 0}, {1, 0, -halfTab}, {1, 0, -halfTab}, {0, -width, 0}};
  for (const Step& step : steps) {
    sidebar->updateSidebarWithToggleState(step.state, true);
    finishAnimations();
    EXPECT_EQ(sidebarConstant(), step.sidebar) << "state " << step.state;
    EXPECT_EQ(tabConstant(), step.tab) << "state " << step.state;
    EXPECT_EQ(stored(), step.state);
    EXPECT_EQ(sidebar->toggleState(), step.state);
  }
  EXPECT_FALSE(tab->isHidden()) << "collapsing does not hide the tab";
  EXPECT_FALSE(sidebar->hidden());
}

TEST_F(Toggle, AToggleDuringASlideEndsInTheLaterState) {
  const double width = sidebarView->bounds().width();
  const double halfTab = tab->bounds().width() * 0.5;
  sidebar->updateSidebarWithToggleState(0, true);
  loop.runFor(0.05);
  // Comes while the collapse is still sliding, so its end state has to win over the earlier one.
  sidebar->updateSidebarWithToggleState(1, true);
  finishAnimations();
  EXPECT_EQ(sidebarConstant(), 0);
  EXPECT_EQ(tabConstant(), -halfTab);

  sidebar->updateSidebarWithToggleState(1, true);
  // The loop does not run between the two calls, so the expansion's second step, which sets the
  // sidebar's edge, is still pending when the collapse begins.
  sidebar->updateSidebarWithToggleState(0, true);
  finishAnimations();
  EXPECT_EQ(sidebarConstant(), -width) << "the earlier expansion's second step does not run";
  EXPECT_EQ(tabConstant(), 0);
}

TEST_F(Toggle, WithoutAnimationBothEdgesAreSetAtOnce) {
  sidebar->updateSidebarWithToggleState(0, false);
  // Checked without finishAnimations, so a change put off to the run loop would show up here.
  EXPECT_EQ(sidebarConstant(), -sidebarView->bounds().width());
  EXPECT_EQ(tabConstant(), 0);
}

TEST_F(Toggle, ExpandingMovesTheTabFirstAndTheSidebarAfterIt) {
  sidebar->updateSidebarWithToggleState(0, false);
  finishAnimations();
  sidebar->updateSidebarWithToggleState(1, true);
  EXPECT_EQ(tabConstant(), -tab->bounds().width() * 0.5);
  EXPECT_NE(sidebarConstant(), 0) << "the sidebar waits for the tab";
  // The tab's step is over by then, and its end is what sets the sidebar's edge.
  loop.runFor(0.081);
  EXPECT_EQ(sidebarConstant(), 0);
}

TEST_F(Toggle, TheActionsOfTheInterfaceReachTheSidebarThroughTheResponderChain) {
  // The viewer is in the chain after the window; the proxy is spliced in after it.
  ui::setNextResponder(window, viewer);
  sidebar->responderProxy()->insertIntoResponderChainAfter(viewer);
  window->makeKeyAndOrderFront();
  const auto closer = ui::as<ui::Button>(sidebarView->findView("closerButton"));
  ASSERT_TRUE(closer);
  // The action is looked up along the responder chain, so the search starts at the button and
  // passes the window and the viewer before it reaches the proxy.
  window->makeFirstResponder(closer);
  EXPECT_TRUE(closer->performClick());
  finishAnimations();
  EXPECT_EQ(sidebar->toggleState(), 0);
  const auto tabButton = ui::as<ui::Button>(tab->findView("sidebarTabButton"));
  ASSERT_TRUE(tabButton);
  EXPECT_TRUE(tabButton->performClick());
  finishAnimations();
  EXPECT_EQ(sidebar->toggleState(), 1);
  EXPECT_TRUE(tabButton->performClick()) << "the tab collapses an expanded sidebar";
  finishAnimations();
  EXPECT_EQ(sidebar->toggleState(), 0);
}

}  // namespace

// Animation groups end on the run loop's clock, in order, never early.

#include "platform/appkit/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

class Animation : public qvtest::MainThreadTest {
 protected:
  // `done` and `doneAt` stay in step only while every completion comes from record(); a completion
  // that pushes a name itself adds no time.
  std::vector<std::string> done;
  std::vector<double> doneAt;

  std::function<void()> record(std::string name) {
    // The name is captured by value because the completion runs later from the loop, long after
    // record() has returned.
    return [this, name] {
      done.push_back(name);
      doneAt.push_back(elapsed());
    };
  }
};

TEST_F(Animation, OverlappingGroupsCompleteInOrderOfTheirEnds) {
  auto view = ui::View::make({0, 0, 100, 100});
  ui::AnimationContext::runAnimationGroup(
      0.3, [&] { view->animator().setAlphaValue(0); }, record("long"));
  EXPECT_EQ(view->alphaValue(), 0) << "the value takes its end state at once";

  // "long" runs from 0 to 0.3 and "short" from 0.1 to 0.2. The checks below fall at 0.19, just
  // before the first end, at 0.21, just after it, and at 0.41, when both are over.
  loop.runFor(0.1);
  ui::AnimationContext::runAnimationGroup(
      0.1,
      [&] {
        view->animator().setFrame({10, 0, 100, 100});
      },
      record("short"));
  EXPECT_EQ(ui::AnimationContext::running().size(), 2u);

  loop.runFor(0.09);
  EXPECT_TRUE(done.empty()) << "nothing ends early";
  loop.runFor(0.02);
  EXPECT_EQ(done, (std::vector<std::string>{"short"}));
  ASSERT_EQ(ui::AnimationContext::running().size(), 1u);
  // The frame entry went with its group, so what is left belongs to "long".
  EXPECT_EQ(ui::AnimationContext::running()[0].key, "alphaValue");

  loop.runFor(0.2);
  EXPECT_EQ(done, (std::vector<std::string>{"short", "long"}));
  EXPECT_NEAR(doneAt[0], 0.2, 1e-6);
  EXPECT_NEAR(doneAt[1], 0.3, 1e-6);
  EXPECT_TRUE(ui::AnimationContext::running().empty());
}

TEST_F(Animation, GroupsEndingTogetherCompleteInTheOrderStarted) {
  for (const char* name : {"first", "second", "third"})
    ui::AnimationContext::runAnimationGroup(0.1, {}, record(name));
  // All three end at the same instant, so only the order of starting can decide the order of
  // completion.
  loop.runFor(0.1);
  EXPECT_EQ(done, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(Animation, ZeroDurationEndsOnTheNextTurnNotInside) {
  ui::AnimationContext::runAnimationGroup(0, {}, record("now"));
  // Even with nothing to wait for, the completion is left to the loop, so a caller can finish its
  // own work before it runs.
  EXPECT_TRUE(done.empty());
  loop.runOnce();
  EXPECT_EQ(done, (std::vector<std::string>{"now"}));
}

TEST_F(Animation, NestedGroupsKeepTheirOwnDurations) {
  auto constraint = ui::LayoutConstraint::make({});
  // Starts at a value no duration has, so a body that never ran would fail the checks.
  double inner = -1;
  double outer = -1;
  ui::AnimationContext::runAnimationGroup(
      0.1,
      [&] {
        // A completion that starts the next group, as chained slides do.
        ui::AnimationContext::runAnimationGroup(
            0.08,
            [&] {
              inner = ui::AnimationContext::currentDuration();
              constraint->animator().setConstant(-15);
            },
            record("inner"));
        // Read after the inner group has returned, which shows that the outer duration is back in
        // force.
        outer = ui::AnimationContext::currentDuration();
      },
      [&, chained = record("chained")] {
        ui::AnimationContext::runAnimationGroup(0.1, {}, chained);
        done.push_back("outer");
      });
  EXPECT_EQ(inner, 0.08);
  EXPECT_EQ(outer, 0.1);
  EXPECT_EQ(ui::AnimationContext::currentDuration(), 0);
  EXPECT_EQ(constraint->constant(), -15);

  // "inner" ends at 0.08 and "outer" at 0.1. The outer completion then starts the chained group,
  // which ends at 0.2.
  loop.runFor(0.3);
  EXPECT_EQ(done, (std::vector<std::string>{"inner", "outer", "chained"}));
  // The outer completion records no time, so the last entry is the chained group's.
  EXPECT_NEAR(doneAt.back(), 0.2, 1e-6);
}

TEST_F(Animation, AnimatorOutsideAGroupJustSetsTheValue) {
  auto view = ui::View::make();
  view->animator().setAlphaValue(0.5);
  EXPECT_EQ(view->alphaValue(), 0.5);
  EXPECT_TRUE(ui::AnimationContext::running().empty());
}

}  // namespace

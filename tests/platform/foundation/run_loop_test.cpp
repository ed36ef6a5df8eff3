/*
 * Checks timers, run loop modes and `runUntil`, mostly under the fixture's virtual clock.
 * `loop.runFor` moves that clock from one deadline to the next, so a test covers many seconds
 * without waiting and can compare fire times exactly through `elapsed()`. The `runUntil` tests mix
 * this with real threads, where the clock must hold still while work is under way. The last two
 * tests do without the fixture, so they bind the main loop to the current thread themselves.
 */
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/timer.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

using RunLoopTimers = qvtest::MainThreadTest;

TEST_F(RunLoopTimers, OneShotFiresOnceAtItsFireDate) {
  std::vector<double> fired;
  auto timer = ns::Timer::scheduled(5, false, [&](ns::Timer&) { fired.push_back(elapsed()); });
  loop.runFor(4.5);
  EXPECT_TRUE(fired.empty());
  // Goes from 4.5 to 14.5, well past the date. The clock ends at the full span and not at the last
  // fire, which the final check relies on.
  loop.runFor(10);
  EXPECT_EQ(fired, std::vector<double>{5});
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(elapsed(), 14.5);
}

TEST_F(RunLoopTimers, RepeatingFiresEachIntervalUntilInvalidated) {
  std::vector<double> fired;
  auto timer = ns::Timer::scheduled(10, true, [&](ns::Timer& self) {
    fired.push_back(elapsed());
    // The timer is invalidated from inside its own callback on the third fire, so nothing comes at
    // 40 although the loop runs to 100. The tolerance of 1.5 does not shift the virtual fire
    // times.
    if (fired.size() == 3) self.invalidate();
  });
  timer->setTolerance(1.5);
  loop.runFor(100);
  EXPECT_EQ(fired, (std::vector<double>{10, 20, 30}));
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(timer->tolerance(), 1.5);
}

TEST_F(RunLoopTimers, InvalidatedBeforeItsDateNeverFires) {
  bool fired = false;
  auto timer = ns::Timer::scheduled(1, true, [&](ns::Timer&) { fired = true; });
  timer->invalidate();
  loop.runFor(5);
  EXPECT_FALSE(fired);
}

TEST_F(RunLoopTimers, TimersAndDelayedBlocksRunInDeadlineOrder) {
  std::vector<std::string> order;
  auto c = ns::Timer::scheduled(3, false, [&](ns::Timer&) { order.push_back("c@3"); });
  auto a = ns::Timer::scheduled(1, false, [&](ns::Timer&) { order.push_back("a@1"); });
  // Shares its deadline with timer `b` but is scheduled before it. Equal deadlines keep scheduling
  // order, so "block@2" precedes "b@2".
  ns::Queue::main().after(2, [&] { order.push_back("block@2"); });
  auto b = ns::Timer::scheduled(2, false, [&](ns::Timer&) { order.push_back("b@2"); });
  // The end of the span is included: the timer due at exactly 3 still fires.
  loop.runFor(3);
  EXPECT_EQ(order, (std::vector<std::string>{"a@1", "block@2", "b@2", "c@3"}));
}

// One row: a timer added under `timerMode`, the loop run in `runMode`, and whether the timer
// should fire.
struct ModeCase {
  std::string_view timerMode;
  std::string_view runMode;
  bool fires;
};

TEST_F(RunLoopTimers, TimerRunsOnlyInItsModes) {
  // The common modes cover event tracking and the modal panel but not a mode of the caller's own
  // naming, which has to be matched by name.
  const ModeCase cases[] = {
      {ns::kDefaultRunLoopMode, ns::kDefaultRunLoopMode, true},
      {ns::kDefaultRunLoopMode, ns::kEventTrackingRunLoopMode, false},
      {ns::kRunLoopCommonModes, ns::kEventTrackingRunLoopMode, true},
      {ns::kRunLoopCommonModes, ns::kModalPanelRunLoopMode, true},
      {ns::kRunLoopCommonModes, "CustomMode", false},
      {"CustomMode", "CustomMode", true},
      {ns::kEventTrackingRunLoopMode, ns::kDefaultRunLoopMode, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.timerMode) + " in " + std::string(c.runMode));
    int fired = 0;
    auto timer = ns::Timer::make(1, false, [&](ns::Timer&) { ++fired; });
    loop.addTimer(timer, c.timerMode);
    loop.runFor(2, c.runMode);
    EXPECT_EQ(fired, c.fires ? 1 : 0);
    // A timer that did not fire stays pending in the loop. The one from the second row would come
    // due in the last row, which runs the default mode, and write to a `fired` that no longer
    // exists.
    timer->invalidate();
  }
}

TEST_F(RunLoopTimers, TimerOutsideANestedModalLoopWaitsAndFiresOnceLater) {
  std::vector<double> ticks;
  auto ticker = ns::Timer::scheduled(1, true, [&](ns::Timer&) { ticks.push_back(elapsed()); });
  std::vector<double> modalTicks;
  auto modal = ns::Timer::make(1, true, [&](ns::Timer&) { modalTicks.push_back(elapsed()); });
  loop.addTimer(modal, ns::kModalPanelRunLoopMode);

  auto opener = ns::Timer::scheduled(0.5, false, [&](ns::Timer&) {
    EXPECT_EQ(loop.currentMode(), ns::kDefaultRunLoopMode);
    // Runs a second loop inside the timer callback. The outer run cannot continue until this one
    // returns, and timers of the default mode stay silent meanwhile.
    loop.runFor(5, ns::kModalPanelRunLoopMode);  // the modal session
  });
  loop.runFor(0.5);
  // The outer run asked for 0.5 seconds, but the nested one began at 0.5 and took 5 more, so the
  // clock stands at 5.5.
  EXPECT_EQ(elapsed(), 5.5);
  EXPECT_EQ(modalTicks, (std::vector<double>{1, 2, 3, 4, 5}));
  // The ticker waited through the modal session and fired once the outer loop went on; its missed
  // ticks are not stacked, and its next fire is at the next whole interval.
  EXPECT_EQ(ticks, std::vector<double>{5.5});
  // Fire dates are absolute, so the start time is subtracted to compare them with elapsed seconds.
  EXPECT_EQ(ticker->fireDate() - kStart, 6.0);
  loop.runFor(1);
  EXPECT_EQ(ticks, (std::vector<double>{5.5, 6}));
  ticker->invalidate();
  modal->invalidate();
}

using RunUntil = qvtest::MainThreadTest;

TEST_F(RunUntil, SeesWorkThatARealThreadPostsToTheMainQueue) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ns::Queue::main().async([&] {
      EXPECT_TRUE(ns::RunLoop::isMainThread());
      done = true;
    });
  });
  EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 10));
  worker.join();
  // The worker sleeps in real time outside any queue, and the loop must wait for its post instead
  // of skipping ahead to the deadline.
  EXPECT_LT(elapsed(), 10);  // virtual time did not jump to the timeout
}

TEST_F(RunUntil, DoesNotMoveVirtualTimeWhileQueueWorkIsInFlight) {
  bool timedOut = false;
  auto timeout = ns::Timer::scheduled(30, false, [&](ns::Timer&) { timedOut = true; });
  bool answered = false;
  ns::Queue::global().async([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // real work, e.g. a request
    // A plain bool is enough for `answered`: this block and the `runUntil` condition both run on
    // the main thread.
    ns::Queue::main().async([&] { answered = true; });
  });
  EXPECT_TRUE(loop.runUntil([&] { return answered; }, 60));
  EXPECT_FALSE(timedOut);
  // The timer at 30 is the next deadline, yet the clock stays at 0 because the global block and
  // its follow-up are still outstanding.
  EXPECT_EQ(elapsed(), 0);
  timeout->invalidate();
}

TEST_F(RunUntil, RunsClockWorkAndGivesUpAtTheTimeout) {
  loop.setRealWaitLimit(0.05);
  int fired = 0;
  auto timer = ns::Timer::scheduled(10, true, [&](ns::Timer&) { ++fired; });
  EXPECT_FALSE(loop.runUntil([] { return false; }, 35));
  // Fires at 10, 20 and 30 fit into 35 seconds. The next run stops as soon as the fires at 40 and
  // 50 bring the count to 5, so the clock ends at 50 rather than 135.
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(elapsed(), 35);
  EXPECT_TRUE(loop.runUntil([&] { return fired == 5; }, 100));
  EXPECT_EQ(elapsed(), 50);
  timer->invalidate();
  loop.setRealWaitLimit(2.0);
}

TEST(RunLoopRealTime, RunUntilWaitsForARealTimer) {
  ns::RunLoop::bindMainToCurrentThread();
  ASSERT_FALSE(ns::Clock::shared().isVirtual());
  bool fired = false;
  auto timer = ns::Timer::scheduled(0.02, false, [&](ns::Timer&) { fired = true; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return fired; }, 5));
  // The lower bound is 5 ms below the timer's 20 ms to leave room for small timing differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  EXPECT_FALSE(ns::RunLoop::main().runUntil([] { return false; }, 0.01));
}

TEST(RunLoopThreads, RunningOffTheMainThreadIsRefused) {
  ns::RunLoop::bindMainToCurrentThread();
  ns::LogCapture log;
  // Starts as true, so the false checked below has to come from `runOnce` itself.
  bool result = true;
  std::thread other([&] { result = ns::RunLoop::main().runOnce(); });
  other.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(log.contains("off the main thread"));
}

}  // namespace

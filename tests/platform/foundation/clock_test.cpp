#include "platform/foundation/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"

namespace {

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { clock.useVirtualTime(1000.0); }
  // Every test leaves nothing pending: a leftover call would run later against a dead test.
  void TearDown() override {
    EXPECT_LT(clock.nextDeadline(), 0);
    clock.useRealTime();
  }
  ns::Clock& clock = ns::Clock::shared();
};

TEST_F(VirtualClock, AdvanceRunsDueCallsInDeadlineOrderAtTheirDeadline) {
  std::vector<std::pair<int, double>> ran;
  clock.callAfter(3, [&] { ran.emplace_back(3, clock.now()); });
  clock.callAfter(1, [&] { ran.emplace_back(1, clock.now()); });
  clock.callAt(1002, [&] { ran.emplace_back(2, clock.now()); });
  clock.callAfter(2, [&] { ran.emplace_back(22, clock.now()); });  // same deadline: made later
  EXPECT_EQ(clock.now(), 1000.0);

  clock.advance(2.5);
  EXPECT_EQ(ran, (std::vector<std::pair<int, double>>{{1, 1001}, {2, 1002}, {22, 1002}}));
  EXPECT_EQ(clock.now(), 1002.5);
  EXPECT_EQ(clock.nextDeadline(), 1003.0);

  clock.advance(1);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran.back(), (std::pair<int, double>{3, 1003}));
  EXPECT_LT(clock.nextDeadline(), 0);
}

TEST_F(VirtualClock, CallsMadeDuringAdvanceRunWhenTheyFallInsideIt) {
  std::vector<double> ran;
  ns::Clock::Token late = 0;
  clock.callAfter(1, [&] {
    ran.push_back(clock.now());
    clock.callAfter(1, [&] { ran.push_back(clock.now()); });
    late = clock.callAfter(10, [&] { ran.push_back(clock.now()); });
  });
  clock.advance(5);
  EXPECT_EQ(ran, (std::vector<double>{1001, 1002}));
  EXPECT_EQ(clock.nextDeadline(), 1011.0);
  EXPECT_TRUE(clock.cancel(late));
}

TEST_F(VirtualClock, CancelStopsAPendingCallOnlyOnce) {
  bool ran = false;
  auto token = clock.callAfter(1, [&] { ran = true; });
  EXPECT_TRUE(clock.cancel(token));
  EXPECT_FALSE(clock.cancel(token));
  clock.advance(2);
  EXPECT_FALSE(ran);

  auto done = clock.callAfter(1, [] {});
  clock.advance(1);
  EXPECT_FALSE(clock.cancel(done));
}

TEST_F(VirtualClock, PastDeadlineRunsAtPresentWithoutMovingTimeBack) {
  double seenAt = 0;
  clock.callAt(10, [&] { seenAt = clock.now(); });
  clock.advance(0);
  EXPECT_EQ(seenAt, 1000.0);
}

TEST(RealClock, RunsDueCallOnItsOwnThread) {
  auto& clock = ns::Clock::shared();
  ASSERT_FALSE(clock.isVirtual());
  const double before = clock.now();
  std::atomic<bool> ran{false};
  std::thread::id ranOn;
  clock.callAfter(0.02, [&] {
    ranOn = std::this_thread::get_id();
    ran = true;
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ran && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(ran);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_GE(clock.now(), before + 0.02);
}

TEST(RealTimePoint, SaturatesWhereTheSystemClockEnds) {
  using std::chrono::system_clock;
  using Point = system_clock::time_point;
  const double huge = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    double seconds;
    Point expected;
  };
  const Case cases[] = {
      {"a second and a half", 1.5, Point(std::chrono::milliseconds(1500))},
      {"before 1970", -2.0, Point(std::chrono::seconds(-2))},
      {"in 2100", 4102444800.0, Point(std::chrono::seconds(4102444800))},
      {"ten thousand years on", 3.1536e11, Point::max()},
      {"1e300 seconds", 1e300, Point::max()},
      {"infinity", huge, Point::max()},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), Point::max()},
      {"-1e300 seconds", -1e300, Point::min()},
      {"minus infinity", -huge, Point::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ns::realTimePoint(c.seconds), c.expected);
  }
}

TEST(RealClock, AFarDeadlineNeitherOverflowsNorHoldsBackANearOne) {
  auto& clock = ns::Clock::shared();
  ASSERT_FALSE(clock.isVirtual());
  const auto far = clock.callAt(1e300, [] {});
  std::atomic<bool> ran{false};
  clock.callAfter(0.01, [&] { ran = true; });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ran && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ran);
  EXPECT_TRUE(clock.cancel(far));
}

// Timers live in objects that static destructors and exit handlers release in any order, so the
// clock may be asked to cancel a call after its own static destructor ran.
std::shared_ptr<ns::Timer>& timerInvalidatedAtExit() {
  static auto* timer = new std::shared_ptr<ns::Timer>;
  return *timer;
}

TEST(ClockDeathTest, ATimerInvalidatedDuringExitEndsTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where nothing ran before
  EXPECT_EXIT(
      {
        alarm(10);  // a lock freed with the clock would leave the process waiting for ever
        // The run loop first, then the exit handler, then the clock: the clock's end comes first.
        ns::RunLoop::main();
        std::atexit([] { timerInvalidatedAtExit()->invalidate(); });
        timerInvalidatedAtExit() = ns::Timer::scheduled(3600, false, [](ns::Timer&) {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

std::shared_ptr<ns::Timer>& timerKeptPastExit() {
  static auto* timer = new std::shared_ptr<ns::Timer>;
  return *timer;
}

TEST(ClockDeathTest, ATimerFallingDueAfterTheRunLoopsStaticWouldHaveGoneEndsTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);
        // The clock first, then a pause, then the run loop: at exit the loop's end comes first,
        // and the timer falls due during the pause, while the clock's thread still runs.
        ns::Clock::shared();
        std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
        ns::RunLoop::main();
        // Kept by something that outlives every static, as a record in a long-lived cache is.
        timerKeptPastExit() = ns::Timer::scheduled(0.05, false, [](ns::Timer&) {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

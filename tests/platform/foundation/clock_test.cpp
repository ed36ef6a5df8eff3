#include "platform/foundation/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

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

}  // namespace

/*
 * Runs the two waits for the mail client's end on virtual time, so that a minute's wait takes no
 * real minute. Each test makes a shared flag that a clock callback sets at a chosen second, gives
 * the wait a predicate reading that flag, and compares the elapsed virtual time with the row. One
 * wait blocks and returns whether the client ended; the other is a watch object that calls back
 * from the main run loop.
 */
#include "update_helper/client_wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace {

// Only differences from this start are compared. Half seconds are exact in a double of this size,
// so elapsed times such as 20.5 can be tested for equality.
constexpr double kStart = 1'800'000'000.0;
// A negative value fails both tests in clientEndingAfter, so the flag starts false and no callback
// is set.
constexpr double kNever = -1;

class VirtualClock : public ::testing::Test {
 protected:
  // The clock is shared by the whole process, so TearDown has to put real time back for the tests
  // that follow.
  void SetUp() override { ns::Clock::shared().useVirtualTime(kStart); }
  void TearDown() override { ns::Clock::shared().useRealTime(); }

  // The client "ends" `seconds` from now on the clock (never for kNever, at once for 0).
  std::shared_ptr<bool> clientEndingAfter(double seconds) {
    // The flag is shared because a callback can still be pending when the wait is over: in the row
    // ending at 70 s the wait returns at 60.
    auto ended = std::make_shared<bool>(seconds == 0);
    if (seconds > 0) {
      // The timer only queues the change, which the main run loop then makes, so a wait that does
      // not run the loop would never see the client end.
      ns::Clock::shared().callAfter(
          seconds, [ended] { ns::RunLoop::main().perform([ended] { *ended = true; }); });
    }
    return ended;
  }
  static double elapsed() { return ns::Clock::shared().now() - kStart; }
};

struct QuitCase {
  const char* label;
  double endsAfter;
  bool endedInTime;
  double waited;  // seconds on the clock when the wait returns
};

void PrintTo(const QuitCase& row, std::ostream* out) {
  *out << row.label;
}

class QuitWait : public VirtualClock, public ::testing::WithParamInterface<QuitCase> {};

// The limit is 60 seconds: a client ending at 59 gives true with 59 waited, one ending at 70 gives
// false with 60 waited.
TEST_P(QuitWait, EndsWithTheClientOrAfterSixtySeconds) {
  const auto& row = GetParam();
  auto ended = clientEndingAfter(row.endsAfter);
  EXPECT_EQ(upd::waitForClientToQuit([ended] { return *ended; }), row.endedInTime);
  EXPECT_DOUBLE_EQ(elapsed(), row.waited);
}

INSTANTIATE_TEST_SUITE_P(Table, QuitWait,
                         ::testing::Values(QuitCase{"already_ended", 0, true, 0},
                                           QuitCase{"ends_20_s_after_the_quit", 20, true, 20},
                                           QuitCase{"ends_at_59_s", 59, true, 59},
                                           QuitCase{"never_ends", kNever, false, 60},
                                           QuitCase{"ends_at_70_s", 70, false, 60}),
                         [](const auto& row) { return std::string(row.param.label); });

struct FinisherCase {
  const char* label;
  pid_t pid;
  double endsAfter;
  std::optional<double> proceedsAt;  // none: still waiting after two minutes
};

void PrintTo(const FinisherCase& row, std::ostream* out) {
  *out << row.label;
}

class FinisherWait : public VirtualClock, public ::testing::WithParamInterface<FinisherCase> {};

// The watch looks every half second, so an end at 1.3 s is missed at 0.5 and 1.0 and seen at 1.5.
// A client already gone at the start is still noticed only at 0.5.
TEST_P(FinisherWait, GoesOnAtTheFirstHalfSecondTickAfterTheClientsEnd) {
  const auto& row = GetParam();
  auto ended = clientEndingAfter(row.endsAfter);
  std::optional<double> proceededAt;
  int proceeds = 0;
  // Declared after the locals that its callback captures by reference, so it is released before
  // them.
  auto watch = upd::ClientEndWatch::start(
      row.pid, [ended] { return *ended; },
      [&] {
        ++proceeds;
        proceededAt = elapsed();
        // Nothing may be touched while the client still runs.
        EXPECT_TRUE(*ended || row.pid == -1 || row.pid == 1);
      });
  // The limit counts virtual seconds, and the row that never ends uses up all 120 of them.
  ns::RunLoop::main().runUntil([&] { return proceeds > 0; }, 120);
  ns::RunLoop::main().runFor(5);  // no second call after it went on
  EXPECT_EQ(proceededAt, row.proceedsAt);
  EXPECT_EQ(proceeds, row.proceedsAt ? 1 : 0);
  EXPECT_EQ(watch->proceeded(), row.proceedsAt.has_value());
}

// With pid -1 or 1 the flag stays false, so going on at 0.0 can come only from the pid. The number
// 4242 needs no real process, because the predicate alone tells when the client ended.
INSTANTIATE_TEST_SUITE_P(
    Table, FinisherWait,
    ::testing::Values(FinisherCase{"no_process_goes_on_at_once", -1, kNever, 0.0},
                      FinisherCase{"launch_process_goes_on_at_once", 1, kNever, 0.0},
                      FinisherCase{"ended_before_the_first_tick", 4242, 0, 0.5},
                      FinisherCase{"ends_at_0_2_s", 4242, 0.2, 0.5},
                      FinisherCase{"ends_at_1_3_s", 4242, 1.3, 1.5},
                      FinisherCase{"ends_20_s_later", 4242, 20.1, 20.5},
                      FinisherCase{"never_ends", 4242, kNever, std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(VirtualClock, AStoppedFinisherWatchNeverGoesOn) {
  auto ended = clientEndingAfter(0.2);
  bool proceeded = false;
  auto watch = upd::ClientEndWatch::start(
      4242, [ended] { return *ended; }, [&] { proceeded = true; });
  // Dropped before the end at 0.2 s and the first tick at 0.5 s; the three seconds that follow
  // cover both.
  watch.reset();
  ns::RunLoop::main().runFor(3);
  EXPECT_FALSE(proceeded);
}

}  // namespace

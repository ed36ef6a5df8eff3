#pragma once

// The main thread of the test program runs the main run loop; the process clock runs in virtual
// time from a fixed start, and each test leaves nothing pending on it.

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace qvtest {

class MainThreadTest : public ::testing::Test {
 protected:
  static constexpr double kStart = 1'000'000.0;

  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    clock.useVirtualTime(kStart);
  }
  void TearDown() override {
    loop.runOnce();
    EXPECT_LT(clock.nextDeadline(), 0) << "a test left a call pending on the clock";
    clock.useRealTime();
  }

  double elapsed() const { return clock.now() - kStart; }

  ns::Clock& clock = ns::Clock::shared();
  ns::RunLoop& loop = ns::RunLoop::main();
};

}  // namespace qvtest

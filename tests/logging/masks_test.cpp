/*
 * Checks the three process-wide masks that decide which log calls go through. The setup functions
 * change the masks, the log macros test them at the call, and the lines that pass go to a shared
 * queue where a capture logger keeps them. Since most lines are handled on that queue, a test
 * flushes it before reading. Masks, clock and captured lines are shared by all tests in the
 * process, so the fixture puts them into a known state around each one.
 */
#include "logging/masks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/foundation/clock.h"
#include "tests/logging/capture.h"

namespace qvl {
namespace {

using testing::capturedLines;

class MasksTest : public ::testing::Test {
 protected:
  // Fixes the clock, so timestamps can be compared exactly, and drops lines kept from earlier
  // tests.
  void SetUp() override {
    ns::Clock::shared().useVirtualTime(1766113140.5);
    capturedLines().clear();
  }
  // Puts back the masks the library starts with, 7, 0 and 0, since the next test relies on them.
  void TearDown() override {
    flushLogs();
    MRPLogSetup::setDebugLevel(7);
    MRPLogSetup::resetLogFeature();
    MRPLogSetup::resetLogBug();
  }

  // Flushes first, because a queued line is not yet in the capture. Reading does not clear it, so
  // a second call returns the earlier lines too.
  std::vector<std::string> texts() {
    flushLogs();
    std::vector<std::string> result;
    for (const auto& message : capturedLines().messages())
      result.push_back(message.text);
    return result;
  }
};

// Declared first, so that it sees the masks as the library loaded them.
TEST_F(MasksTest, StartAsSevenZeroZero) {
  // 7 is 1 + 2 + 4, the flags of error, warning and info.
  EXPECT_EQ(MRPLogLevelMask.load(), 7u);
  EXPECT_EQ(MRPLogFeatureMask.load(), 0u);
  EXPECT_EQ(MRPLogBugMask.load(), 0u);
  EXPECT_EQ(MRPLogSetup::debugLevel(), 7u);
}

// Looks the masks up by plain name at run time. This works only while they have unmangled names
// and stay exported, and equal addresses prove that both ways reach the same variable.
TEST_F(MasksTest, AreExportedUnderTheirOwnNames) {
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "MRPLogLevelMask"), static_cast<void*>(&MRPLogLevelMask));
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "MRPLogFeatureMask"), static_cast<void*>(&MRPLogFeatureMask));
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "MRPLogBugMask"), static_cast<void*>(&MRPLogBugMask));
}

// The three numbers are the masks expected after the operations, including those that must not
// have moved.
struct MaskCase {
  const char* label;
  std::function<void()> operations;
  std::uint32_t level;
  std::uint32_t feature;
  std::uint32_t bug;
};

TEST_F(MasksTest, OperationsChangeOnlyTheirOwnMask) {
  const MaskCase cases[] = {
      {"reset after adding 3",
       [] {
         MRPLogSetup::addLogFeature(3);
         MRPLogSetup::resetLogFeature();
       },
       7, 0, 0},
      {"2 after 1",
       [] {
         // Adding sets bits: 1 and then 2 gives 3. In the next row 4 twice stays 4, where a sum
         // would be 8.
         MRPLogSetup::addLogFeature(1);
         MRPLogSetup::addLogFeature(2);
       },
       7, 3, 0},
      {"adding a bit twice", [] { MRPLogSetup::addLogFeature(4), MRPLogSetup::addLogFeature(4); },
       7, 4, 0},
      {"bugs",
       [] {
         // Bits 8 and 1 together make 9, and the feature mask stays 0.
         MRPLogSetup::addLogBug(8);
         MRPLogSetup::addLogBug(1);
       },
       7, 0, 9},
      {"bug reset",
       [] {
         MRPLogSetup::addLogBug(8);
         MRPLogSetup::resetLogBug();
       },
       7, 0, 0},
      {"debug level replaced", [] { MRPLogSetup::setDebugLevel(31); }, 31, 0, 0},
  };
  for (const auto& c : cases) {
    // GoogleTest calls TearDown once per test, not per row, so it is called here to bring the
    // masks back to 7, 0, 0 before each row.
    TearDown();
    c.operations();
    EXPECT_EQ(MRPLogLevelMask.load(), c.level) << c.label;
    EXPECT_EQ(MRPLogFeatureMask.load(), c.feature) << c.label;
    EXPECT_EQ(MRPLogBugMask.load(), c.bug) << c.label;
    EXPECT_EQ(MRPLogSetup::debugLevel(), c.level) << c.label;
  }
}

TEST_F(MasksTest, InitialMasksLetErrorsWarningsAndInfoThroughOnly) {
  QVL_LOG_ERROR("error");
  QVL_LOG_WARN("warning");
  QVL_LOG_INFO("info");
  QVL_LOG_DEBUG("debug");
  QVL_LOG_VERBOSE("verbose");
  // The feature mask is still 0, so this is dropped for good; adding the bit later does not bring
  // it back.
  QVL_LOG_FEATURE(1, "feature before");
  QVL_LOG_BUG(1, "bug");
  MRPLogSetup::addLogFeature(1);
  QVL_LOG_FEATURE(1, "feature after");
  QVL_LOG_FEATURE(2, "other feature");
  EXPECT_EQ(texts(), (std::vector<std::string>{"error", "warning", "info", "feature after"}));
}

TEST_F(MasksTest, MessagesCarryFlagContextLevelTimeAndCallSite) {
  MRPLogSetup::addLogFeature(2);
  MRPLogSetup::addLogBug(4);
  // Holds the line number of the statement right below, so nothing, not even a comment, may be put
  // between the two.
  const std::uint32_t line = __LINE__ + 1;
  QVL_LOG_INFO("%@ has %d", "Ann", 3);
  QVL_LOG_FEATURE(2, "f");
  QVL_LOG_BUG(4, "b");
  flushLogs();
  auto messages = capturedLines().messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "Ann has 3");
  EXPECT_EQ(messages[0].flag, kLogFlagInfo);
  EXPECT_EQ(messages[0].context, kLogContextOrdinary);
  // The level is the mask's value at the call, not the flag of the line.
  EXPECT_EQ(messages[0].level, 7u);
  EXPECT_STREQ(messages[0].file, __FILE__);
  // GoogleTest puts the body of a test into a method of this name.
  EXPECT_STREQ(messages[0].function, "TestBody");
  EXPECT_EQ(messages[0].line, line);
  EXPECT_DOUBLE_EQ(messages[0].timestamp, 1766113140.5);
  // Feature and bug lines carry their own bit as the flag; the context tells that 2 here does not
  // mean warning.
  EXPECT_EQ(messages[1].flag, 2u);
  EXPECT_EQ(messages[1].context, kLogContextFeature);
  EXPECT_EQ(messages[2].flag, 4u);
  EXPECT_EQ(messages[2].context, kLogContextBug);
}

int evaluations = 0;
// Returns the new count, so the logged number also tells how many evaluations came before it.
int touched() {
  return ++evaluations;
}

// Of the five masked calls only the feature's flag expression runs, which makes the count 1. The
// two info calls that follow evaluate their argument once each, giving 2, which is logged in
// clear, and 3, which is hidden.
TEST_F(MasksTest, MaskedOffCallEvaluatesNoArgument) {
  evaluations = 0;
  QVL_LOG_DEBUG("%d", touched());
  QVL_LOG_VERBOSE("%d", touched());
  QVL_LOG_FEATURE(touched() * 0 + 1, "%d", touched());  // the flag itself is read once
  QVL_LOG_BUG(1, "%d", touched());
  QVL_LOG_SECURE(kLogFlagDebug, "*%d", touched());
  EXPECT_EQ(evaluations, 1);
  QVL_LOG_INFO("%d", touched());
  QVL_LOG_SECURE(kLogFlagInfo, "*%d", touched());
  EXPECT_EQ(evaluations, 3);
  EXPECT_EQ(texts(), (std::vector<std::string>{"2", "<****>"}));
}

// Reads the capture without a flush: the error call itself must wait until the 50 lines queued
// before it and its own have been handled, in that order.
TEST_F(MasksTest, ErrorLinesAreHandledBeforeTheCallReturns) {
  for (int i = 0; i < 50; ++i)
    QVL_LOG_INFO("queued %d", i);
  QVL_LOG_ERROR("error");
  auto messages = capturedLines().messages();
  ASSERT_EQ(messages.size(), 51u);
  EXPECT_EQ(messages.back().text, "error");
}

// Three threads read the masks while this one changes them. How many lines pass in the meantime is
// left open; what is checked is that the masks still work afterwards.
TEST_F(MasksTest, MasksChangeWhileOtherThreadsLog) {
  std::atomic<bool> done{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 3; ++t) {
    loggers.emplace_back([&] {
      while (!done.load()) {
        QVL_LOG_FEATURE(1, "feature");
        QVL_LOG_DEBUG("debug");
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    MRPLogSetup::addLogFeature(1);
    // 15 adds the debug bit to 7, so debug calls switch between passing and dropped. The last
    // round, 1999, is odd and leaves 7.
    MRPLogSetup::setDebugLevel(i % 2 == 0 ? 15 : 7);
    MRPLogSetup::resetLogFeature();
  }
  done = true;
  // The threads must have ended before the flush and clear below, or a late line could land after
  // the clear and break the final comparison.
  for (auto& thread : loggers)
    thread.join();
  flushLogs();
  capturedLines().clear();
  MRPLogSetup::addLogFeature(1);
  QVL_LOG_FEATURE(1, "last");
  EXPECT_EQ(texts(), (std::vector<std::string>{"last"}));
}

}  // namespace
}  // namespace qvl

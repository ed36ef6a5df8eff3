/*
 * Logs to a device without space and checks that the failures reach the system log sink a limited
 * number of times while logging calls keep returning.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/log/log_queue.h"
#include "platform/log/rolling_file_logger.h"
#include "platform/log/system_log.h"
#include "tests/platform/log/test_support.h"

namespace plog {
namespace {

using testing::messageWithText;
using testing::TempDir;

// Hands out a device on which every write fails for want of space.
class FullDeviceManager : public LogFileManager {
 public:
  using LogFileManager::LogFileManager;
  // With no file to continue, the logger has to ask for a new one.
  std::vector<LogFileInfo> sortedLogFiles() const override { return {}; }
  std::optional<std::filesystem::path> createNewLogFile() override { return "/dev/full"; }
};

TEST(WriteFailures, FailedWritesAreReportedAtMostTenTimesAndLoggingGoesOn) {
  ns::Clock::shared().useVirtualTime(1766113140);
  std::vector<std::string> reports;
  std::mutex mutex;
  // The sink writes into locals of this test, so the previous one must be back before they go.
  auto previous = setSystemLogSink([&](std::string_view text) {
    std::lock_guard lock(mutex);
    reports.emplace_back(text);
  });
  TempDir dir;
  {
    // The inner scope destroys the queue while the sink is still in place.
    LogQueue queue;
    queue.addLogger(
        std::make_shared<RollingFileLogger>(std::make_shared<FullDeviceManager>(dir.path())),
        0x7fffffff);
    // Synchronous lines, so that each is a write of its own.
    for (int i = 0; i < 25; ++i)
      queue.log(messageWithText("line " + std::to_string(i)), false);
  }
  setSystemLogSink(previous);

  // 25 writes fail but ten are reported, the tenth announcing that no more will follow.
  ASSERT_EQ(reports.size(), 10u);
  EXPECT_NE(reports.front().find("Could not write to the log file /dev/full"), std::string::npos);
  EXPECT_NE(reports.front().find("space"), std::string::npos) << reports.front();
  EXPECT_NE(reports.back().find("no further"), std::string::npos);
}

}  // namespace
}  // namespace plog

/*
 * Sends 15 lines to a logger whose folder cannot be created and collects what reaches the replaced
 * system log sink. Logging and flushing have to return normally, and the reports have to end after
 * the tenth.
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
using testing::writeFile;

struct Reports {
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST(FolderFailures, UnwritableFolderNeverStopsTheCallerAndIsReportedTenTimes) {
  ns::Clock::shared().useVirtualTime(1766113140);
  auto reports = std::make_shared<Reports>();
  // The sink holds its own reference to `reports` and locks it, since it may be called on the
  // queue's thread while the test thread goes on.
  auto previous = setSystemLogSink([reports](std::string_view text) {
    std::lock_guard lock(reports->mutex);
    reports->lines.emplace_back(text);
  });

  // A file where a folder should be: creating the folder fails even for root.
  TempDir dir;
  writeFile(dir.path() / "Library", "not a folder");
  auto manager = std::make_shared<LogFileManager>(dir.path() / "Library" / "Logs" / "app");
  {
    // The inner block ends the queue before the old sink is put back, so no late report can escape
    // the count.
    LogQueue queue;
    queue.addLogger(std::make_shared<RollingFileLogger>(manager), 0x7fffffff);
    // Even lines are queued and odd ones synchronous, so both paths meet the failure.
    for (int i = 0; i < 15; ++i)
      queue.log(messageWithText("line"), i % 2 == 0);
    queue.flush();
  }
  setSystemLogSink(previous);

  std::lock_guard lock(reports->mutex);
  ASSERT_EQ(reports->lines.size(), 10u);
  EXPECT_NE(reports->lines.front().find("Could not create the log folder"), std::string::npos);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(reports->lines[i].find("no further"), std::string::npos) << i;
  }
  EXPECT_NE(reports->lines.back().find("no further log failures will be reported"),
            std::string::npos);
}

}  // namespace
}  // namespace plog

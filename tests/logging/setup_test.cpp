/*
 * Runs the log set-up from end to end and checks the files it leaves on disk. Each test hands a
 * body to the fixture's child runner, which forks, points HOME at a temporary folder, sets a
 * virtual clock, runs the body and exits. The parent asserts a zero exit status first, since the
 * files mean nothing if the child failed, and then reads the folder and matches lines by regex or
 * suffix. Children started within one test share the same HOME, so a later one finds the files of
 * an earlier one.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "logging/log.h"
#include "logging/mrp_bundle_file_manager.h"
#include "logging/mrp_log_setup.h"
#include "platform/foundation/clock.h"
#include "tests/platform/log/test_support.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using plog::testing::entries;
using plog::testing::readFile;
using plog::testing::readLines;
using plog::testing::TempDir;

// File names carry GMT and lines carry local time, so one instant shows as 02-59 in a name and as
// 08:29:00 in a line. The offset of five and a half hours makes a mix-up of the two visible.
constexpr double kStart = 1766113140;  // 2025-12-19 02:59:00 GMT, 08:29 in Kolkata

// Lines show local time: a zone far from GMT, set before anything in the process reads the zone
// (ICU keeps the first one it reads, and children inherit it).
const bool kZoneSet = [] {
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  return true;
}();
constexpr const char* kBundle = "com.example.plugin";

// Each case runs the plug-in's side in a child process that starts the library afresh, logs and
// then ends normally; the parent reads the files it left. The parent itself never logs, so its
// process holds no logging thread across fork().
class LogSetupTest : public ::testing::Test {
 protected:
  // Runs `body` in a child with this test's HOME and the clock at `at`; the child's exit status.
  int runChild(double at, const std::function<void()>& body) {
    EXPECT_TRUE(kZoneSet);
    pid_t pid = ::fork();
    // HOME and the clock are set before the body runs, so the set-up already sees both when it
    // picks the folder and names the file.
    if (pid == 0) {
      ::setenv("HOME", home_.path().c_str(), 1);
      ns::Clock::shared().useVirtualTime(at);
      body();
      // A normal exit runs the exit handlers and static destructors, which _exit() would skip. It
      // also keeps the child from returning into the test runner and going on with the parent's
      // tests.
      std::exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, for example 134 for SIGABRT
    // (6), so a crash can't be taken for a zero exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The parent can work out the child's folder with its own process name because a forked child
  // still runs the same program.
  fs::path logsFolder() const {
    return home_.path() / "Library" / "Logs" / plog::LogFileManager::processName();
  }

  TempDir home_;
};

// Builds a regex for one whole line, with `tag` and `rest` inserted as regex text, so callers
// escape special characters themselves. The stamp is fixed, so it fits only children started at
// kStart. The function shows as operator() because the log macros run inside a lambda. An empty
// tag leaves two spaces before the bracket.
std::string line(const std::string& tag, const std::string& rest) {
  return R"(2025/12/19 08:29:00\.000 )" + tag + R"( \[setup_test\.cpp:\d+ operator\(\)\])" + rest;
}

TEST_F(LogSetupTest, StandardSetUpWritesTheBundlesLogFileThroughTheMasks) {
  ASSERT_EQ(runChild(kStart,
                     [] {
                       MRPLogSetup::addStandardLoggersWithFeatureDict({{1, "Sidebar"}, {2, "Sync"}},
                                                                      std::string(kBundle));
                       // Both features have names, but only feature 1 is switched on, so the line
                       // for feature 2 must not appear.
                       MRPLogSetup::addLogFeature(1);
                       QVL_LOG_INFO("hi %@", "there");
                       QVL_LOG_DEBUG("no debug");
                       QVL_LOG_VERBOSE("no verbose");
                       QVL_LOG_FEATURE(1, "sidebar shown");
                       QVL_LOG_FEATURE(2, "no sync");
                       QVL_LOG_ERROR("failed with %d", 5);
                       // The asterisk before the first %@ marks that argument as secret: it comes
                       // out as <****> and the asterisk itself is dropped. The second argument has
                       // no mark and is written as it is.
                       QVL_LOG_SECURE(kLogFlagInfo, "token:*%@ for:%@", "SECRET-TOKEN", "Ann");
                       QVL_LOG_BUG(1, "no bug");
                       QVL_LOG_WARN("done");
                     }),
            0);
  // The exact listing also shows that no separate bug file appears when no bug logger was added.
  ASSERT_EQ(entries(logsFolder()),
            (std::vector<std::string>{std::string(kBundle) + " 2025-12-19 02-59.log"}));
  auto path = logsFolder() / (std::string(kBundle) + " 2025-12-19 02-59.log");
  auto lines = readLines(path);
  const std::vector<std::string> patterns = {
      line("<Info>", R"( \| hi there)"),     line("", R"( \(Sidebar\) \| sidebar shown)"),
      line("<Err>", R"( \| failed with 5)"), line("<Info>", R"( \| token:<\*\*\*\*> for:Ann)"),
      line("<Warn>", R"( \| done)"),
  };
  ASSERT_EQ(lines.size(), patterns.size()) << readFile(path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
  }
  EXPECT_EQ(readFile(path).find("SECRET-TOKEN"), std::string::npos);
}

TEST_F(LogSetupTest, QueuedLinesAreAllInTheFileAfterANormalExit) {
  ASSERT_EQ(runChild(kStart,
                     [] {
                       MRPLogSetup::addStandardLoggersWithFeatureDict({}, std::string(kBundle));
                       // The body ends right after queuing the last line, so whatever is still
                       // waiting then has to be written during exit.
                       for (int i = 0; i < 5000; ++i)
                         QVL_LOG_INFO("line %d", i);
                     }),
            0);
  auto lines = readLines(logsFolder() / (std::string(kBundle) + " 2025-12-19 02-59.log"));
  ASSERT_EQ(lines.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(lines[i].ends_with("| line " + std::to_string(i))) << lines[i];
  }
}

TEST_F(LogSetupTest, NoOrAnEmptyBundleIdentifierNamesTheFilesAfterTheLibrary) {
  ASSERT_EQ(runChild(kStart,
                     [] {
                       MRPLogSetup::addStandardLoggersWithFeatureDict({}, std::string());
                       QVL_LOG_INFO("empty");
                     }),
            0);
  // A day later, so this child begins a file of its own and the listing shows the name chosen by
  // each of the two calls.
  ASSERT_EQ(runChild(kStart + 86400,
                     [] {
                       MRPLogSetup::addStandardLoggersWithFeatureDict({});
                       QVL_LOG_INFO("none");
                     }),
            0);
  EXPECT_EQ(entries(logsFolder()),
            (std::vector<std::string>{"ca.parlo.QVLArcCode 2025-12-19 02-59.log",
                                      "ca.parlo.QVLArcCode 2025-12-20 02-59.log"}));
}

TEST_F(LogSetupTest, StartingAgainWithinADayContinuesTheFileAndAfterADayBeginsANewOne) {
  auto logAt = [&](double at, const char* text) {
    // The text goes through "%s", so it is never read as a format.
    return runChild(at, [text] {
      MRPLogSetup::addStandardLoggersWithFeatureDict({}, std::string(kBundle));
      QVL_LOG_INFO("%s", text);
    });
  };
  ASSERT_EQ(logAt(kStart, "first"), 0);
  ASSERT_EQ(logAt(kStart + 3600, "second"), 0);
  auto first = logsFolder() / (std::string(kBundle) + " 2025-12-19 02-59.log");
  ASSERT_EQ(entries(logsFolder()), (std::vector<std::string>{first.filename().string()}));
  EXPECT_EQ(readLines(first).size(), 2u);

  // The day counts from the start of the file, not from its last line: "second" was written only
  // 23 hours before this, and a new file still begins.
  ASSERT_EQ(logAt(kStart + 86400, "third"), 0);
  // This manager lives in the parent, so the order and the rolled flags come from what the
  // children left on disk. The newest file is first, and only the older one counts as rolled.
  MRPBundleFileManager manager{std::string(kBundle), logsFolder()};
  auto files = manager.sortedLogFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path.filename(), std::string(kBundle) + " 2025-12-20 02-59.log");
  EXPECT_FALSE(files[0].rolled);
  EXPECT_EQ(files[1].path, first);
  EXPECT_TRUE(files[1].rolled);
}

TEST_F(LogSetupTest, BugLoggerWritesOnlyBugLinesToItsOwnFile) {
  ASSERT_EQ(runChild(kStart,
                     [] {
                       MRPLogSetup::addStandardLoggersWithFeatureDict({}, std::string(kBundle));
                       MRPLogSetup::addBugLoggerWithDict({{1, "Crash"}}, kBundle);
                       // Status 3 tells a missing formatter apart from a crash, which gives 128 or
                       // more.
                       if (!MRPLogSetup::defaultInstance().bugFormatter()) std::exit(3);
                       MRPLogSetup::addLogBug(1);
                       QVL_LOG_BUG(1, "bug seen");
                       QVL_LOG_INFO("info");
                     }),
            0);
  auto bugs = readLines(logsFolder() / ("bugs." + std::string(kBundle) + " 2025-12-19 02-59.log"));
  ASSERT_EQ(bugs.size(), 1u);
  EXPECT_TRUE(std::regex_match(bugs[0], std::regex(line("<Bug>", R"( \(Crash\) \| bug seen)"))))
      << bugs[0];
  // The bug line goes to the standard file too, there as an error without the bug's name, followed
  // by the info line, which makes two.
  auto standard = readLines(logsFolder() / (std::string(kBundle) + " 2025-12-19 02-59.log"));
  ASSERT_EQ(standard.size(), 2u);
  EXPECT_TRUE(std::regex_match(standard[0], std::regex(line("<Err>", R"( \| bug seen)"))))
      << standard[0];
}

}  // namespace
}  // namespace qvl

/*
 * Runs LogFileManager on real files in a temporary folder, with the shared clock set to a fixed
 * virtual time so that names and creation dates can be compared exactly. A file passes through
 * creation, which names it and records its date, then the rolled mark, and finally removal once
 * enough newer rolled files exist. The tests check each stage, and that files with merely similar
 * names are left alone. Marks are tested both as extended attributes and as side records.
 */
#include "platform/log/log_file_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "tests/platform/log/test_support.h"

namespace plog {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::TempDir;
using testing::writeFile;

constexpr double kStart = 1766113140;  // 2025-12-19 02:59:00 GMT

// Fixes the application name, so the expected file names do not depend on what the test program is
// called.
class NamedManager : public LogFileManager {
 public:
  NamedManager(fs::path folder, FileMarks marks = FileMarks())
      : LogFileManager(std::move(folder), marks) {}
  std::string applicationName() const override { return "app"; }
};

class LogFileManagerTest : public ::testing::Test {
 protected:
  // The clock is shared by the whole process, so each test has to set it back before it makes
  // files.
  void SetUp() override { ns::Clock::shared().useVirtualTime(kStart); }

  // Makes a file the way the manager does, `secondsLater` after the last one, rolled or not.
  fs::path makeFile(NamedManager& manager, double secondsLater, bool rolled) {
    // The clock moves before the file is made, so `secondsLater` counts towards this file's own
    // date.
    ns::Clock::shared().advance(secondsLater);
    auto path = manager.createNewLogFile();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed creation is
    // recorded here and an empty path is returned.
    EXPECT_TRUE(path.has_value());
    if (path && rolled) manager.markRolled(*path);
    return path.value_or(fs::path());
  }

  TempDir dir_;
};

TEST_F(LogFileManagerTest, NamesFilesAfterTheApplicationAndTheGmtMinute) {
  NamedManager manager(dir_.path());
  EXPECT_EQ(manager.newLogFileName(kStart), "app 2025-12-19 02-59.log");
  // The time is cut to the minute, not rounded: 59.9 seconds later is still 02-59, and 60 seconds
  // later is 03-00.
  EXPECT_EQ(manager.newLogFileName(kStart + 59.9), "app 2025-12-19 02-59.log");
  EXPECT_EQ(manager.newLogFileName(kStart + 60), "app 2025-12-19 03-00.log");
}

TEST_F(LogFileManagerTest, ClashesWithinOneMinuteAreNumberedFromTwo) {
  NamedManager manager(dir_.path());
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // The three files are made at 02:59:10, 02:59:20 and 02:59:30, so all want the same name. The
    // first has no number and the second gets 2, which is why a file numbered 1 is not recognised
    // as the manager's own.
    ns::Clock::shared().advance(10);
    auto path = manager.createNewLogFile();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(fs::is_regular_file(*path));
    EXPECT_EQ(fs::file_size(*path), 0u);
    names.push_back(path->filename().string());
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"app 2025-12-19 02-59.log", "app 2025-12-19 02-59 2.log",
                                      "app 2025-12-19 02-59 3.log"}));
}

TEST_F(LogFileManagerTest, RecognisesOnlyItsOwnFiles) {
  NamedManager manager(dir_.path());
  const std::pair<const char*, bool> cases[] = {
      {"app 2025-12-19 02-59.log", true},
      {"app 2025-12-19 02-59 2.log", true},
      {"app 2025-12-19 02-59 17.log", true},
      {"app garbage.log", false},
      {"app notadateatall!!.log", false},
      {"app 2025-13-45 99-99.log", false},
      {"app 2025-12-19.log", false},
      {"app 2025-12-19 02-59 2 3.log", false},
      {"app 2025-12-19 02-59.txt", false},
      {"other 2025-12-19 02-59.log", false},
      {".app 2025-12-19 02-59.log.rolled", false},
      {"app.log", false},
      // Another program's files whose names merely begin with ours.
      {"app.helper 2025-12-19 02-59.log", false},
      {"appBeta 2025-12-19 02-59.log", false},
      {"app helper 2025-12-19 02-59.log", false},
      // Not the date or the try number as the manager writes them.
      {"app  2025-12-19 02-59.log", false},
      {"app 2025-12-19 2-59.log", false},
      {"app 2025-12-19 02-59 .log", false},
      {"app 2025-12-19 02-59 02.log", false},
      {"app 2025-12-19 02-59 1.log", false},
      {"app 2025-12-19 02-59 x.log", false},
      {"app 2025-12-19 02-59  2.log", false},
  };
  for (const auto& [name, mine] : cases)
    EXPECT_EQ(manager.isLogFile(name), mine) << name;
}

TEST_F(LogFileManagerTest, CreationDateIsTheClockTimeRecordedAtCreation) {
  NamedManager manager(dir_.path());
  // The name holds only the minute, so the 12.25 seconds can come back only from the date recorded
  // at creation.
  ns::Clock::shared().advance(12.25);
  auto path = manager.createNewLogFile();
  ASSERT_TRUE(path);
  EXPECT_DOUBLE_EQ(manager.creationDate(*path), kStart + 12.25);
}

TEST_F(LogFileManagerTest, FileWithoutARecordDatesFromItsName) {
  NamedManager manager(dir_.path());
  // Written without the manager, so the file has no creation record and only its name can date it.
  writeFile(dir_.path() / "app 2025-12-18 10-30.log", "old\n");
  // 16 hours and 29 minutes before 02:59 on the 19th is 10:30 on the 18th.
  EXPECT_DOUBLE_EQ(manager.creationDate(dir_.path() / "app 2025-12-18 10-30.log"),
                   kStart - 16 * 3600 - 29 * 60);
}

TEST_F(LogFileManagerTest, SortsItsFilesNewestFirstAndSkipsForeignOnes) {
  NamedManager manager(dir_.path());
  auto first = makeFile(manager, 0, true);
  // The second file is made at 03:01:00 and the third at 03:01:05, so their names share a minute
  // and differ only by the number.
  auto second = makeFile(manager, 120, true);
  auto third = makeFile(manager, 5, false);  // same minute as the second: numbered
  writeFile(dir_.path() / "app garbage.log", "x");
  writeFile(dir_.path() / "notes.txt", "x");
  auto files = manager.sortedLogFiles();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, third);
  EXPECT_FALSE(files[0].rolled);
  EXPECT_EQ(files[1].path, second);
  EXPECT_TRUE(files[1].rolled);
  EXPECT_EQ(files[2].path, first);
}

TEST_F(LogFileManagerTest, KeepsTheCurrentFileAndTheFiveNewestRolledOnes) {
  NamedManager manager(dir_.path());
  std::vector<std::string> rolled;
  // Seven rolled files, from the 11th to the 17th, are two more than the five that are kept.
  for (int day = 11; day <= 17; ++day) {
    rolled.push_back("app 2025-12-" + std::to_string(day) + " 08-00.log");
    writeFile(dir_.path() / rolled.back(), "old\n");
    manager.markRolled(dir_.path() / rolled.back());
  }
  const std::string current = "app 2025-12-18 08-00.log";
  writeFile(dir_.path() / current, "current\n");
  // These would be among the oldest files if their names were accepted, so a recognition that is
  // too loose would delete them.
  const std::vector<std::string> foreign = {
      "app 2025-12-01 xx-yy.log",        "app garbage.log",
      "other 2025-12-01 00-00.log",      "notes.txt",
      "app.helper 2025-12-01 00-00.log", "appBeta 2025-12-01 00-00.log"};
  for (const auto& name : foreign)
    writeFile(dir_.path() / name, "foreign");

  manager.deleteOldLogFiles();

  std::vector<std::string> expected = foreign;
  expected.push_back(current);
  // Skipping two entries leaves out the 11th and the 12th. The current file is not rolled and is
  // kept in addition to the five.
  expected.insert(expected.end(), rolled.begin() + 2, rolled.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir_.path()), expected);
}

TEST_F(LogFileManagerTest, RolledNewestFileCountsAmongTheFive) {
  NamedManager manager(dir_.path());
  // All six are rolled, so the newest has no special place as the current file and one of the six
  // has to go.
  for (int i = 0; i < 6; ++i)
    makeFile(manager, 3600, true);
  manager.deleteOldLogFiles();
  EXPECT_EQ(manager.sortedLogFiles().size(), 5u);
}

TEST_F(LogFileManagerTest, RolledMarkIsAUserExtendedAttribute) {
  NamedManager manager(dir_.path());
  auto path = manager.createNewLogFile();
  ASSERT_TRUE(path);
  EXPECT_FALSE(manager.isRolled(*path));
  manager.markRolled(*path);
  EXPECT_TRUE(manager.isRolled(*path));
  char value[16];
  // getxattr returns the length of the value, or -1 if there is none. The temporary folder
  // therefore has to be on a file system with user extended attributes.
  EXPECT_GT(
      ::getxattr(path->c_str(), FileMarks::attributeName("rolled").c_str(), value, sizeof value),
      0);
  EXPECT_FALSE(fs::exists(FileMarks::sideRecordPath(*path, "rolled")));
}

TEST_F(LogFileManagerTest, WithoutExtendedAttributesMarksLiveInHiddenSideRecords) {
  NamedManager manager(dir_.path(), FileMarks(FileMarks::Store::SideRecords));
  ns::Clock::shared().advance(7.5);
  auto path = manager.createNewLogFile();
  ASSERT_TRUE(path);
  manager.markRolled(*path);
  EXPECT_TRUE(manager.isRolled(*path));
  EXPECT_DOUBLE_EQ(manager.creationDate(*path), kStart + 7.5);
  EXPECT_TRUE(fs::exists(FileMarks::sideRecordPath(*path, "rolled")));
  char value[16];
  EXPECT_LT(
      ::getxattr(path->c_str(), FileMarks::attributeName("rolled").c_str(), value, sizeof value),
      0);
  // The side records are not log files, and go with the file they describe.
  for (int i = 0; i < 6; ++i)
    makeFile(manager, 3600, true);
  // The file is now older than six rolled ones and is gone without a call to deleteOldLogFiles, so
  // making or rolling files also clears old ones.
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_FALSE(fs::exists(FileMarks::sideRecordPath(*path, "rolled")));
  EXPECT_FALSE(fs::exists(FileMarks::sideRecordPath(*path, "created")));
}

TEST_F(LogFileManagerTest, DefaultFolderIsLogsAndTheProcessNameInTheUsersLibrary) {
  const char* saved = std::getenv("HOME");
  // Copied because the text getenv returned may no longer be valid after setenv.
  std::string savedHome = saved ? saved : "";
  ::setenv("HOME", dir_.path().c_str(), 1);
  // The manager is made after HOME is changed, so the default folder lies inside the temporary
  // one.
  LogFileManager manager;
  EXPECT_EQ(manager.logsDirectory(),
            dir_.path() / "Library" / "Logs" / LogFileManager::processName());
  EXPECT_FALSE(LogFileManager::processName().empty());
  auto path = manager.createNewLogFile();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), manager.logsDirectory());
  if (saved) ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace plog

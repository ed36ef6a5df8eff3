/*
 * Drives a rolling file logger through a log queue into a temporary folder, then reads back the
 * names, contents and rolled marks of the files it made. Time comes from the shared virtual clock,
 * which the fixture sets before each test; file names and age rolls both follow it, so no test
 * waits for real time. Lines cross the queue, so a test flushes it, or logs synchronously, before
 * looking at the folder. The cases cover rolling by size and by age, the choice at start between
 * an existing file and a new one, the removal of old rolled files, and line order.
 */
#include "platform/log/rolling_file_logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/log/log_queue.h"
#include "tests/platform/log/test_support.h"

namespace plog {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::messageWithText;
using testing::readFile;
using testing::readLines;
using testing::TempDir;
using testing::writeFile;

constexpr double kStart = 1766113140;  // 2025-12-19 02:59:00 GMT
// Used as seconds on the virtual clock; the expected name dated one day later holds because this
// is one day.
constexpr double kDay = RollingFileLogger::kRollingFrequency;

// Fixes the application name, so that the tests can spell out whole file names such as "app
// 2025-12-19 02-59.log".
class NamedManager : public LogFileManager {
 public:
  explicit NamedManager(fs::path folder) : LogFileManager(std::move(folder)) {}
  std::string applicationName() const override { return "app"; }
};

// Skips lines whose text is "skip".
class SkippingFormatter : public Formatter {
 public:
  // No value drops the message altogether, while an empty text is still a line and ends up as a
  // lone line feed.
  std::optional<std::string> formatLogMessage(const LogMessage& message) const override {
    if (message.text == "skip") return std::nullopt;
    return message.text;
  }
};

class RollingFileLoggerTest : public ::testing::Test {
 protected:
  // The clock is shared by the whole process, so each test sets it again and does not inherit the
  // time an earlier one reached.
  void SetUp() override { ns::Clock::shared().useVirtualTime(kStart); }

  // Kept out of SetUp so that a test can first put files in the folder or move the clock, and so
  // choose what the logger finds when it starts.
  void start() {
    logger_ = std::make_shared<RollingFileLogger>(manager_);
    queue_.addLogger(logger_, 0x7fffffff);
  }
  void log(const std::string& text, bool asynchronous = true) {
    queue_.log(messageWithText(text), asynchronous);
  }
  // Lets the queue take in what was logged first, so that files are made at the time of the call.
  void advance(double seconds) {
    queue_.flush();
    ns::Clock::shared().advance(seconds);
    // Waits for what the move set off, such as an age roll, so that the caller can check the
    // result at once.
    queue_.flush();
  }
  // Newest first by the date of the file. The current file is therefore at index 0, except when
  // the clock was set back.
  std::vector<LogFileInfo> files() const { return manager_->sortedLogFiles(); }

  // Declared before manager_, whose initializer takes the path from it; members are built in this
  // order and destroyed in reverse, so the folder object also outlives the queue.
  TempDir dir_;
  std::shared_ptr<NamedManager> manager_ = std::make_shared<NamedManager>(dir_.path());
  LogQueue queue_;
  std::shared_ptr<RollingFileLogger> logger_;
};

// A text that already ends in a line feed gets no second one, the empty text gives an empty line,
// and "skip" leaves no trace.
TEST_F(RollingFileLoggerTest, WritesEachLineOnceEndedByALineFeed) {
  start();
  logger_->setFormatter(std::make_shared<SkippingFormatter>());
  for (const char* text : {"first", "second\n", "skip", "", "third"})
    log(text);
  queue_.flush();
  auto written = files();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(readFile(written[0].path), "first\nsecond\n\nthird\n");
  EXPECT_EQ(written[0].path.filename(), "app 2025-12-19 02-59.log");
}

TEST_F(RollingFileLoggerTest, RollsWhenTheFileReachesOneMebibyte) {
  start();
  const std::string body(999, 'x');  // 1000 bytes a line with its line feed
  // 1048 lines make 1048000 bytes, still under the limit; the 1049th is written whole and takes
  // the file past it, so the roll follows the write and no line is split.
  for (int i = 0; i < 1049; ++i)
    log(body);
  queue_.flush();
  auto written = files();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].rolled) << "1049000 bytes reach the limit of 1048576";
  EXPECT_EQ(written[0].size, 1049000u);

  // The roll alone made no new file; that waits for this line.
  log("next");
  queue_.flush();
  written = files();
  ASSERT_EQ(written.size(), 2u);
  // The clock has not moved, so the second file falls in the same minute and the number 2 keeps
  // its name apart.
  EXPECT_EQ(written[0].path.filename(), "app 2025-12-19 02-59 2.log");
  EXPECT_FALSE(written[0].rolled);
  EXPECT_EQ(readLines(written[0].path), (std::vector<std::string>{"next"}));
}

TEST_F(RollingFileLoggerTest, OneByteShortOfTheLimitDoesNotRoll) {
  start();
  // The line feed adds one byte, which leaves the file at the limit less one.
  log(std::string(RollingFileLogger::kMaximumFileSize - 2, 'x'));
  queue_.flush();
  ASSERT_EQ(files().size(), 1u);
  EXPECT_FALSE(files()[0].rolled);
  // An empty text writes just its line feed, which brings the file to exactly the limit, and that
  // is enough to roll it.
  log("");  // one more byte
  queue_.flush();
  EXPECT_TRUE(files()[0].rolled);
}

TEST_F(RollingFileLoggerTest, RollsADayAfterCreationOnThePlatformClock) {
  start();
  log("one");
  // The first flush inside advance makes the file at kStart, so its age here is one second less
  // than a day.
  advance(kDay - 1);
  ASSERT_EQ(files().size(), 1u);
  EXPECT_FALSE(files()[0].rolled);

  // The timer rolls the file though nothing is logged, and no empty successor appears.
  advance(1);
  ASSERT_EQ(files().size(), 1u);
  EXPECT_TRUE(files()[0].rolled);

  log("two");
  queue_.flush();
  auto written = files();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].path.filename(), "app 2025-12-20 02-59.log");
  EXPECT_EQ(readLines(written[0].path), (std::vector<std::string>{"two"}));
  EXPECT_EQ(readLines(written[1].path), (std::vector<std::string>{"one"}));
}

TEST_F(RollingFileLoggerTest, ASizeRollCancelsTheAgeTimerOfTheOldFile) {
  start();
  // A single line longer than the limit is written whole and rolls its file straight away, at
  // kStart.
  log(std::string(RollingFileLogger::kMaximumFileSize, 'x'));
  advance(60);
  log("young");
  // The clock is now at kStart + kDay + 30. The second file was made at kStart + 60, so it is 30
  // seconds short of its day; a timer left from the first file would have fired by now and rolled
  // the wrong one.
  advance(kDay - 30);  // past the first file's day, not the second's
  auto written = files();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_FALSE(written[0].rolled);
  EXPECT_EQ(readLines(written[0].path), (std::vector<std::string>{"young"}));
}

struct StartCase {
  const char* label;
  // In bytes with the closing line feed, so it must be at least 1.
  std::size_t existingSize;
  double ageAtStart;
  bool alreadyRolled;
  // Whether "next" is expected in the existing file and not in a new one.
  bool continued;
};

TEST_F(RollingFileLoggerTest, AtStartContinuesOnlyAYoungSmallCurrentFile) {
  // Each refused case breaks just one condition, size, age or mark, so a failure points at the
  // check concerned.
  const StartCase cases[] = {
      {"young and small", 100, 3600, false, true},
      {"one byte short of the limit", RollingFileLogger::kMaximumFileSize - 1, 60, false, true},
      {"at the size limit", RollingFileLogger::kMaximumFileSize, 60, false, false},
      {"a day old", 100, kDay, false, false},
      {"already rolled", 100, 60, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // The previous case moved the clock on; ageAtStart counts from here, where the file gets its
    // creation date.
    ns::Clock::shared().useVirtualTime(kStart);
    auto manager = std::make_shared<NamedManager>(dir.path());
    auto existing = manager->createNewLogFile();
    ASSERT_TRUE(existing);
    writeFile(*existing, std::string(c.existingSize - 1, 'o') + "\n");
    if (c.alreadyRolled) manager->markRolled(*existing);
    ns::Clock::shared().advance(c.ageAtStart);

    // Each case has its own queue, logger and folder; the fixture's stay unused, so nothing
    // carries over.
    LogQueue queue;
    queue.addLogger(std::make_shared<RollingFileLogger>(manager), 0x7fffffff);
    queue.log(messageWithText("next"), true);
    queue.flush();

    auto written = manager->sortedLogFiles();
    if (c.continued) {
      ASSERT_EQ(written.size(), 1u);
      // "next" and its line feed are 5 bytes.
      EXPECT_EQ(fs::file_size(*existing), c.existingSize + 5);
      // The line that takes a continued file to the limit rolls it.
      EXPECT_EQ(written[0].rolled, c.existingSize + 5 >= RollingFileLogger::kMaximumFileSize);
    } else {
      ASSERT_EQ(written.size(), 2u);
      EXPECT_EQ(fs::file_size(*existing), c.existingSize);
      // A file that is not continued keeps its content and is marked as rolled, even if it was not
      // before.
      EXPECT_TRUE(manager->isRolled(*existing));
      EXPECT_EQ(readLines(written[0].path), (std::vector<std::string>{"next"}));
    }
  }
}

TEST_F(RollingFileLoggerTest, AContinuedFileRollsADayAfterItsOwnCreation) {
  auto existing = manager_->createNewLogFile();
  ASSERT_TRUE(existing);
  ns::Clock::shared().advance(3600);
  start();
  log("continued");
  // The logger started an hour after the file was made, so the file is now kDay - 1 old although
  // the logger has run for less; the timer must count from the file's date.
  advance(kDay - 3600 - 1);
  EXPECT_FALSE(manager_->isRolled(*existing));
  advance(1);
  EXPECT_TRUE(manager_->isRolled(*existing));
}

TEST_F(RollingFileLoggerTest, NeverContinuesOrDeletesAFileThatIsNotItsOwn) {
  // One name without a date, one whose time is not made of digits, and one well formed but for
  // another application.
  const std::vector<std::string> foreign = {"app garbage.log", "app 2025-12-19 aa-bb.log",
                                            "other 2025-12-19 02-50.log"};
  for (const auto& name : foreign)
    writeFile(dir_.path() / name, "foreign\n");
  start();
  log("mine");
  queue_.flush();
  for (const auto& name : foreign)
    EXPECT_EQ(readFile(dir_.path() / name), "foreign\n") << name;
  // The foreign files are not listed either, so they cannot count towards the number of files
  // kept.
  auto written = files();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(readLines(written[0].path), (std::vector<std::string>{"mine"}));
}

TEST_F(RollingFileLoggerTest, StartingOverAFullFileWithSevenRolledKeepsTheNewestFive) {
  std::vector<std::string> rolled;
  // Days of two digits, so that the names need no zero padding.
  for (int day = 11; day <= 17; ++day) {
    rolled.push_back("app 2025-12-" + std::to_string(day) + " 08-00.log");
    writeFile(dir_.path() / rolled.back(), "old\n");
    manager_->markRolled(dir_.path() / rolled.back());
  }
  const std::string full = "app 2025-12-19 01-00.log";
  writeFile(dir_.path() / full, std::string(RollingFileLogger::kMaximumFileSize, 'x'));
  writeFile(dir_.path() / "app garbage.log", "foreign\n");

  start();
  log("fresh");
  queue_.flush();

  auto written = files();
  // The full file is rolled at start, which makes eight rolled ones; the five newest stay beside
  // the current file.
  ASSERT_EQ(written.size(), 6u);
  EXPECT_EQ(written[0].path.filename(), "app 2025-12-19 02-59.log");
  EXPECT_FALSE(written[0].rolled);
  EXPECT_EQ(written[1].path.filename(), full);
  for (std::size_t i = 1; i < written.size(); ++i)
    EXPECT_TRUE(written[i].rolled);
  // Index 3 is day 14: after the full file come days 17, 16, 15 and 14, and days 11 to 13 are
  // gone.
  EXPECT_EQ(written[5].path.filename(), rolled[3]);
  EXPECT_TRUE(fs::exists(dir_.path() / "app garbage.log"));
}

// The clock set back a day while lines are written: the file made at the next roll is older, by
// its date, than every rolled one, yet it is the current file.
TEST_F(RollingFileLoggerTest, LinesAfterARollGoToTheNewFileWhenTheClockWasSetBack) {
  ns::Clock::shared().useVirtualTime(kStart + kDay);
  for (int i = 0; i < 5; ++i) {
    // Ten minutes apart, so each file has a minute of its own and a clear place in the order.
    ns::Clock::shared().advance(600);
    auto made = manager_->createNewLogFile();
    ASSERT_TRUE(made);
    manager_->markRolled(*made);
  }
  ns::Clock::shared().advance(600);
  start();
  log("before");
  // Makes the file of "before" under the later date; without it the clock could go back first.
  queue_.flush();
  ns::Clock::shared().useVirtualTime(kStart);
  log(std::string(RollingFileLogger::kMaximumFileSize, 'x'));  // rolls the file of "before"
  for (const char* text : {"after 1", "after 2", "after 3"})
    log(text);
  queue_.flush();

  const auto current = dir_.path() / "app 2025-12-19 02-59.log";
  ASSERT_TRUE(fs::exists(current));
  EXPECT_EQ(readLines(current), (std::vector<std::string>{"after 1", "after 2", "after 3"}));
  EXPECT_FALSE(manager_->isRolled(current));
  auto written = files();
  // With the file of "before" there are six rolled ones, so the oldest of them goes. If the
  // current file counted too, it would be the one deleted, being the oldest by date.
  ASSERT_EQ(written.size(), 6u) << "the current file and the five newest rolled ones";
  EXPECT_EQ(std::count_if(written.begin(), written.end(),
                          [](const LogFileInfo& file) { return file.rolled; }),
            5);
  EXPECT_EQ(readLines(written[0].path).front(), "before");
}

TEST_F(RollingFileLoggerTest, FileHoldsSynchronousAndQueuedLinesInCallOrder) {
  start();
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back("line " + std::to_string(i));
    log(expected.back(), i % 3 != 0);
  }
  queue_.flush();
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(readLines(files()[0].path), expected);
}

TEST_F(RollingFileLoggerTest, SynchronousLineIsInTheFileWhenTheCallReturns) {
  start();
  log("queued");
  log("error", false);
  // No flush comes first, on purpose: the synchronous call itself must have waited for "queued"
  // and then written its own line.
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(readLines(files()[0].path), (std::vector<std::string>{"queued", "error"}));
}

TEST_F(RollingFileLoggerTest, LinesFromManyThreadsKeepEachThreadsOrder) {
  start();
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the thread runs; the rest is used by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        log(std::to_string(t) + ":" + std::to_string(i), i % 7 != 0);
    });
  }
  for (auto& thread : threads)
    thread.join();
  queue_.flush();
  // 2000 lines of at most 6 bytes stay far below the size limit, so one file holds them all.
  auto lines = readLines(files()[0].path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    auto colon = line.find(':');
    int thread = std::stoi(line.substr(0, colon));
    // next holds the number due from each thread. Threads may interleave freely, but a lost,
    // repeated or swapped line breaks the count.
    ASSERT_EQ(std::stoi(line.substr(colon + 1)), next[thread]++) << line;
  }
}

}  // namespace
}  // namespace plog

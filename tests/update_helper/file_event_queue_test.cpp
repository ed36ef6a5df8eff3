/*
 * Watches real files and child processes through a FileEventQueue and checks which names it
 * reports, in what order and to whom. The queue notices changes on its own watcher thread but
 * delivers them on the main run loop, so a test makes a change, runs the loop, and only then reads
 * what its recorder collected. The fixture gives every queue test a new folder, file and queue.
 * The mapping from event bits to names is tested apart, without a queue.
 */
#include "update_helper/file_event_queue.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using upd::FileEventQueue;
namespace FE = upd::FileEvent;

// Listed in the order in which names are reported when several bits are set at once.
constexpr const char* kRename = upd::kFileEventRenameNotification;
constexpr const char* kWrite = upd::kFileEventWriteNotification;
constexpr const char* kDelete = upd::kFileEventDeleteNotification;
constexpr const char* kAttributes = upd::kFileEventAttributeChangeNotification;
constexpr const char* kSize = upd::kFileEventSizeIncreaseNotification;
constexpr const char* kLinks = upd::kFileEventLinkCountChangeNotification;
constexpr const char* kRevoke = upd::kFileEventAccessRevocationNotification;

// Empties an existing file before writing, so a watched file would see more than a plain write;
// appendFile and overwriteStart are there for finer changes.
void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void appendFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Writes over the start of the file without changing its size.
void overwriteStart(const std::filesystem::path& path) {
  // Opened without O_TRUNC, so the size stays the same and no size increase can be reported. A
  // failed ASSERT here leaves only this helper, not the test that called it.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
  ::close(fd);
}

// Every name a queue reports, in order, with the thread it ran on.
struct Recorder {
  // Entry i of names and entry i of paths belong to the same call.
  std::vector<std::string> names;
  std::vector<std::string> paths;
  // Turns false at the first call off the main thread and stays false.
  bool allOnMain = true;
  // The block holds a pointer to this recorder, so the recorder must stay in place for as long as
  // the loop may deliver events.
  FileEventQueue::PathBlock block() {
    return [this](FileEventQueue&, const std::string& name, const std::string& path) {
      names.push_back(name);
      paths.push_back(path);
      allOnMain = allOnMain && ns::RunLoop::isMainThread();
    };
  }
};

// Keeps its own list, apart from the Recorder's, so that a test can tell whether the block or the
// delegate was called.
struct RecordingDelegate : upd::FileEventDelegate {
  std::vector<std::string> names;
  void fileEventReceivedNotification(FileEventQueue&, const std::string& name,
                                     const std::string&) override {
    names.push_back(name);
  }
};

class FileEventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Events are delivered on the main loop, so the thread running the tests has to be the main
    // one before the queue exists.
    ns::RunLoop::bindMainToCurrentThread();
    queue = FileEventQueue::create();
    ASSERT_TRUE(queue);
    file = dir.path() / "watched.txt";
    // The file must not be empty: overwriteStart needs a first byte to replace, or its write would
    // grow the file.
    writeFile(file, "hello");
  }

  // Runs the main loop until `count` names arrived, then a little longer, so that a name that
  // should not come has its chance.
  void runUntilNames(const std::vector<std::string>& names, std::size_t count) {
    // Returns as soon as enough names are in, with five seconds as the limit for a slow machine.
    // The count is a total for the list, not the number of new names.
    loop.runUntil([&] { return names.size() >= count; }, 5.0);
    loop.runFor(0.2);
  }

  // Members are destroyed in reverse order, so the queue is released before its folder is deleted.
  qvtest::TempDir dir;
  std::filesystem::path file;
  std::shared_ptr<FileEventQueue> queue;
  ns::RunLoop& loop = ns::RunLoop::main();
};

// --- the order of names -------------------------------------------------------------------

struct NamesCase {
  const char* label;
  std::uint64_t bits;
  std::vector<std::string> names;
};

void PrintTo(const NamesCase& row, std::ostream* out) {
  *out << row.label;
}

class NotificationNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(NotificationNames, FollowTheReportingOrder) {
  EXPECT_EQ(upd::fileEventNotificationNames(GetParam().bits), GetParam().names);
}

// Flags are combined in varying order to show that the order of names is fixed and does not follow
// the call. The last row adds a bit outside the seven, which gives no name and does not disturb
// kLinks.
INSTANTIATE_TEST_SUITE_P(
    Bits, NotificationNames,
    ::testing::Values(
        NamesCase{"none", 0, {}},
        NamesCase{"rename_and_delete_rename_first", FE::kDelete | FE::kRename, {kRename, kDelete}},
        NamesCase{"write_before_delete", FE::kWrite | FE::kDelete, {kWrite, kDelete}},
        NamesCase{"attributes_before_size",
                  FE::kSizeIncrease | FE::kAttributeChange,
                  {kAttributes, kSize}},
        NamesCase{
            "all_seven", FE::kAll, {kRename, kWrite, kDelete, kAttributes, kSize, kLinks, kRevoke}},
        NamesCase{"bits_outside_the_seven_ignored", 128 | FE::kLinkCountChange, {kLinks}}),
    [](const auto& row) { return std::string(row.param.label); });

// --- adding paths -------------------------------------------------------------------------

TEST_F(FileEventQueueTest, AddingAgainWidensTheMaskAndKeepsTheFirstBlock) {
  Recorder first;
  Recorder second;
  // The masks are combined, not replaced: kWrite, then kWrite with kDelete, and the same again
  // after kDelete is repeated. The path stays a single entry throughout.
  queue->addPath(file, first.block(), FE::kWrite);
  queue->addPath(file, second.block(), FE::kDelete);
  EXPECT_EQ(queue->subscriptionFlags(file), FE::kWrite | FE::kDelete);
  queue->addPath(file, second.block(), FE::kDelete);
  EXPECT_EQ(queue->subscriptionFlags(file), FE::kWrite | FE::kDelete);
  EXPECT_EQ(queue->numberOfWatchedPaths(), 1u);

  // kWrite came with the first block and kDelete with the second, yet it is one subscription with
  // one block, so the second recorder stays empty.
  overwriteStart(file);
  runUntilNames(first.names, 1);
  EXPECT_THAT(first.names, ElementsAre(kWrite));
  EXPECT_THAT(second.names, IsEmpty());
}

TEST_F(FileEventQueueTest, AnAbsentPathAddsNothingAndSaysWhy) {
  // Has to exist before addPath is called, since it is there to catch the line that the call logs.
  ns::LogCapture log;
  const auto absent = (dir.path() / "absent").string();
  queue->addPath(absent);
  EXPECT_EQ(queue->numberOfWatchedPaths(), 0u);
  EXPECT_EQ(queue->subscriptionFlags(absent), 0u);
  // A failed add must not leave a thread running with nothing to watch.
  EXPECT_FALSE(queue->watcherThreadRunning());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("ODRFileEventQueue tried to add the path " + absent));
}

TEST_F(FileEventQueueTest, ConcurrentAddsStartOneWatcherThread) {
  constexpr int kThreads = 8;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < kThreads; ++i) {
    files.push_back(dir.path() / ("f" + std::to_string(i)));
    writeFile(files.back(), "x");
  }
  // Holds all eight threads until the last one arrives, so that their addPath calls overlap and a
  // race to start the watcher has a chance to show.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is copied, because the loop changes it while the threads run. The files vector is
    // complete by now and is only read.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      queue->addPath(files[static_cast<std::size_t>(i)]);
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(queue->numberOfWatchedPaths(), static_cast<std::size_t>(kThreads));
  EXPECT_TRUE(queue->watcherThreadRunning());
  // This counts starts, so it also catches a second thread that has already ended, which
  // watcherThreadRunning could not show.
  EXPECT_EQ(queue->watcherThreadsStarted(), 1);
}

// --- what a change reports ----------------------------------------------------------------

struct ChangeCase {
  const char* label;
  // Makes one change to the watched file, whose path it is given.
  std::function<void(const std::filesystem::path& file)> change;
  std::vector<std::string> names;
};

void PrintTo(const ChangeCase& row, std::ostream* out) {
  *out << row.label;
}

class FileChanges : public FileEventQueueTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileChanges, ReportTheirNames) {
  Recorder recorder;
  // Without a mask every kind of event is reported, so a row must list all the names its change
  // causes.
  queue->addPath(file, recorder.block());
  GetParam().change(file);
  runUntilNames(recorder.names, GetParam().names.size());
  EXPECT_THAT(recorder.names, ElementsAreArray(GetParam().names));
  EXPECT_TRUE(recorder.allOnMain);
  for (const auto& path : recorder.paths)
    EXPECT_EQ(path, file.string());
}

// Some changes cause two events. An append both writes and grows the file, and an unlink deletes
// the name and also lowers the link count. A hard link raises that count from one to two without
// touching the contents.
INSTANTIATE_TEST_SUITE_P(
    Changes, FileChanges,
    ::testing::Values(
        ChangeCase{"write_in_place", [](const auto& f) { overwriteStart(f); }, {kWrite}},
        ChangeCase{"append_grows", [](const auto& f) { appendFile(f, " world"); }, {kWrite, kSize}},
        ChangeCase{"mode_change",
                   [](const auto& f) {
                     // Replaces the whole mode with owner read, which changes the attributes but
                     // not the contents.
                     std::filesystem::permissions(f, std::filesystem::perms::owner_read);
                   },
                   {kAttributes}},
        ChangeCase{
            "hard_link",
            [](const auto& f) { std::filesystem::create_hard_link(f, f.string() + ".link"); },
            {kLinks}},
        ChangeCase{"rename",
                   [](const auto& f) { std::filesystem::rename(f, f.string() + ".moved"); },
                   {kRename}},
        ChangeCase{"unlink", [](const auto& f) { std::filesystem::remove(f); }, {kDelete, kLinks}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(FileEventQueueTest, TheMaskFiltersWhatIsReported) {
  Recorder recorder;
  queue->addPath(file, recorder.block(), FE::kSizeIncrease);
  overwriteStart(file);  // a write without growth: nothing asked for
  // Causes a write and a size increase, of which the mask lets only kSize through.
  appendFile(file, "more");
  runUntilNames(recorder.names, 1);
  EXPECT_THAT(recorder.names, ElementsAre(kSize));
}

TEST_F(FileEventQueueTest, AFolderReportsAWriteWhenAnEntryIsAdded) {
  Recorder recorder;
  // Adding an entry changes the folder itself, which counts as a write to it. Only the first name
  // is checked, because the number of reports is not fixed.
  queue->addPath(dir.path(), recorder.block(), FE::kWrite);
  writeFile(dir.path() / "new.txt", "n");
  runUntilNames(recorder.names, 1);
  ASSERT_FALSE(recorder.names.empty());
  EXPECT_EQ(recorder.names[0], kWrite);
}

TEST_F(FileEventQueueTest, RenameThenDeleteReportsTheRenameFirst) {
  Recorder recorder;
  // The mask leaves out link count changes, which the removal would otherwise report as well.
  queue->addPath(file, recorder.block(), FE::kRename | FE::kDelete);
  const auto moved = file.string() + ".moved";
  std::filesystem::rename(file, moved);
  // The watch follows the file and not its old name, so a removal under the new name still
  // arrives.
  std::filesystem::remove(moved);
  runUntilNames(recorder.names, 2);
  EXPECT_THAT(recorder.names, ElementsAre(kRename, kDelete));
}

TEST_F(FileEventQueueTest, ARemovedPathIsNoLongerReported) {
  Recorder recorder;
  queue->addPath(file, recorder.block());
  queue->removePath(file);
  EXPECT_EQ(queue->numberOfWatchedPaths(), 0u);
  overwriteStart(file);
  // There is no event to wait for, so the loop simply runs for a fixed time.
  loop.runFor(0.3);
  EXPECT_THAT(recorder.names, IsEmpty());
}

TEST_F(FileEventQueueTest, AnAtomicallySavedPathStaysWatched) {
  Recorder recorder;
  // A save by replacement removes the old file, and a watch on that file alone would end there. An
  // atomic path is picked up again at the same name, with the same block and mask.
  queue->addAtomicPath(file, recorder.block(), FE::kWrite | FE::kDelete);
  const auto temp = file.string() + ".tmp";
  // Written under another name first, so this write is not seen; only the rename over the watched
  // file is, as a delete of the old one.
  writeFile(temp, "new contents");
  std::filesystem::rename(temp, file);
  runUntilNames(recorder.names, 1);
  ASSERT_THAT(recorder.names, ElementsAre(kDelete));

  overwriteStart(file);  // the new file
  // Waits for two because the kDelete from before is still in the list.
  runUntilNames(recorder.names, 2);
  EXPECT_THAT(recorder.names, ElementsAre(kDelete, kWrite));
}

// --- who is told --------------------------------------------------------------------------

struct TakerCase {
  const char* label;
  bool block;
  bool delegate;
  bool alwaysPost;
  // Whether a notification is expected at the notification center, beside any call to the block or
  // delegate.
  bool posted;
};

void PrintTo(const TakerCase& row, std::ostream* out) {
  *out << row.label;
}

class Takers : public FileEventQueueTest, public ::testing::WithParamInterface<TakerCase> {};

TEST_P(Takers, PostOnlyWhenNobodyTookTheEventOrWhenAlwaysAsked) {
  const auto& row = GetParam();
  Recorder recorder;
  // Made for every row, even those that do not set it, so that the checks below can read its list.
  auto delegate = std::make_shared<RecordingDelegate>();
  if (row.delegate) queue->setDelegate(delegate);
  queue->setShouldAlwaysPostNotifications(row.alwaysPost);
  std::vector<std::string> posted;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      kWrite, nullptr, [&](const ns::Notification& n) {
        auto it = n.userInfo.find("path");
        posted.push_back(it == n.userInfo.end() ? "<no path>" : it->second.description());
      });
  if (row.block) {
    queue->addPath(file, recorder.block(), FE::kWrite);
  } else {
    queue->addPath(file, FE::kWrite);
  }
  overwriteStart(file);
  // Any one receiver ends the wait. The short run after it gives the others time to be called,
  // wrongly or not, before the lists are compared.
  loop.runUntil(
      [&] { return !recorder.names.empty() || !delegate->names.empty() || !posted.empty(); }, 5.0);
  loop.runFor(0.2);

  EXPECT_EQ(recorder.names,
            row.block ? std::vector<std::string>{kWrite} : std::vector<std::string>{});
  EXPECT_EQ(delegate->names,
            row.delegate ? std::vector<std::string>{kWrite} : std::vector<std::string>{});
  if (row.posted) {
    EXPECT_THAT(posted, ElementsAre(file.string()));
  } else {
    EXPECT_THAT(posted, IsEmpty());
  }
}

// A block or a delegate takes the event, and then nothing is posted unless alwaysPost is set. With
// neither of them the event is posted so that it is not lost.
INSTANTIATE_TEST_SUITE_P(Cases, Takers,
                         ::testing::Values(TakerCase{"block_only", true, false, false, false},
                                           TakerCase{"delegate_only", false, true, false, false},
                                           TakerCase{"neither_posts", false, false, false, true},
                                           TakerCase{"block_and_always", true, false, true, true},
                                           TakerCase{"delegate_and_always", false, true, true,
                                                     true}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(FileEventQueueTest, AGoneDelegateIsNotCalledAndTheEventIsPosted) {
  auto delegate = std::make_shared<RecordingDelegate>();
  queue->setDelegate(delegate);
  // This was the only strong reference outside the queue. The queue must not keep the delegate
  // alive, and an event for one that is gone counts as taken by nobody.
  delegate.reset();
  int posted = 0;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      kWrite, nullptr, [&](const ns::Notification&) { ++posted; });
  queue->addPath(file, FE::kWrite);
  overwriteStart(file);
  loop.runUntil([&] { return posted > 0; }, 5.0);
  EXPECT_EQ(posted, 1);
}

// --- processes ----------------------------------------------------------------------------

// A child that runs until its pipe is closed.
struct Child {
  pid_t pid = -1;
  int release = -1;
  // If the pipe or the fork fails, pid stays at or below zero, which the tests check before going
  // on.
  Child() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char c;
      // Nothing is ever written, so the read returns only at end of file, when the last write end
      // is closed. The child therefore closes its own copy first, or it would wait on itself
      // forever.
      [[maybe_unused]] auto n = ::read(fds[0], &c, 1);
      ::_exit(0);
    }
    ::close(fds[0]);
    // The parent keeps the write end; closing it is the signal for the child to exit.
    release = fds[1];
  }
  // Can be called twice: the descriptor is set to -1 after closing, so the destructor does not
  // close a number that may belong to another file by then.
  void end() {
    if (release >= 0) ::close(release);
    release = -1;
  }
  // The pipe must be closed before waitpid, or a child still blocked in its read would hang the
  // test.
  ~Child() {
    end();
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

TEST_F(FileEventQueueTest, AnEndedProcessRunsItsBlockOnceOnTheMainThread) {
  Child child;
  ASSERT_GT(child.pid, 0);
  int calls = 0;
  bool onMain = false;
  pid_t seen = -1;
  ASSERT_TRUE(queue->executeBlockForProcessIDOnExit(
      [&](FileEventQueue&, const std::string&, const std::string&, pid_t pid) {
        ++calls;
        seen = pid;
        onMain = ns::RunLoop::isMainThread();
      },
      child.pid));
  EXPECT_TRUE(queue->watcherThreadRunning());  // a process watch alone starts the watcher
  EXPECT_EQ(queue->numberOfWatchedProcesses(), 1u);
  // Gives a premature call the chance to show up while the child is surely still running.
  loop.runFor(0.2);
  EXPECT_EQ(calls, 0) << "called before the process ended";

  // The exited child is not reaped until its destructor runs, so its pid cannot pass to another
  // process during the checks.
  child.end();
  loop.runUntil([&] { return calls > 0; }, 5.0);
  // Time for a second call, which would break the rule that the block runs once.
  loop.runFor(0.3);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(seen, child.pid);
  // The watch removes itself after its one call.
  EXPECT_EQ(queue->numberOfWatchedProcesses(), 0u);
}

TEST_F(FileEventQueueTest, AProcessThatIsNotRunningIsNotWatched) {
  // A child that has exited and been waited for leaves a pid that was real a moment ago but no
  // longer names a running process.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  bool called = false;
  EXPECT_FALSE(queue->executeBlockForProcessIDOnExit(
      [&](FileEventQueue&, const std::string&, const std::string&, pid_t) { called = true; },
      gone));
  EXPECT_FALSE(queue->executeBlockForBundleIDOnExit(
      [&](FileEventQueue&, const std::string&, const std::string&, pid_t) { called = true; },
      "ca.example.not-running"));
  EXPECT_EQ(queue->numberOfWatchedProcesses(), 0u);
  // As with an absent path, a refused process watch starts no thread.
  EXPECT_FALSE(queue->watcherThreadRunning());
  loop.runFor(0.2);
  EXPECT_FALSE(called);
}

TEST_F(FileEventQueueTest, AQueueThatWentAwayCallsNothing) {
  Child child;
  ASSERT_GT(child.pid, 0);
  bool called = false;
  ASSERT_TRUE(queue->executeBlockForProcessIDOnExit(
      [&](FileEventQueue&, const std::string&, const std::string&, pid_t) { called = true; },
      child.pid));
  // The queue goes while the child still runs, so the exit comes when a watch is registered but
  // its owner is gone. The block must not run then, even though the main loop keeps going.
  queue.reset();
  child.end();
  loop.runFor(0.5);
  EXPECT_FALSE(called);
}

}  // namespace

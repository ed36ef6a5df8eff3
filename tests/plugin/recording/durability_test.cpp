// Records survive a process killed at any moment: a child saves records one per transaction and
// reports each commit; it is killed (SIGKILL) at a random point; the store then opens with every
// reported record and passes SQLite's integrity check.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/coredata/sqlite_store.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/recording/message_info.h"
#include "tests/support/temp_dir.h"

// Runs this program again as a child that commits one record at a time and writes each identifier
// to a pipe, kills it, and compares the reports with what the store holds. The child reports only
// after its save has succeeded, and the check rests on that order: a reported record must be
// there, while a stored record without a report is allowed. One store file serves every round and
// the set of reports keeps growing, so later rounds check the earlier records again.
extern char** environ;

namespace {

// Both the switch and the argument: when it is unset the child's test skips itself, and when set
// it holds the store's path.
constexpr const char* kChildVariable = "QV_DURABILITY_CHILD_STORE";
constexpr int kReportDescriptor = 3;

// Opens or makes the store for both processes with the same default options. On failure it records
// a test failure and returns null, which callers must check.
std::shared_ptr<cd::StoreCoordinator> openStore(const std::filesystem::path& file) {
  auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISLocalModel.momd");
  EXPECT_TRUE(model) << model.error();
  if (!model) return nullptr;
  auto coordinator =
      std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(std::move(*model)));
  auto added = coordinator->addSQLiteStore(file, {});
  EXPECT_TRUE(added) << added.error();
  return added ? coordinator : nullptr;
}

// The child's part: runs only when the parent starts this program with the store's path.
TEST(Durability, ChildSavesRecordsAndReportsEachCommit) {
  const char* path = std::getenv(kChildVariable);
  if (path == nullptr) GTEST_SKIP() << "run by DurabilityUnderKill";
  auto coordinator = openStore(path);
  ASSERT_NE(coordinator, nullptr);
  auto context = cd::Context::makeConfined(coordinator);
  // The process number keeps the identifiers of different rounds apart in the shared store, for
  // example 4242-0 and 4250-0.
  const std::string prefix = std::to_string(::getpid()) + "-";
  // The bound is far above the 12 reports a round may wait for, so the child is expected to be
  // still saving when it is killed.
  for (int i = 0; i < 100000; ++i) {
    const std::string id = prefix + std::to_string(i);
    auto record = qv::recording::insertMessageInfo(context);
    qv::recording::setIDString(*record, id);
    record->setValue("contactId", std::int64_t{i});
    record->setValue("synced", false);
    const auto saved = context->save();
    ASSERT_TRUE(saved) << saved.error();
    const std::string line = id + "\n";
    // A pipe write this short is atomic, so a kill leaves either the whole line or nothing of it.
    ASSERT_EQ(::write(kReportDescriptor, line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
  }
}

struct Child {
  pid_t pid = -1;
  int reports = -1;
};

Child startChild(const std::filesystem::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end is closed before the write end takes the report descriptor, which it may be.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kReportDescriptor);
  // The child's own test output is dropped so that it does not mix with the parent's.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=Durability.ChildSavesRecordsAndReportsEachCommit";
  // These pointers, like those in the environment list, refer to local strings that must stay
  // alive and unmoved until posix_spawn returns.
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::string variable = std::string(kChildVariable) + "=" + file.string();
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry)
    envp.push_back(*entry);
  envp.push_back(variable.data());
  envp.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    // The value of pid is not to be relied on after a failed spawn, so it is set back to what the
    // caller tests for.
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now, so reading gives end of file once the child is dead;
  // an open copy would make the final read wait forever.
  child.reports = fds[0];
  return child;
}

// Reads whole report lines until `wanted` have come or the child ended.
std::vector<std::string> readReports(int fd, std::size_t wanted, std::string& partial) {
  std::vector<std::string> lines;
  char buffer[256];
  // One read can bring several lines, so more than the wanted number may be returned.
  while (lines.size() < wanted) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(got));
    // With "7-0\n7-1\n7-" in hand, two lines are taken and "7-" stays in partial for the next read
    // or the next call.
    for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
      lines.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
  }
  return lines;
}

TEST(Durability, EveryReportedRecordSurvivesAKillAtARandomPoint) {
  ns::RunLoop::bindMainToCurrentThread();
  qvtest::TempDir dir;
  const auto file = dir.path() / "ISLocalDatabase.sqlite";
  std::mt19937 random(std::random_device{}());
  std::set<std::string> reported;
  for (int round = 0; round < 50; ++round) {
    Child child = startChild(file);
    ASSERT_GT(child.pid, 0);
    std::string partial;
    const auto wanted = std::uniform_int_distribution<std::size_t>(1, 12)(random);
    for (auto& line : readReports(child.reports, wanted, partial))
      reported.insert(line);
    // The random number of reports and this pause of up to 1500 microseconds move the kill to
    // different points of a save.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // Lines the child wrote before it died were committed first.
    for (auto& line : readReports(child.reports, SIZE_MAX, partial))
      reported.insert(line);
    ::close(child.reports);
    // A child that failed or finished would have exited by itself, and the round would then show
    // nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself with "
                                     << status << " after " << reported.size() << " reports";

    auto coordinator = openStore(file);
    ASSERT_NE(coordinator, nullptr) << "round " << round;
    auto context = cd::Context::make(coordinator);
    const auto all = qv::recording::orLogged(qv::recording::fetchEverything(context));
    std::set<std::string> stored;
    for (const auto& record : all)
      stored.insert(*record->value("messageID").as<std::string>());
    for (const auto& id : reported)
      ASSERT_TRUE(stored.count(id) == 1) << "round " << round << ": " << id << " was lost";
    // The integrity check uses a connection of its own, apart from the context that did the fetch.
    auto db = coordinator->sqliteStore()->connect();
    ASSERT_TRUE(db);
    auto check = db->queryText("PRAGMA integrity_check");
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->value_or(""), "ok") << "round " << round;
  }
  // Each of the 50 rounds waits for at least one report, so a smaller total means that some child
  // reported nothing.
  EXPECT_GE(reported.size(), 50u);
}

}  // namespace

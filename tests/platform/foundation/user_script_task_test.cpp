// User-script tasks and the process launcher: argument vectors reach the program untouched, the
// output is drained, failures carry the exit status, and scripts that cannot run make no task.

#include "platform/foundation/user_script_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

// GoogleTest builds a new fixture for each test, and with it a new `folder`. Within one test,
// `script` rewrites the same task.sh and args.bin only grows, so two recorded runs in one test
// would show up in `recorded` as one list.
class UserScriptTaskTest : public ::testing::Test {
 protected:
  // A script that records its arguments (NUL-ended) in args.bin, writes `outputBytes` bytes, and
  // exits with `status`.
  std::filesystem::path script(int status = 0, int outputBytes = 0, bool executable = true) {
    const auto path = folder.path() / "task.sh";
    std::ofstream out(path);
    // The quoted "$@" keeps each argument whole, and `>>` is needed because the file is reopened
    // for each one. The arguments are written before the output, and `outputBytes` goes to
    // standard output and again to standard error.
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" << (folder.path() / "args.bin").string()
        << "'; done\n"
        << "head -c " << outputBytes << " /dev/zero\n"
        << "head -c " << outputBytes << " /dev/zero >&2\n"
        << "exit " << status << "\n";
    // Text still in the stream's buffer would be missing from the script, and Linux refuses to
    // execute a file that is open for writing.
    out.close();
    chmod(path.c_str(), executable ? 0700 : 0600);
    return path;
  }

  std::vector<std::string> recorded() const {
    std::ifstream in(folder.path() / "args.bin", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    // An empty argument is two neighbouring NULs and is read as "". The last NUL adds no extra
    // entry, and a file that does not exist yet gives an empty list.
    while (std::getline(in, arg, '\0'))
      args.push_back(arg);
    return args;
  }

  // Runs the task and waits for its completion (on another thread) for up to 20 seconds.
  std::optional<ns::ErrorValue> run(const ns::UserScriptTask& task, std::vector<std::string> args) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<ns::ErrorValue> result;
    task.execute(std::move(args), [&](std::optional<ns::ErrorValue> error) {
      std::lock_guard lock(mutex);
      result = std::move(error);
      finished = true;
      // Notifying under the lock keeps the waiter from returning, and destroying `done`, while
      // notify_all is still running.
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }))
        << "the task did not complete";
    return result;
  }

  qvtest::TempDir folder;
};

TEST_F(UserScriptTaskTest, EveryArgumentArrivesAsOneArgumentWhateverItHolds) {
  const std::vector<std::string> args{"-debug", "Debug information for Q",
                                      "it's \"quoted\"; $(touch pwned) `id` && rm -rf x\nline 2",
                                      "", "a b"};
  auto task = ns::UserScriptTask::make(script());
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(run(**task, args), std::nullopt);
  EXPECT_EQ(recorded(), args);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));
}

TEST_F(UserScriptTaskTest, MuchOutputIsDrainedAndANonZeroExitIsAnErrorWithTheStatus) {
  // 1 << 20 is 1 MiB on each stream, more than a Linux pipe holds by default, so a script writing
  // to an unread pipe would block and never reach its exit.
  auto task = ns::UserScriptTask::make(script(3, 1 << 20));
  ASSERT_TRUE(task) << task.error();
  const auto error = run(**task, {"x"});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, ns::kUserScriptTaskErrorDomain);
  EXPECT_EQ(error->code, 3);
}

// A folder normally has execute bits too, for searching it, so a permission test alone would let
// it through.
TEST_F(UserScriptTaskTest, AMissingOrNotExecutableScriptMakesNoTask) {
  EXPECT_FALSE(ns::UserScriptTask::make(folder.path() / "absent.sh"));
  EXPECT_FALSE(ns::UserScriptTask::make(script(0, 0, false)));
  EXPECT_FALSE(ns::UserScriptTask::make(folder.path())) << "a folder is no script";
}

TEST_F(UserScriptTaskTest, ALaunchedProcessRunsWithoutBeingWaitedFor) {
  const auto path = script(0, 1 << 20);
  ASSERT_TRUE(ns::launchProcess(path, {"only one argument; $(x)"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // There is no completion to wait for here, so the test polls args.bin until the script has
  // written to it.
  while (recorded().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recorded(), std::vector<std::string>{"only one argument; $(x)"});
  EXPECT_FALSE(ns::launchProcess(folder.path() / "absent", {}));
}

}  // namespace

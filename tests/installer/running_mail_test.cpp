// The simulated mail client registered as a running application: found by identifier with its
// process id, asked to quit over its socket, refusing while told to, and its end seen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "installer/system_apps.h"
#include "platform/appkit/running_application.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace installer {
namespace {

// Waits for a real process, up to a generous limit; true once `done` holds.
template <typename Done>
bool waitFor(Done done) {
  // The steady clock keeps the limit right even when the system time is changed during the wait.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look counts a condition that came true during the final sleep. `done` is called many
  // times, so it must bear repeating.
  return done();
}

class ServingMail : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    // Close-on-exec keeps the pipe's own ends out of the client. With a copy of the writing end it
    // would hold its own input open and never see it end.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    input = fds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not inherit close-on-exec, so it remains open as the
    // client's standard input.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    const std::string out = (home.path() / "mailsim.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    // argv points into these strings, so they must stay alive and unchanged until the spawn has
    // returned.
    std::vector<std::string> words{QV_MAILSIM, "--home", home.path().string(), "--serve"};
    std::vector<char*> argv;
    for (auto& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, QV_MAILSIM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    // The spawn returns before the client has registered itself, so without this wait a test might
    // not find it.
    ASSERT_TRUE(waitFor([] { return ui::isApplicationRunning(kMail); }));
  }
  void TearDown() override {
    if (input >= 0) ::close(input);
    // A process already collected by exitStatus() must not be signalled, since its number may
    // belong to another one by then.
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void say(const std::string& line) {
    ASSERT_EQ(::write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  std::string output() const { return qvtest::readWhole(home.path() / "mailsim.out"); }
  // Blocks until the client has ended, and gives -1 when a signal ended it. It is meant to be
  // called once: a process can be collected only one time, and `reaped` takes the result of the
  // latest call.
  int exitStatus() {
    int status = 0;
    reaped = ::waitpid(pid, &status, 0) == pid;
    return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static constexpr const char* kMail = "com.apple.mail";
  qvtest::TempHome home;
  pid_t pid = -1;
  int input = -1;
  bool reaped = false;
};

TEST_F(ServingMail, IsFoundWithItsProcessAndQuitsWhenAsked) {
  auto app = ui::RunningApplication::find(kMail);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->processIdentifier(), pid);
  EXPECT_FALSE(app->hasEnded());
  SystemRunningApps apps;
  EXPECT_TRUE(apps.isRunning(kMail));
  EXPECT_FALSE(apps.isRunning("com.example.other"));
  apps.requestQuit(kMail);
  // The end must be noticed before exitStatus() collects the process, so while its parent has not
  // yet waited for it.
  EXPECT_TRUE(waitFor([&] { return app->hasEnded(); }));
  EXPECT_EQ(exitStatus(), 0);
  EXPECT_FALSE(apps.isRunning(kMail));
}

TEST_F(ServingMail, RefusesWhileToldTo) {
  say("refuse-quit on\n");
  // The client's output shows that it has read the line. Without this wait the quit request could
  // overtake the command and be accepted.
  ASSERT_TRUE(waitFor([&] { return output().find("refuse-quit on") != std::string::npos; }));
  auto app = ui::RunningApplication::find(kMail);
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->requestQuitAndWait());
  EXPECT_FALSE(app->hasEnded());
  say("refuse-quit off\n");
  // "refuse-quit off" may not have been read yet, so the request is repeated until the client
  // accepts it.
  EXPECT_TRUE(waitFor([&] { return app->requestQuitAndWait(); }));
  EXPECT_EQ(exitStatus(), 0);
}

TEST(RunningApplications, NoneRegisteredIsNotRunning) {
  qvtest::TempHome home;
  EXPECT_FALSE(ui::isApplicationRunning("com.apple.mail"));
  // An identifier that looks like a path finds no application.
  EXPECT_FALSE(ui::RunningApplication::find("../etc"));
}

TEST(RunningApplications, ARegistrationFromThisProcessIsFoundAndAnswers) {
  qvtest::TempHome home;
  bool asked = false;
  // The first callback answers whether quitting is allowed, here no. The second must then not be
  // called, so `asked` stays false.
  auto registration = ui::ApplicationRegistration::start(
      "com.example.app", [] { return false; }, [&] { asked = true; });
  ASSERT_TRUE(registration) << registration.error();
  EXPECT_TRUE(ui::isApplicationRunning("com.example.app"));
  auto app = ui::RunningApplication::find("com.example.app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->processIdentifier(), ::getpid());
  EXPECT_FALSE(app->requestQuitAndWait());
  EXPECT_FALSE(asked);
  // A second registration of a live identifier is refused.
  EXPECT_FALSE(ui::ApplicationRegistration::start("com.example.app", {}, {}));
  // Resets the held registration, not the result around it, which ends the registration while the
  // process goes on running.
  registration->reset();
  EXPECT_FALSE(ui::isApplicationRunning("com.example.app"));
}

}  // namespace
}  // namespace installer

#include "update_helper/sigterm_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a child and gives how it ended: its exit code, or 128 + the signal.
int inChild(void (*body)()) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SigtermGuard, OnlyLogsWhileOnAndPutsTheOldActionBack) {
  // On: SIGTERM does not end the process.
  EXPECT_EQ(inChild([] {
              upd::setIgnoreSIGTERM(true);
              ::raise(SIGTERM);
            }),
            0);
  // Off again: the default action is back and ends the process.
  EXPECT_EQ(inChild([] {
              upd::setIgnoreSIGTERM(true);
              upd::setIgnoreSIGTERM(false);
              ::raise(SIGTERM);
              ::_exit(7);
            }),
            128 + SIGTERM);
  // Turning it on twice keeps the first saved action.
  EXPECT_EQ(inChild([] {
              upd::setIgnoreSIGTERM(true);
              upd::setIgnoreSIGTERM(true);
              upd::setIgnoreSIGTERM(false);
              ::raise(SIGTERM);
              ::_exit(7);
            }),
            128 + SIGTERM);
  // SIGINT is not touched.
  EXPECT_EQ(inChild([] {
              upd::setIgnoreSIGTERM(true);
              ::raise(SIGINT);
              ::_exit(7);
            }),
            128 + SIGINT);
}

}  // namespace

/*
 * Swaps the process-wide SIGTERM action for a handler that only reports, and later restores the
 * saved one, with a mutex keeping concurrent switches apart.
 */
#include "update_helper/sigterm_guard.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "platform/foundation/log.h"

namespace upd {

namespace {

std::mutex guardMutex;
bool guardOn = false;
struct sigaction savedAction {};

void terminationHandler(int) {
  // Only async-signal-safe calls here.
  static constexpr char kLine[] = "ignoring SIGTERM 15\n";
  [[maybe_unused]] auto written = ::write(2, kLine, sizeof kLine - 1);
}

}  // namespace

void setIgnoreSIGTERM(bool ignore) {
  std::lock_guard lock(guardMutex);
  ns::log("setIgnoreSIGTERM %@", ignore ? 1 : 0);
  // The flag makes repeated calls harmless: without it a second `true` would save our own handler
  // as the action to restore.
  if (ignore && !guardOn) {
    if (::sigaction(SIGTERM, nullptr, &savedAction) != 0) return;
    guardOn = true;
    // guardOn is set by now, so turning the guard off still takes the restore branch.
    if (savedAction.sa_handler == SIG_IGN) return;  // ignored already
    struct sigaction action {};
    action.sa_handler = terminationHandler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
  } else if (!ignore && guardOn) {
    ::sigaction(SIGTERM, &savedAction, nullptr);
    guardOn = false;
  }
}

}  // namespace upd

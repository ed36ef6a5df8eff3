/*
 * Waits for a process to end, either by running the main run loop up to a limit or by polling with
 * a repeating timer that calls back once.
 */
#include "update_helper/client_wait.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"

namespace upd {

bool waitForClientToQuit(const std::function<bool()>& hasEnded, double limit) {
  if (hasEnded()) return true;
  ns::RunLoop::main().runUntil(hasEnded, limit);
  // Asked again so that the result tells an actual end from a wait that ran out.
  return hasEnded();
}

std::unique_ptr<ClientEndWatch> ClientEndWatch::start(pid_t pid, std::function<bool()> hasEnded,
                                                      std::function<void()> proceed) {
  std::unique_ptr<ClientEndWatch> watch(new ClientEndWatch());
  // These pids are not waited for: `proceed` runs before start returns, and no timer is made.
  if (pid == -1 || pid == 1) {
    *watch->proceeded_ = true;
    proceed();
    return watch;
  }
  watch->timer_ = ns::Timer::scheduled(kFinisherCheckSeconds, true,
                                       [done = watch->proceeded_, hasEnded = std::move(hasEnded),
                                        proceed = std::move(proceed)](ns::Timer& timer) {
                                         // The flag is set before `proceed` runs, so a tick that
                                         // arrives while it is running cannot call it twice.
                                         if (*done || !hasEnded()) return;
                                         *done = true;
                                         timer.invalidate();
                                         proceed();
                                       });
  return watch;
}

// Dropping the watch cancels the wait, so the caller must keep it for as long as the callback is
// wanted.
ClientEndWatch::~ClientEndWatch() {
  if (timer_) timer_->invalidate();
}

}  // namespace upd

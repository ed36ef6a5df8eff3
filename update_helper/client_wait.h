#pragma once

// Waiting for the mail client to end, on the main run loop and the process clock.
//
// After the quit request the helper waits up to 60 seconds for the client's end. The finisher
// then touches nothing until the client's process is gone: it looks every 0.5 seconds and goes on
// at the first look that finds it gone. Process id -1 names no process, and 1 the system's launch
// process (which never ends): with either it goes on at once. The end is seen through a process
// descriptor taken when the process id was learned, never by looking the number up again.

#include <sys/types.h>

#include <functional>
#include <memory>

namespace ns {
class Timer;
}

namespace upd {

inline constexpr double kQuitWaitSeconds = 60.0;
inline constexpr double kFinisherCheckSeconds = 0.5;

// Main thread: runs the main run loop until `hasEnded` holds or `limit` seconds have passed on the
// process clock; true when the client ended in time.
bool waitForClientToQuit(const std::function<bool()>& hasEnded, double limit = kQuitWaitSeconds);

// The finisher's watch of the client's process `pid`. `proceed` runs once on the main thread: at
// once inside start() for -1 and 1, else at the first 0.5-second tick at which `hasEnded` holds.
// Destroying the watch stops it.
class ClientEndWatch {
 public:
  static std::unique_ptr<ClientEndWatch> start(pid_t pid, std::function<bool()> hasEnded,
                                               std::function<void()> proceed);
  ~ClientEndWatch();
  ClientEndWatch(const ClientEndWatch&) = delete;
  ClientEndWatch& operator=(const ClientEndWatch&) = delete;

  bool proceeded() const { return *proceeded_; }

 private:
  ClientEndWatch() = default;
  std::shared_ptr<bool> proceeded_ = std::make_shared<bool>(false);
  std::shared_ptr<ns::Timer> timer_;
};

}  // namespace upd

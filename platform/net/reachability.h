#pragma once

// Reachability of a host: whether the host name resolves and the system has a route to it.
//
// A monitor reports through two callbacks, both run on a serial queue of the monitor's own: the
// reachable one when the host becomes reachable, the unreachable one when it becomes unreachable.
// Nothing is reported before startNotifier(); after stopNotifier() (or once the monitor is gone)
// nothing more runs. Set the callbacks before starting.
//
// forHostName() makes the real monitor (linux_reachability.h); tests use ScriptedReachability.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/queue.h"

namespace net {

class Reachability {
 public:
  using Callback = std::function<void()>;

  // The real monitor of `hostName`.
  static std::shared_ptr<Reachability> forHostName(std::string hostName);

  virtual ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  const std::string& hostName() const { return hostName_; }

  void setReachableCallback(Callback callback);
  void setUnreachableCallback(Callback callback);

  // Starts reporting; false when the monitor cannot run (the reason is logged). A second start
  // while running is a no-op that answers true.
  bool startNotifier();
  void stopNotifier();
  bool isNotifying() const;

 protected:
  explicit Reachability(std::string hostName);

  // Hands a report to the callback queue; dropped unless notifying.
  void report(bool reachable);

  virtual bool start() = 0;
  virtual void stop() = 0;

 private:
  struct Shared;
  const std::string hostName_;
  std::shared_ptr<Shared> shared_;
  ns::Queue queue_;
};

}  // namespace net

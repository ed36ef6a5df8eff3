/*
 * Holds what monitors have in common: the notifying flag, the callbacks and the queue they run on.
 * A subclass calls report(), which queues a task; the task checks the flag again and picks the
 * callback set at that moment. Tasks own the shared state and not the monitor, so they may outlive
 * it.
 */
#include "platform/net/reachability.h"

#include "platform/net/linux_reachability.h"

namespace net {

// State that queued reports share with the monitor, so a report still in the queue when the
// monitor stops (or goes away) finds it stopped and does nothing.
struct Reachability::Shared {
  std::mutex mutex;
  bool notifying = false;
  Callback reachable;
  Callback unreachable;
};

std::shared_ptr<Reachability> Reachability::forHostName(std::string hostName) {
  return std::make_shared<LinuxReachability>(std::move(hostName));
}

Reachability::Reachability(std::string hostName)
    : hostName_(std::move(hostName)),
      shared_(std::make_shared<Shared>()),
      queue_(ns::Queue::serial("net.reachability." + hostName_)) {}

Reachability::~Reachability() {
  std::lock_guard lock(shared_->mutex);
  shared_->notifying = false;
}

void Reachability::setReachableCallback(Callback callback) {
  std::lock_guard lock(shared_->mutex);
  shared_->reachable = std::move(callback);
}

void Reachability::setUnreachableCallback(Callback callback) {
  std::lock_guard lock(shared_->mutex);
  shared_->unreachable = std::move(callback);
}

bool Reachability::startNotifier() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->notifying) return true;
    // Set before start(), whose thread may report at once; report() would drop that first result
    // otherwise.
    shared_->notifying = true;
  }
  if (start()) return true;
  std::lock_guard lock(shared_->mutex);
  shared_->notifying = false;
  return false;
}

void Reachability::stopNotifier() {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->notifying) return;
    shared_->notifying = false;
  }
  // Called without the lock: stop() may join a thread that is waiting for this mutex in report().
  stop();
}

bool Reachability::isNotifying() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->notifying;
}

void Reachability::report(bool reachable) {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->notifying) return;
  }
  queue_.async([shared = shared_, reachable] {
    Callback callback;
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->notifying) return;
      // Copied so that it runs with the mutex free and may itself call stopNotifier() or replace a
      // callback.
      callback = reachable ? shared->reachable : shared->unreachable;
    }
    if (callback) callback();
  });
}

}  // namespace net

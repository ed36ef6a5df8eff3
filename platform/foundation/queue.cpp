/*
 * Runs blocks for the main, global, serial and concurrent queues. Main-queue blocks go to the run
 * loop; the rest wait in their core's deque, from which async blocks go to the thread pool while
 * sync callers get a turn to run the block on their own thread. An item that has started holds its
 * place until finish is called, which then starts what waits behind it. A thread-local stack of
 * running cores lets sync detect a wait for itself and answers which queue is current.
 */
#include "platform/foundation/queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread_pool.h"

namespace ns {
namespace detail {

enum class QueueKind { kMain, kGlobal, kSerial, kConcurrent };

namespace {
// The queues whose blocks the current thread is running, innermost last.
thread_local std::vector<const QueueCore*> tRunning;

class RunningScope {
 public:
  explicit RunningScope(const QueueCore* core) { tRunning.push_back(core); }
  ~RunningScope() { tRunning.pop_back(); }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;
};

bool isRunningOnThisThread(const QueueCore* core) {
  // Searches the whole stack, not just its top: a block of serial queue A that syncs onto B, and
  // from there onto A again, is still on A's thread and would wait for itself.
  return std::find(tRunning.begin(), tRunning.end(), core) != tRunning.end();
}

// A caller of sync waiting for the queue to let its block run.
struct SyncTurn {
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false;

  // Notifies under the lock: the waiter may return and destroy this turn as soon as it sees `go`.
  void give() {
    std::lock_guard lock(mutex);
    go = true;
    cv.notify_one();
  }
  void await() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return go; });
  }
};
}  // namespace

struct QueueCore : std::enable_shared_from_this<QueueCore> {
  struct Item {
    std::function<void()> block;
    bool exclusive = false;
    SyncTurn* turn = nullptr;            // set for sync: the caller runs the block itself
    std::unique_ptr<RealWork> inFlight;  // counts while queued or running
  };

  QueueCore(QueueKind k, std::string l) : kind(k), label(std::move(l)) {}

  const QueueKind kind;
  const std::string label;
  // Guards items, running and exclusiveRunning; startLocked expects it to be held.
  std::mutex mutex;
  std::deque<Item> items;
  int running = 0;
  bool exclusiveRunning = false;

  bool exclusive(bool barrier) const {
    return kind == QueueKind::kSerial || (kind == QueueKind::kConcurrent && barrier);
  }

  void enqueue(Item item) {
    std::lock_guard lock(mutex);
    // Marked before the item is queued, so the run loop sees work in flight and holds virtual time
    // back.
    item.inFlight = std::make_unique<RealWork>();
    items.push_back(std::move(item));
    startLocked();
  }

  // Starts every item at the front that may run now.
  void startLocked() {
    while (!items.empty() && !exclusiveRunning) {
      // Returning here also holds back the items behind a waiting barrier, so later readers cannot
      // overtake it.
      if (items.front().exclusive && running > 0) return;
      Item item = std::move(items.front());
      items.pop_front();
      ++running;
      if (item.exclusive) exclusiveRunning = true;
      if (item.turn != nullptr) {
        item.turn->give();
      } else {
        // Item holds a unique_ptr and cannot be copied; behind a shared_ptr the lambda stays
        // copyable. Holding self keeps the core alive until finish has run, even when the last
        // handle is gone.
        ThreadPool::shared().submit(
            [self = shared_from_this(), shared = std::make_shared<Item>(std::move(item))] {
              {
                RunningScope scope(self.get());
                shared->block();
              }
              // Runs once the scope has closed, so this thread no longer counts as inside the
              // queue when the next item starts.
              self->finish(shared->exclusive);
            });
      }
      if (items.empty() || exclusiveRunning) return;
    }
  }

  // With two readers running and a barrier in front, the first finish leaves running at 1 and the
  // barrier waits; the second brings it to 0 and the barrier starts alone.
  void finish(bool wasExclusive) {
    std::lock_guard lock(mutex);
    --running;
    if (wasExclusive) exclusiveRunning = false;
    startLocked();
  }
};

}  // namespace detail

using detail::QueueCore;
using detail::QueueKind;

namespace {

Status refuse(const std::string& why) {
  logLine(why);
  return Error{why};
}

}  // namespace

Queue Queue::main() {
  // One static core, so handles from separate calls compare equal.
  static const auto core = std::make_shared<QueueCore>(QueueKind::kMain, "com.apple.main-thread");
  return Queue(core);
}

Queue Queue::global() {
  static const auto core =
      std::make_shared<QueueCore>(QueueKind::kGlobal, "com.apple.root.default-qos");
  return Queue(core);
}

Queue Queue::serial(std::string label) {
  return Queue(std::make_shared<QueueCore>(QueueKind::kSerial, std::move(label)));
}

Queue Queue::concurrent(std::string label) {
  return Queue(std::make_shared<QueueCore>(QueueKind::kConcurrent, std::move(label)));
}

void Queue::async(std::function<void()> block) const {
  if (core_->kind == QueueKind::kMain) {
    RunLoop::main().perform([core = core_, block = std::move(block)] {
      detail::RunningScope scope(core.get());
      block();
    });
    return;
  }
  core_->enqueue({std::move(block), core_->exclusive(false), nullptr, nullptr});
}

void Queue::barrierAsync(std::function<void()> block) const {
  if (core_->kind == QueueKind::kMain) return async(std::move(block));
  core_->enqueue({std::move(block), core_->exclusive(true), nullptr, nullptr});
}

Status Queue::sync(std::function<void()> block) const {
  if (core_->kind == QueueKind::kMain) {
    if (RunLoop::isMainThread()) {
      return refuse("sync onto the main queue from the main thread would wait for itself; refused");
    }
    detail::SyncTurn done;
    // Capturing by reference works because await below returns only after the block has run and
    // give was called. The caller waits until the main thread runs its loop.
    RunLoop::main().perform([&] {
      {
        detail::RunningScope scope(core_.get());
        block();
      }
      done.give();
    });
    done.await();
    return {};
  }
  return syncOn(std::move(block), false);
}

Status Queue::barrierSync(std::function<void()> block) const {
  if (core_->kind == QueueKind::kMain) return sync(std::move(block));
  return syncOn(std::move(block), true);
}

Status Queue::syncOn(std::function<void()> block, bool barrier) const {
  const bool exclusive = core_->exclusive(barrier);
  // Checked before queueing: an exclusive item would wait for the very block that is waiting for
  // it.
  if (detail::isRunningOnThisThread(core_.get())) {
    if (exclusive) {
      return refuse("sync onto queue '" + core_->label +
                    "' from inside its own block would wait for itself; refused");
    }
    // A reader inside a concurrent queue (or the global queue): nothing to wait for.
    detail::RunningScope scope(core_.get());
    // Not counted in running; the enclosing block's own count already keeps a barrier from
    // starting.
    block();
    return {};
  }
  detail::SyncTurn turn;
  // The block stays here and the item carries none, as startLocked only signals an item that has a
  // turn.
  core_->enqueue({nullptr, exclusive, &turn, nullptr});
  turn.await();
  {
    detail::RunningScope scope(core_.get());
    block();
  }
  // Gives back the place startLocked took for this turn; without it, later exclusive items would
  // never start.
  core_->finish(exclusive);
  return {};
}

void Queue::after(double delaySeconds, std::function<void()> block) const {
  // The captured handle keeps the queue alive through the delay.
  Clock::shared().callAfter(delaySeconds,
                            [queue = *this, block = std::move(block)] { queue.async(block); });
}

const std::string& Queue::label() const {
  return core_->label;
}

bool Queue::isCurrent() const {
  if (detail::tRunning.empty()) {
    return core_->kind == QueueKind::kMain && RunLoop::isMainThread();
  }
  // Only the innermost queue counts, unlike the check in syncOn: while a block of A runs a sync
  // block of B, B is current and A is not.
  return detail::tRunning.back() == core_.get();
}

std::string Queue::currentLabel() {
  if (!detail::tRunning.empty()) return detail::tRunning.back()->label;
  return RunLoop::isMainThread() ? main().label() : std::string();
}

}  // namespace ns

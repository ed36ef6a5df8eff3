#pragma once

// Dispatch queues.
//
// - Queue::main(): blocks run on the main run loop, in order.
// - Queue::global(): concurrent, on a small pool of threads that grows when all are busy.
// - Queue::serial(label): one block at a time, in the order they were added.
// - Queue::concurrent(label): blocks run side by side, except barrier blocks, which wait for the
//   blocks before them to finish and run alone (sync reads with barrier writes).
//
// sync() runs the block and returns when it has finished; on serial and concurrent queues it runs
// on the calling thread once the queue's turn comes, on the main queue it runs on the main thread.
// A sync that would wait for itself (onto a serial queue from inside its own block, a barrier sync
// from inside the same concurrent queue, onto the main queue from the main thread) does not run:
// it returns an error and writes a log line, instead of deadlocking. A plain sync onto a concurrent
// queue from inside it runs at once.
//
// after(delay, block) adds the block to the queue once `delay` seconds have passed on the process
// clock, so virtual time drives it in tests.
//
// Queue is a cheap handle; copies refer to the same queue, which lives while a handle or a pending
// block refers to it.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/result.h"

namespace ns {

namespace detail {
struct QueueCore;
}

class Queue {
 public:
  static Queue main();
  static Queue global();
  static Queue serial(std::string label);
  static Queue concurrent(std::string label);

  void async(std::function<void()> block) const;
  Status sync(std::function<void()> block) const;
  void after(double delaySeconds, std::function<void()> block) const;

  // On a serial queue these are async and sync; on the global and main queues, plain async/sync.
  void barrierAsync(std::function<void()> block) const;
  Status barrierSync(std::function<void()> block) const;

  const std::string& label() const;
  // True when the calling code runs in a block of this queue (for the main queue: on the main
  // thread outside any other queue's block).
  bool isCurrent() const;
  // The label of the queue whose block the calling code runs in, or "" on a thread of no queue.
  static std::string currentLabel();

  bool operator==(const Queue& other) const { return core_ == other.core_; }

 private:
  explicit Queue(std::shared_ptr<detail::QueueCore> core) : core_(std::move(core)) {}
  Status syncOn(std::function<void()> block, bool barrier) const;
  std::shared_ptr<detail::QueueCore> core_;
};

}  // namespace ns

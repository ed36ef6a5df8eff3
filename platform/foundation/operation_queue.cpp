/*
 * Runs blocks as operations that start once their count of unfinished dependencies is zero. A
 * queue holds an operation and calls enqueue(); start() hands the block to the global queue, and
 * finish() lowers the count of each dependent, starts those that are ready and tells the queue to
 * let go. Each object guards its state with its own mutex, and none of these is held while a block
 * runs.
 */
#include "platform/foundation/operation_queue.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"

namespace ns {

std::shared_ptr<Operation> Operation::make(std::function<void()> block) {
  return std::make_shared<Operation>(std::move(block));
}

bool Operation::dependsOn(const Operation* other) const {
  std::vector<std::shared_ptr<Operation>> dependencies;
  {
    const std::lock_guard lock(mutex_);
    // The copy lets the recursion lock one operation at a time instead of holding a chain of
    // mutexes.
    dependencies = dependencies_;
  }
  return std::any_of(dependencies.begin(), dependencies.end(), [&](const auto& dependency) {
    return dependency.get() == other || dependency->dependsOn(other);
  });
}

bool Operation::addDependency(const std::shared_ptr<Operation>& other) {
  if (!other || other.get() == this || other->dependsOn(this)) {
    logLine("An operation cannot depend on nothing, on itself or on what depends on it");
    return false;
  }
  {
    const std::lock_guard lock(mutex_);
    if (queue_ || finished_) {
      logLine("A dependency was added to an operation already in a queue; refused");
      return false;
    }
    dependencies_.push_back(other);
  }
  const std::lock_guard lock(other->mutex_);
  // Under this same mutex finish() sets finished_ and takes the dependents, so the link and the
  // count are both made before that or not at all. A dependency that has already finished adds
  // nothing to waitingFor_.
  if (!other->finished_) {
    other->dependents_.push_back(weak_from_this());
    const std::lock_guard own(mutex_);
    ++waitingFor_;
  }
  return true;
}

void Operation::waitUntilFinished() const {
  std::unique_lock lock(mutex_);
  finished_cv_.wait(lock, [this] { return finished_; });
}

void Operation::enqueue(std::shared_ptr<OperationQueue> queue) {
  bool ready = false;
  {
    const std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
    // Read under the lock that sets queue_: either the count is zero here, or the last dependency
    // to finish sees queue_ set and starts the operation.
    ready = waitingFor_ == 0;
  }
  if (ready) start();
}

void Operation::start() {
  Queue::global().async([self = shared_from_this()] {
    if (self->block_) self->block_();
    self->finish();
  });
}

void Operation::finish() {
  std::vector<std::weak_ptr<Operation>> dependents;
  std::shared_ptr<OperationQueue> queue;
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    block_ = nullptr;  // what the block holds goes now, not with the last reference
    dependents.swap(dependents_);
    // Moving queue_ out breaks the ownership cycle between the queue and the operation it holds.
    queue = std::move(queue_);
  }
  finished_cv_.notify_all();
  for (const auto& weak : dependents) {
    const auto dependent = weak.lock();
    if (!dependent) continue;
    bool ready = false;
    {
      const std::lock_guard lock(dependent->mutex_);
      ready = --dependent->waitingFor_ == 0 && dependent->queue_ != nullptr;
    }
    if (ready) dependent->start();
  }
  if (queue) queue->operationFinished(this);
}

std::shared_ptr<OperationQueue> OperationQueue::make(std::string label) {
  return std::make_shared<OperationQueue>(std::move(label));
}

bool OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (!operation) return false;
  {
    const std::lock_guard lock(operation->mutex_);
    if (operation->queue_ || operation->finished_) {
      logLine("An operation was added to a queue a second time; refused");
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    // Held before enqueue(), which may start the block at once: were it to finish first,
    // operationFinished() would find nothing to remove, and the late entry would keep
    // waitUntilAllOperationsAreFinished() blocked.
    held_.push_back(operation);
  }
  operation->enqueue(shared_from_this());
  return true;
}

void OperationQueue::addOperation(std::function<void()> block) {
  addOperation(Operation::make(std::move(block)));
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
  for (const auto& operation : operations)
    addOperation(operation);
  if (!waitUntilFinished) return;
  for (const auto& operation : operations) {
    // An operation refused above because it is already in a queue is still waited for.
    if (operation) operation->waitUntilFinished();
  }
}

void OperationQueue::waitUntilAllOperationsAreFinished() const {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return held_.empty(); });
}

void OperationQueue::operationFinished(const Operation* operation) {
  std::shared_ptr<Operation> released;  // goes after the lock is let go
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(held_.begin(), held_.end(),
                                    [&](const auto& held) { return held.get() == operation; });
    if (found != held_.end()) {
      released = std::move(*found);
      held_.erase(found);
    }
  }
  idle_.notify_all();
}

}  // namespace ns

#pragma once

// Operation queues: blocks of work that may depend on one another. A queue runs its operations side
// by side on the global queue's threads; an operation starts only once every operation it depends
// on has finished (whichever queue ran them), so a final step can wait for a group of others
// without blocking a thread.
//
// A queue keeps every operation added to it until the operation has finished. Dependencies are set
// before an operation is added to a queue; later ones are refused with a log line. An operation is
// added to one queue once.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ns {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  static std::shared_ptr<Operation> make(std::function<void()> block);

  // Makes this operation wait for `other` to finish. False when this one is already in a queue,
  // when `other` is null or this one, or when `other` depends on this one.
  bool addDependency(const std::shared_ptr<Operation>& other);
  // Blocks until the operation has finished. Not to be called from the operation's own block.
  void waitUntilFinished() const;

  explicit Operation(std::function<void()> block) : block_(std::move(block)) {}

 private:
  friend class OperationQueue;
  bool dependsOn(const Operation* other) const;  // directly or through its dependencies
  void enqueue(std::shared_ptr<OperationQueue> queue);
  void start();
  void finish();

  std::function<void()> block_;
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_cv_;
  std::vector<std::shared_ptr<Operation>> dependencies_;
  std::vector<std::weak_ptr<Operation>> dependents_;
  std::size_t waitingFor_ = 0;
  std::shared_ptr<OperationQueue> queue_;
  bool finished_ = false;
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  static std::shared_ptr<OperationQueue> make(std::string label);

  // Adds the operation; it starts when its dependencies have finished. False (with a log line) for
  // an operation already in a queue.
  bool addOperation(const std::shared_ptr<Operation>& operation);
  // Adds each of them, then, when asked, waits until all of them have finished.
  void addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                     bool waitUntilFinished);
  // Adds an operation running the block.
  void addOperation(std::function<void()> block);

  void waitUntilAllOperationsAreFinished() const;

  const std::string& label() const noexcept { return label_; }

  explicit OperationQueue(std::string label) : label_(std::move(label)) {}

 private:
  friend class Operation;
  void operationFinished(const Operation* operation);

  std::string label_;
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  // The queue keeps its operations until they finish: a caller need not hold on to them.
  std::vector<std::shared_ptr<Operation>> held_;
};

}  // namespace ns

/*
 * These tests run small closures through ns::OperationQueue and check concurrency, dependency
 * order, refused calls and ownership. Closures write to locals captured by reference, so each test
 * waits for its queued work before those locals go out of scope. Where order matters, operations
 * are linked with addDependency before they enter a queue, since a later call is refused. Short
 * sleeps and repeated rounds vary the timing, while the assertions rest on waits and dependencies.
 */
#include "platform/foundation/operation_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"

namespace {

using namespace std::chrono_literals;

// Counts arrivals; wait() returns once `expected` have arrived or after the limit.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}
  // Returns true when the count is reached within the limit and false on a timeout. The predicate
  // is checked before sleeping, so the last to arrive passes straight through. The count never
  // goes down, so an object serves for one meeting.
  bool arriveAndWait(std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    return cv_.wait_for(lock, limit, [this] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
  const int expected_;
};

TEST(OperationQueue, RunsItsOperationsSideBySide) {
  auto queue = ns::OperationQueue::make("test.concurrent");
  // Each operation waits for all the others: this only finishes when they run at the same time.
  constexpr int kCount = 4;
  Rendezvous all(kCount);
  std::atomic<int> met{0};
  std::vector<std::shared_ptr<ns::Operation>> operations;
  for (int i = 0; i < kCount; ++i) {
    // If only three of the four ran together, they would wait out the limit and not raise `met`,
    // so the test fails instead of hanging.
    operations.push_back(ns::Operation::make([&] {
      if (all.arriveAndWait()) ++met;
    }));
  }
  queue->addOperations(operations, true);
  EXPECT_EQ(met, kCount);
}

TEST(OperationQueue, AFinalOperationRunsAfterEveryOneItDependsOn) {
  for (int round = 0; round < 50; ++round) {
    auto queue = ns::OperationQueue::make("test.final");
    std::atomic<int> finished{0};
    // No count can be -1, so a final operation that never ran is told apart from one that ran too
    // early.
    int seenByFinal = -1;
    std::vector<std::shared_ptr<ns::Operation>> work;
    for (int i = 0; i < 8; ++i) {
      work.push_back(ns::Operation::make([&, i] {
        // Operations 0, 3 and 6 sleep, so the order of finishing differs from the order of adding.
        if (i % 3 == 0) std::this_thread::sleep_for(1ms);
        ++finished;
      }));
    }
    auto final = ns::Operation::make([&] { seenByFinal = finished.load(); });
    for (const auto& operation : work)
      ASSERT_TRUE(final->addDependency(operation));
    // The final one goes in first: it must still wait.
    queue->addOperation(final);
    for (const auto& operation : work)
      queue->addOperation(operation);
    // Waiting for the final one alone is enough, as it depends on the other eight. It also makes
    // the plain int ready to read.
    final->waitUntilFinished();
    EXPECT_EQ(seenByFinal, 8) << "round " << round;
  }
}

TEST(OperationQueue, DependenciesReachAcrossQueuesAndPastFinishedOperations) {
  auto first = ns::OperationQueue::make("test.first");
  auto second = ns::OperationQueue::make("test.second");
  std::vector<int> order;
  std::mutex lock;
  auto record = [&](int step) {
    const std::lock_guard guard(lock);
    order.push_back(step);
  };
  auto done = ns::Operation::make([&] { record(1); });
  first->addOperation(done);
  // Makes sure `done` has finished before it is named as a dependency below.
  first->waitUntilAllOperationsAreFinished();

  auto gate = ns::Operation::make([&] {
    std::this_thread::sleep_for(5ms);
    record(2);
  });
  auto after = ns::Operation::make([&] { record(3); });
  ASSERT_TRUE(after->addDependency(done));  // already finished: no wait
  ASSERT_TRUE(after->addDependency(gate));
  // Queued before `gate` is in any queue, so it has to wait for an operation that arrives later
  // and on the other queue.
  second->addOperation(after);
  first->addOperation(gate);
  second->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(OperationQueue, MisuseIsRefusedAndLogged) {
  auto queue = ns::OperationQueue::make("test.misuse");
  ns::LogCapture log;
  auto a = ns::Operation::make([] {});
  auto b = ns::Operation::make([] {});
  EXPECT_FALSE(a->addDependency(a));
  EXPECT_FALSE(a->addDependency(nullptr));
  ASSERT_TRUE(a->addDependency(b));
  EXPECT_FALSE(b->addDependency(a)) << "a cycle would never run";
  // Waits for both, and `b` has to run before `a` although it is listed second. The next call
  // therefore offers an operation that has already finished.
  queue->addOperations({a, b}, true);
  EXPECT_FALSE(queue->addOperation(a)) << "an operation runs once";
  auto late = ns::Operation::make([] {});
  auto blocker = ns::Operation::make([] { std::this_thread::sleep_for(2ms); });
  queue->addOperation(late);
  // Refused whether or not `late` has run yet, because it has entered a queue. `blocker` itself is
  // never queued, so its sleep never happens.
  EXPECT_FALSE(late->addDependency(blocker));
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(log.contains("added to a queue a second time"));
  EXPECT_TRUE(log.contains("already in a queue"));
}

}  // namespace

namespace {

// The caller lets go of its operations as soon as they are added: the queue keeps them.
TEST(OperationQueue, KeepsItsOperationsUntilTheyFinish) {
  for (int round = 0; round < 50; ++round) {
    auto queue = ns::OperationQueue::make("test.kept");
    std::atomic<int> done{0};
    std::atomic<bool> finalRan{false};
    {
      auto final = ns::Operation::make([&] { finalRan = done == 2; });
      std::vector<std::shared_ptr<ns::Operation>> operations;
      for (int i = 0; i < 2; ++i) {
        auto operation = ns::Operation::make([&, i] {
          // The second operation sleeps 3 ms, so it is likely to be unfinished when the block ends
          // and the test's own references go.
          std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
          ++done;
        });
        // Must come before the move below, which leaves `operation` null.
        ASSERT_TRUE(final->addDependency(operation));
        operations.push_back(std::move(operation));
      }
      operations.push_back(std::move(final));
      queue->addOperations(operations, false);
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(finalRan) << "round " << round;
  }
}

}  // namespace

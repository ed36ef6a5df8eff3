/*
 * Drives serial, concurrent, global and main queues and checks ordering, exclusion, delays and the
 * refusal of syncs that would wait on themselves. Blocks write into locals captured by reference,
 * so a test first drains the queue, through a sync, a `Signal` or a run of the loop, and then
 * reads those locals. Blocks sent to the main queue run while the test thread runs `loop`, so a
 * thread waiting on the main queue can be joined only after that run. Delays follow the fixture's
 * clock, which `loop.runFor` moves on, while `Signal` waits in real time.
 */
#include "platform/foundation/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

using namespace std::chrono_literals;

// A one-time signal between threads that never waits forever.
class Signal {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  // Returns true once the signal is set and false if the limit passes first. The predicate is
  // tested before sleeping, so a `set()` that came earlier is not missed, and it also filters out
  // spurious wakeups.
  bool wait(std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

using Queues = qvtest::MainThreadTest;

TEST_F(Queues, SerialRunsBlocksOneAtATimeInOrderAndSyncWaitsForThem) {
  auto queue = ns::Queue::serial("test.serial");
  std::vector<int> order;  // touched only by the queue's blocks
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      const int now = ++inside;
      // The compare and the store are two separate steps. That is enough here because a serial
      // queue lets no other block in between them.
      if (now > mostInside) mostInside = now;
      order.push_back(i);
      --inside;
    });
  }
  std::size_t seen = 0;
  // The sync block queues up behind the 200 async ones, so it sees the full list. Once it returns,
  // the test thread can read `order` without a lock.
  ASSERT_TRUE(queue.sync([&] { seen = order.size(); }).ok());
  EXPECT_EQ(seen, 200u);
  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i)
    expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(mostInside.load(), 1);
}

TEST_F(Queues, SyncOntoItselfIsRefusedWithAnErrorInsteadOfDeadlocking) {
  ns::LogCapture log;
  auto queue = ns::Queue::serial("test.self");
  bool innerRan = false;
  ns::Status inner;
  // The outer sync succeeds although the inner one is refused: the refusal comes back as the inner
  // status, and the inner block is dropped rather than run later.
  ASSERT_TRUE(queue.sync([&] { inner = queue.sync([&] { innerRan = true; }); }).ok());
  EXPECT_FALSE(inner.ok());
  EXPECT_NE(inner.error().find("test.self"), std::string::npos);
  EXPECT_FALSE(innerRan);
  EXPECT_TRUE(log.contains("test.self"));

  // Self-sync from an async block is caught too, and the queue keeps working afterwards.
  Signal done;
  ns::Status fromAsync;
  queue.async([&] {
    fromAsync = queue.barrierSync([] {});
    done.set();
  });
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(fromAsync.ok());
  bool later = false;
  EXPECT_TRUE(queue.sync([&] { later = true; }).ok());
  EXPECT_TRUE(later);
}

TEST_F(Queues, MainQueueSyncRefusedOnMainThreadAndRunsOnMainFromElsewhere) {
  ns::LogCapture log;
  EXPECT_FALSE(ns::Queue::main().sync([] {}).ok());

  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    ns::Status status = ns::Queue::main().sync(
        [&] { ranOnMain = ns::RunLoop::isMainThread() && ns::Queue::main().isCurrent(); });
    workerDone = status.ok();
  });
  // The loop has to run before the join. The worker sits in a sync until the main thread takes its
  // block, so joining first would leave both threads waiting for each other.
  EXPECT_TRUE(loop.runUntil([&] { return workerDone.load(); }, 5));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST_F(Queues, AfterRunsOnTheQueueWhenTheClockReachesTheDelay) {
  auto queue = ns::Queue::serial("test.after");
  std::mutex mutex;
  std::vector<std::string> order;
  // Called on the queue and on the main thread, hence the mutex. The time is cut to whole seconds,
  // so a block at 1.0 records "early@1 on queue".
  auto record = [&](std::string what) {
    std::lock_guard lock(mutex);
    order.push_back(what + "@" + std::to_string(static_cast<int>(elapsed())) +
                    (queue.isCurrent() ? " on queue" : " elsewhere"));
  };
  queue.after(3, [&] { record("late"); });
  queue.after(1, [&] { record("early"); });
  ns::Queue::main().after(2, [&] { record("main"); });
  loop.runFor(0.5);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());
  }
  loop.runFor(2.5);
  // The loop has now reached 0.5 + 2.5 = 3 seconds. The empty sync waits for blocks already handed
  // to the serial queue, so their records are complete before the test goes on.
  ASSERT_TRUE(queue.sync([] {}).ok());
  loop.runFor(1);
  ASSERT_TRUE(queue.sync([] {}).ok());
  std::lock_guard lock(mutex);
  EXPECT_EQ(order,
            (std::vector<std::string>{"early@1 on queue", "main@2 elsewhere", "late@3 on queue"}));
}

TEST_F(Queues, BarrierWaitsForEarlierReadersAndHoldsLaterOnes) {
  auto queue = ns::Queue::concurrent("test.rw");
  std::mutex mutex;
  std::vector<std::string> events;
  auto note = [&](std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  };
  Signal releaseFirst, firstStarted, secondStarted;
  queue.async([&] {
    note("r1 start");
    firstStarted.set();
    // The first reader cannot pass this point until the second has started, which requires both to
    // be running at once. It then stays inside until `releaseFirst`, keeping the barrier waiting.
    secondStarted.wait();  // readers overlap
    releaseFirst.wait();
    note("r1 end");
  });
  queue.async([&] {
    note("r2 start");
    secondStarted.set();
  });
  ASSERT_TRUE(firstStarted.wait());
  ASSERT_TRUE(secondStarted.wait());
  queue.barrierAsync([&] { note("write"); });
  Signal thirdDone;
  queue.async([&] {
    note("r3");
    thirdDone.set();
  });
  std::this_thread::sleep_for(20ms);  // give a wrong queue the chance to run the barrier early
  {
    std::lock_guard lock(mutex);
    // Two events are the two reader starts. Neither the barrier nor the reader queued after it may
    // have run while the first reader is still inside.
    EXPECT_EQ(events.size(), 2u);
  }
  releaseFirst.set();
  ASSERT_TRUE(thirdDone.wait());
  int value = 0;
  // The barrier sets 1 and the following sync adds 1. The result is 2 only if both ran, in that
  // order, before their calls returned.
  ASSERT_TRUE(queue.barrierSync([&] { value = 1; }).ok());
  ASSERT_TRUE(queue.sync([&] { value += 1; }).ok());
  EXPECT_EQ(value, 2);
  std::lock_guard lock(mutex);
  ASSERT_EQ(events.size(), 5u);
  // The first two entries are not compared, since the two readers may start in either order. From
  // index 2 on, the barrier fixes the order.
  EXPECT_EQ(events[2], "r1 end");
  EXPECT_EQ(events[3], "write");
  EXPECT_EQ(events[4], "r3");
}

TEST_F(Queues, ConcurrentQueueReadsFromInsideRunButBarrierSyncIsRefused) {
  ns::LogCapture log;
  auto queue = ns::Queue::concurrent("test.nested");
  bool nestedRead = false;
  ns::Status barrier;
  ASSERT_TRUE(queue
                  .sync([&] {
                    EXPECT_TRUE(queue.sync([&] { nestedRead = true; }).ok());
                    // A nested read can share the queue with the block around it, but a barrier
                    // would have to wait for that same block to end, so it must be refused.
                    barrier = queue.barrierSync([] {});
                  })
                  .ok());
  EXPECT_TRUE(nestedRead);
  EXPECT_FALSE(barrier.ok());
}

TEST_F(Queues, GlobalQueueRunsBlocksSideBySide) {
  Signal a, b;
  std::atomic<int> met{0};
  ns::Queue::global().async([&] {
    a.set();
    // Each block announces itself and waits for the other. Run one after the other, the first
    // would time out and only the second would count, leaving `met` at 1 instead of 2.
    if (b.wait()) ++met;
  });
  ns::Queue::global().async([&] {
    b.set();
    if (a.wait()) ++met;
  });
  EXPECT_TRUE(loop.runUntil([&] { return met == 2; }, 5));
}

TEST_F(Queues, LabelsAndCurrentQueue) {
  auto queue = ns::Queue::serial("com.example.worker");
  EXPECT_EQ(ns::Queue::currentLabel(), ns::Queue::main().label());
  EXPECT_TRUE(ns::Queue::main().isCurrent());
  EXPECT_FALSE(queue.isCurrent());
  std::string inside;
  // Starts as true so that the later false can only come from the block having run.
  bool mainCurrentInside = true;
  ASSERT_TRUE(queue
                  .sync([&] {
                    inside = ns::Queue::currentLabel();
                    mainCurrentInside = ns::Queue::main().isCurrent();
                  })
                  .ok());
  EXPECT_EQ(inside, "com.example.worker");
  EXPECT_FALSE(mainCurrentInside);
  std::string onPlainThread = "unset";
  std::thread([&] { onPlainThread = ns::Queue::currentLabel(); }).join();
  EXPECT_EQ(onPlainThread, "");
}

}  // namespace

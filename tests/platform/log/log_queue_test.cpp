/*
 * Drives LogQueue with small recording loggers to pin down order, flushing and threads. A call to
 * `log` with true queues the line and goes on, while one with false returns only after the line
 * and all those before it have been handled and flushed. Loggers are called on the queue's own
 * thread, so what they record is shared with the test thread and needs a lock or an atomic. Other
 * tests cover level masks, adding a logger late, destroying the queue, and logging from inside a
 * logger.
 */
#include "platform/log/log_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/log/test_support.h"

namespace plog {
namespace {

using testing::CaptureLogger;
using testing::messageWithText;

TEST(LogQueue, SynchronousLinesWaitTheirTurnBehindQueuedOnes) {
  LogQueue queue;
  auto logger = std::make_shared<CaptureLogger>();
  queue.addLogger(logger, 0x7fffffff);
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    auto text = std::to_string(i);
    // Every tenth line, 9, 19 and so on up to 199, is synchronous and has up to nine queued lines
    // in front of it.
    bool synchronous = i % 10 == 9;
    queue.log(messageWithText(text), !synchronous);
    expected.push_back(text);
    if (synchronous) {
      // Returned only once this line, and so every line before it, was handled.
      ASSERT_EQ(logger->lines(), expected) << "after synchronous line " << i;
    }
  }
  queue.flush();
  EXPECT_EQ(logger->lines(), expected);
}

// Counts what it was given and what it was asked to flush.
class FlushRecorder : public Logger {
 public:
  void logMessage(const LogMessage&) override {
    std::lock_guard lock(mutex_);
    ++received_;
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    // Copying the count records how many messages this flush covered; those arriving later need
    // another flush.
    flushed_ = received_;
    changed_.notify_all();
  }
  // True once a flush has covered `count` messages, within `patience`.
  bool waitUntilFlushed(int count, std::chrono::seconds patience) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a flush that has already happened is not missed.
    return changed_.wait_for(lock, patience, [&] { return flushed_ >= count; });
  }
  int flushed() {
    std::lock_guard lock(mutex_);
    return flushed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int received_ = 0;
  int flushed_ = 0;
};

TEST(LogQueue, QueuedLinesAreFlushedWithoutAnyoneWaiting) {
  LogQueue queue;
  auto logger = std::make_shared<FlushRecorder>();
  queue.addLogger(logger, 0x7fffffff);
  for (int i = 0; i < 3; ++i)
    queue.log(messageWithText("line"), true);
  // Nobody flushes or waits: the queue flushes its loggers by itself once the lines stop coming.
  EXPECT_TRUE(logger->waitUntilFlushed(3, std::chrono::seconds(30)));
}

TEST(LogQueue, ASynchronousLineIsFlushedBeforeItsCallReturns) {
  LogQueue queue;
  auto logger = std::make_shared<FlushRecorder>();
  queue.addLogger(logger, 0x7fffffff);
  for (int i = 0; i < 50; ++i)
    queue.log(messageWithText("queued"), true);
  queue.log(messageWithText("error"), false);
  // 50 queued lines and the synchronous one make 51. The test reads the count without waiting, so
  // the flush must be over when `log` returns.
  EXPECT_EQ(logger->flushed(), 51);
}

TEST(LogQueue, KeepsEachThreadsOrderAndLosesNothingUnderLoad) {
  LogQueue queue;
  auto logger = std::make_shared<CaptureLogger>();
  queue.addLogger(logger, 0x7fffffff);
  constexpr int kThreads = 6;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        queue.log(messageWithText(std::to_string(t) + ":" + std::to_string(i)), i % 50 != 0);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  queue.flush();
  auto lines = logger->lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  // `next` holds the number expected from each thread. Threads may interleave freely, but a lost,
  // repeated or swapped line within one of them fails the comparison.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    auto colon = line.find(':');
    int thread = std::stoi(line.substr(0, colon));
    ASSERT_EQ(std::stoi(line.substr(colon + 1)), next[thread]) << line;
    ++next[thread];
  }
}

TEST(LogQueue, EachLoggerSeesOnlyFlagsInItsLevelMask) {
  LogQueue queue;
  auto errors = std::make_shared<CaptureLogger>();
  auto everything = std::make_shared<CaptureLogger>();
  // One shared bit is enough: flag 9 contains bit 1 and reaches `errors`, while flag 4 does not.
  queue.addLogger(errors, 1);
  queue.addLogger(everything, 0x7fffffff);
  queue.log(messageWithText("error", 1), true);
  queue.log(messageWithText("info", 4), true);
  queue.log(messageWithText("debug and error", 9), true);
  queue.flush();
  EXPECT_EQ(errors->lines(), (std::vector<std::string>{"error", "debug and error"}));
  EXPECT_EQ(everything->lines().size(), 3u);
}

TEST(LogQueue, LoggerReceivesOnlyLinesQueuedAfterItWasAdded) {
  LogQueue queue;
  auto logger = std::make_shared<CaptureLogger>();
  // This line may still be waiting when the logger is added, so adding has to take effect in queue
  // order and not at once.
  queue.log(messageWithText("before"), true);
  queue.addLogger(logger, 0x7fffffff);
  queue.log(messageWithText("after"), true);
  queue.flush();
  EXPECT_EQ(logger->lines(), (std::vector<std::string>{"after"}));
}

TEST(LogQueue, HandlesEverythingOnItsOwnThread) {
  LogQueue queue;
  auto logger = std::make_shared<CaptureLogger>();
  queue.addLogger(logger, 0x7fffffff);
  queue.log(messageWithText("async"), true);
  queue.log(messageWithText("sync"), false);
  // No flush is needed, because the synchronous line returned only after both lines were handled.
  auto threads = logger->threads();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(LogQueue, TearingDownHandlesWhatWasStillQueued) {
  auto logger = std::make_shared<CaptureLogger>();
  {
    LogQueue queue;
    queue.addLogger(logger, 0x7fffffff);
    // Nothing flushes here, so the queue's destructor has to work through the lines that are left.
    // The logger is made outside the block so that it can be read afterwards.
    for (int i = 0; i < 5000; ++i)
      queue.log(messageWithText(std::to_string(i)), true);
  }
  auto lines = logger->lines();
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_EQ(lines.back(), "4999");
}

// A logger that logs synchronously from inside the queue must not wait on itself.
class EchoLogger : public CaptureLogger {
 public:
  void didAdd(LogQueue& queue) override { queue_ = &queue; }
  void logMessage(const LogMessage& message) override {
    // "ping" is recorded before "pong" is logged, which gives the order the test expects.
    CaptureLogger::logMessage(message);
    // This runs on the queue's thread, where waiting for the new line would mean waiting for
    // itself. Answering only "ping" keeps "pong" from setting off another reply.
    if (message.text == "ping") queue_->log(messageWithText("pong"), false);
  }

 private:
  LogQueue* queue_ = nullptr;
};

TEST(LogQueue, SynchronousLineFromTheQueueItselfDoesNotDeadlock) {
  LogQueue queue;
  auto logger = std::make_shared<EchoLogger>();
  queue.addLogger(logger, 0x7fffffff);
  queue.log(messageWithText("ping"), false);
  // "pong" may be handled after the call that logged "ping" has returned, so the test flushes
  // before it reads the lines.
  queue.flush();
  EXPECT_EQ(logger->lines(), (std::vector<std::string>{"ping", "pong"}));
}

class CountingFlushLogger : public CaptureLogger {
 public:
  void flush() override { flushes.fetch_add(1); }
  std::atomic<int> flushes{0};
};

TEST(LogQueue, FlushesLoggersBeforeASynchronousCallerGoesOn) {
  LogQueue queue;
  auto logger = std::make_shared<CountingFlushLogger>();
  queue.addLogger(logger, 0x7fffffff);
  queue.log(messageWithText("error", 1), false);
  // At least one, because the queue may also flush by itself once it is idle.
  EXPECT_GE(logger->flushes.load(), 1);
}

}  // namespace
}  // namespace plog

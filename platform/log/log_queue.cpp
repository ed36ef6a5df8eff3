#include "platform/log/log_queue.h"

#include <chrono>
#include <exception>
#include <utility>

#include "platform/foundation/clock.h"
#include "platform/log/system_log.h"

namespace plog {
namespace {

constexpr std::size_t kKeptCapacity = 4096;  // queued items whose room is kept between batches
// How long the queue gathers further lines after the last one before its loggers write.
constexpr std::chrono::microseconds kGathering{200};

}  // namespace

LogQueue::LogQueue() {
  // Loggers schedule calls on the clock until they go; making the clock first lets it outlive
  // the queue at exit.
  (void)ns::Clock::shared();
  thread_ = std::thread([this] { run(); });
  threadId_ = thread_.get_id();
}

LogQueue::~LogQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  loggers_.clear();
}

LogQueue& LogQueue::shared() {
  static LogQueue queue;
  return queue;
}

void LogQueue::addLogger(std::shared_ptr<Logger> logger, std::uint32_t levelMask) {
  async([this, logger = std::move(logger), levelMask]() mutable {
    logger->didAdd(*this);
    loggers_.push_back(Entry{std::move(logger), levelMask});
  });
}

void LogQueue::log(LogMessage message, bool asynchronous) {
  auto sequence = enqueue(Item{std::move(message), {}, true});
  if (!asynchronous && !onQueueThread()) waitFor(sequence);
}

void LogQueue::async(std::function<void()> work) {
  enqueue(Item{{}, std::move(work), false});
}

void LogQueue::flush() {
  if (onQueueThread()) return;
  waitFor(enqueue(Item{}));
}

std::uint64_t LogQueue::enqueue(Item item) {
  bool wakeThread = false;
  std::uint64_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    items_.push_back(std::move(item));
    sequence = ++queuedCount_;
    wakeThread = idle_;
    idle_ = false;
  }
  if (wakeThread) wake_.notify_one();
  return sequence;
}

void LogQueue::waitFor(std::uint64_t sequence) {
  if (sequence == 0) return;
  std::unique_lock lock(mutex_);
  ++waiters_;
  // The queue may be gathering lines before it writes them; a waiter has it write at once.
  wake_.notify_one();
  handled_.wait(lock, [&] { return flushedCount_ >= sequence; });
  --waiters_;
}

void LogQueue::run() {
  std::vector<Item> batch;
  std::uint64_t handled = 0;  // handled, perhaps not yet flushed
  std::unique_lock lock(mutex_);
  for (;;) {
    if (items_.empty()) {
      if (flushedCount_ < handled) {
        // More lines usually follow the last ones: they are gathered a little while before the
        // loggers write, and callers queue them meanwhile without waking this thread.
        if (!stopping_ && waiters_ == 0) {
          wake_.wait_for(lock, kGathering,
                         [&] { return !items_.empty() || stopping_ || waiters_ != 0; });
          if (!items_.empty()) continue;
        }
        lock.unlock();
        flushLoggers();
        lock.lock();
        flushedCount_ = handled;
        handled_.notify_all();
        continue;
      }
      if (stopping_) break;
      idle_ = true;
      wake_.wait(lock, [&] { return !items_.empty() || stopping_; });
      idle_ = false;
      continue;
    }
    batch.swap(items_);
    auto last = queuedCount_;
    lock.unlock();
    for (auto& item : batch)
      handle(item);
    batch.clear();
    // A burst leaves a large buffer behind; it is let go once the burst is over.
    if (batch.capacity() > kKeptCapacity) std::vector<Item>().swap(batch);
    lock.lock();
    handled = last;
    if (waiters_ != 0) {
      lock.unlock();
      flushLoggers();
      lock.lock();
      flushedCount_ = handled;
      handled_.notify_all();
    }
  }
}

void LogQueue::flushLoggers() {
  for (auto& entry : loggers_)
    entry.logger->flush();
}

void LogQueue::handle(Item& item) {
  try {
    if (item.work) {
      item.work();
    } else if (item.isMessage) {
      for (auto& entry : loggers_) {
        if ((item.message.flag & entry.levelMask) != 0) entry.logger->logMessage(item.message);
      }
    }
  } catch (const std::exception& error) {
    systemLog(std::string("Logging queue: ") + error.what());
  } catch (...) {
    systemLog("Logging queue: unknown failure");
  }
}

}  // namespace plog

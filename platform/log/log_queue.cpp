#include "platform/log/log_queue.h"

#include <exception>
#include <utility>

#include "platform/foundation/clock.h"
#include "platform/log/system_log.h"

namespace plog {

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
  auto sequence = enqueue(Item{std::move(message), {}});
  if (!asynchronous && !onQueueThread()) waitFor(sequence);
}

void LogQueue::async(std::function<void()> work) {
  enqueue(Item{std::nullopt, std::move(work)});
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
  handled_.wait(lock, [&] { return handledCount_ >= sequence; });
}

void LogQueue::run() {
  std::deque<Item> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (items_.empty()) {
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
    for (auto& entry : loggers_)
      entry.logger->flush();
    batch.clear();
    lock.lock();
    handledCount_ = last;
    handled_.notify_all();
  }
}

void LogQueue::handle(Item& item) {
  try {
    if (item.work) {
      item.work();
    } else if (item.message) {
      for (auto& entry : loggers_) {
        if ((item.message->flag & entry.levelMask) != 0) entry.logger->logMessage(*item.message);
      }
    }
  } catch (const std::exception& error) {
    systemLog(std::string("Logging queue: ") + error.what());
  } catch (...) {
    systemLog("Logging queue: unknown failure");
  }
}

}  // namespace plog

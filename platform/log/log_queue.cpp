#include "platform/log/log_queue.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "platform/foundation/clock.h"
#include "platform/log/system_log.h"

namespace plog {
namespace {

constexpr std::size_t kKeptCapacity = 4096;      // slots kept between batches
constexpr std::size_t kKeptTextCapacity = 1024;  // bytes of text a slot keeps room for
// How long the queue gathers further lines after the last one before its loggers write.
constexpr std::chrono::microseconds kGathering{100};
constexpr std::size_t kWakeCount = 256;  // lines that end the gathering early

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
  auto sequence = enqueue(&message, nullptr);
  if (!asynchronous && !onQueueThread()) waitFor(sequence);
}

void LogQueue::async(std::function<void()> work) {
  enqueue(nullptr, &work);
}

void LogQueue::flush() {
  if (onQueueThread()) return;
  waitFor(enqueue(nullptr, nullptr));
}

std::uint64_t LogQueue::enqueue(LogMessage* message, std::function<void()>* work) {
  bool wakeThread = false;
  std::uint64_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    if (itemCount_ == items_.size()) items_.emplace_back();
    Item& slot = items_[itemCount_++];
    slot.isMessage = message != nullptr;
    if (message != nullptr) {
      auto& target = slot.message;
      target.text.assign(message->text);
      target.timestamp = message->timestamp;
      target.level = message->level;
      target.flag = message->flag;
      target.context = message->context;
      target.file = message->file;
      target.function = message->function;
      target.line = message->line;
      target.tag = std::move(message->tag);
      target.options = message->options;
    }
    if (work != nullptr) slot.work = std::move(*work);
    sequence = ++queuedCount_;
    // A gathering queue is woken only once enough lines wait, so that they are handled in large
    // runs without a long tail behind the last of them.
    wakeThread = idle_ || (gathering_ && itemCount_ == kWakeCount);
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
    if (itemCount_ == 0) {
      if (flushedCount_ < handled) {
        // More lines usually follow the last ones: they are gathered a little while before the
        // loggers write, and callers queue them meanwhile without waking this thread.
        if (!stopping_ && waiters_ == 0) {
          gathering_ = true;
          wake_.wait_for(lock, kGathering,
                         [&] { return itemCount_ != 0 || stopping_ || waiters_ != 0; });
          gathering_ = false;
          if (itemCount_ != 0) continue;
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
      wake_.wait(lock, [&] { return itemCount_ != 0 || stopping_; });
      idle_ = false;
      continue;
    }
    batch.swap(items_);
    auto count = std::exchange(itemCount_, 0);
    auto last = queuedCount_;
    lock.unlock();
    for (std::size_t i = 0; i < count; ++i) {
      handle(batch[i]);
      // The slot keeps the room of its text for the next message, within reason.
      auto& item = batch[i];
      item.work = nullptr;
      item.message.tag.reset();
      if (item.message.text.capacity() > kKeptTextCapacity) std::string().swap(item.message.text);
    }
    // A burst leaves many slots behind; they are let go once the burst is over.
    if (batch.size() > kKeptCapacity) std::vector<Item>().swap(batch);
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

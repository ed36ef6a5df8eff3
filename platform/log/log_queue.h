#pragma once

// The serial logging queue. One thread handles, in the order they were queued, every message and
// every piece of queue work; a synchronous message is queued like any other and its caller waits
// until the queue has handled it, so the order of lines in every logger is the order of the calls.
// After a run of messages the queue gathers further ones for a tenth of a millisecond (or until
// 256 wait) before its loggers flush, so that a stream of lines is written in large pieces and
// callers seldom have to wake the queue's thread; a caller that waits has the loggers flush at
// once.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/log/log_message.h"
#include "platform/log/logger.h"

namespace plog {

class LogQueue {
 public:
  LogQueue();
  // Handles everything still queued, then stops the thread and lets go of the loggers.
  ~LogQueue();

  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // The process's queue. It is torn down at normal exit, after handling what was queued.
  static LogQueue& shared();

  // Queued: every message queued after this call reaches the logger when its flag shares a bit
  // with `levelMask`.
  void addLogger(std::shared_ptr<Logger> logger, std::uint32_t levelMask);

  // Asynchronous messages return at once; a synchronous one returns once every logger has
  // handled and flushed it. Called on the queue's own thread, a message is always asynchronous.
  void log(LogMessage message, bool asynchronous);

  // Runs `work` on the queue in turn with the messages. Dropped once the queue is stopping.
  void async(std::function<void()> work);

  // Waits until everything queued before the call has been handled and flushed.
  void flush();

 private:
  // A message, a piece of work, or (neither) a flush mark.
  struct Item {
    LogMessage message;
    std::function<void()> work;
    bool isMessage = false;
  };
  struct Entry {
    std::shared_ptr<Logger> logger;
    std::uint32_t levelMask;
  };

  // Queues `item` and returns its sequence number (0 when the queue is stopping).
  // Queues a message (copied into a slot whose text keeps its room from earlier use, so that
  // steady logging allocates nothing that another thread frees), a piece of work, or (neither) a
  // flush mark.
  std::uint64_t enqueue(LogMessage* message, std::function<void()>* work);
  void waitFor(std::uint64_t sequence);
  void run();
  void handle(Item& item);
  void flushLoggers();
  bool onQueueThread() const { return std::this_thread::get_id() == threadId_; }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable handled_;
  // Slots [0, itemCount_) are filled by callers; the queue thread swaps the vector with its own
  // handled batch, whose slots are then filled again.
  std::vector<Item> items_;
  std::size_t itemCount_ = 0;
  std::uint64_t queuedCount_ = 0;
  std::uint64_t flushedCount_ = 0;  // handled and flushed
  int waiters_ = 0;                 // callers waiting for a sequence
  bool idle_ = false;
  bool gathering_ = false;
  bool stopping_ = false;

  std::vector<Entry> loggers_;  // queue thread only
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace plog

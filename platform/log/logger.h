#pragma once

// A destination for log messages. The logging queue calls every operation but the formatter
// accessors on its own thread, one at a time.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/log/formatter.h"
#include "platform/log/log_message.h"

namespace plog {

class LogQueue;

class Logger {
 public:
  virtual ~Logger() = default;

  // Called once, on the queue, when the queue takes the logger in.
  virtual void didAdd(LogQueue& queue) { (void)queue; }

  virtual void logMessage(const LogMessage& message) = 0;

  // Called once the queue has handled a run of messages and no more came for a little while, or
  // a caller waits for them, so buffered lines reach their destination.
  virtual void flush() {}

  // Any thread.
  std::shared_ptr<const Formatter> formatter() const;
  void setFormatter(std::shared_ptr<const Formatter> formatter);

 protected:
  // The formatter's line, or the message text when there is no formatter.
  std::optional<std::string> lineFor(const LogMessage& message) const;
  // The same line appended to `out`; false (nothing appended) when the formatter gives none.
  bool appendLine(const LogMessage& message, std::string& out) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Formatter> formatter_;
};

}  // namespace plog

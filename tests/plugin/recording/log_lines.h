#pragma once

// The lines the plug-in's logging library writes, kept in memory for a test to read: a logger of
// the process's logging queue that takes every error, warning and informational line.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"
#include "platform/log/log_queue.h"

namespace qvtest {

class LogLines {
 public:
  static LogLines& shared() {
    static LogLines* const lines = [] {
      auto* made = new LogLines;
      plog::LogQueue::shared().addLogger(made->logger_, 0xffffffff);
      return made;
    }();
    return *lines;
  }

  void clear() {
    qvl::flushLogs();
    const std::lock_guard lock(logger_->lock);
    logger_->lines.clear();
  }

  // The lines so far that contain `part`.
  std::vector<std::string> with(std::string_view part) {
    qvl::flushLogs();
    const std::lock_guard lock(logger_->lock);
    std::vector<std::string> found;
    for (const auto& line : logger_->lines)
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }

  std::vector<std::string> all() { return with(""); }

 private:
  struct Keeper final : plog::Logger {
    void logMessage(const plog::LogMessage& message) override {
      const std::lock_guard guard(lock);
      lines.push_back(message.text);
    }
    std::mutex lock;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Keeper> logger_ = std::make_shared<Keeper>();
};

}  // namespace qvtest

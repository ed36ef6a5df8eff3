#pragma once

// The rolling file logger: writes each line to the current file of its log-file manager, and
// rolls that file when it reaches 1048576 bytes or 86400 seconds of age. The age timer runs on the
// platform clock and hands the roll to the logging queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/log/log_file_manager.h"
#include "platform/log/logger.h"

namespace plog {

class RollingFileLogger : public Logger, public std::enable_shared_from_this<RollingFileLogger> {
 public:
  static constexpr std::uint64_t kMaximumFileSize = 1048576;
  static constexpr double kRollingFrequency = 86400;
  // Lines are gathered and written together; never more than this many bytes wait.
  static constexpr std::size_t kWriteThreshold = 65536;

  explicit RollingFileLogger(std::shared_ptr<LogFileManager> manager);
  ~RollingFileLogger() override;

  const LogFileManager& logFileManager() const { return *manager_; }

  void didAdd(LogQueue& queue) override;
  void logMessage(const LogMessage& message) override;
  void flush() override;

  // Closes the current file and marks it rolled; the next line starts a new file. Queue only.
  void rollLogFile();

 private:
  class File;
  // Where the age timer hands its roll; cleared when the logger goes.
  struct TimerTarget {
    std::mutex mutex;
    LogQueue* queue = nullptr;
    std::weak_ptr<RollingFileLogger> logger;
  };

  bool ensureFile();
  bool openFile(const std::filesystem::path& path, std::uint64_t size, double creationDate);
  void writeBuffer();
  void scheduleAgeTimer(double creationDate);
  void cancelAgeTimer();

  std::shared_ptr<LogFileManager> manager_;
  std::shared_ptr<TimerTarget> timerTarget_ = std::make_shared<TimerTarget>();
  std::unique_ptr<File> file_;
  bool tookFirstFile_ = false;
  std::string buffer_;
  std::uint64_t length_ = 0;
  std::optional<ns::Clock::Token> ageTimer_;
  std::uint64_t fileGeneration_ = 0;
};

}  // namespace plog

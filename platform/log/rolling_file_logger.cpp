/*
 * Collects finished lines in a buffer and appends them to the current log file in larger pieces:
 * when the buffer fills, on flush, before a roll and on destruction. The file is picked or made
 * when the first line needs it, and is closed and marked rolled once it is too large or too old. A
 * clock timer watches the age but only queues the roll, so that it takes its turn with the
 * messages.
 */
#include "platform/log/rolling_file_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/log/log_queue.h"
#include "platform/log/system_log.h"

namespace plog {

// An open log file, closed with the object.
class RollingFileLogger::File {
 public:
  File(std::filesystem::path path, int descriptor)
      : path_(std::move(path)), descriptor_(descriptor) {}
  ~File() { ::close(descriptor_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes all of `bytes`; the error number when the system refuses.
  int writeAll(std::string_view bytes) const {
    // write may take only part of the bytes, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated.
    while (!bytes.empty()) {
      auto written = ::write(descriptor_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
  }

 private:
  std::filesystem::path path_;
  int descriptor_;
};

RollingFileLogger::RollingFileLogger(std::shared_ptr<LogFileManager> manager)
    : manager_(std::move(manager)) {}

RollingFileLogger::~RollingFileLogger() {
  {
    // A timer callback uses the queue under this mutex. Clearing the pointer first means that a
    // callback still to come does nothing, even if it fires before the cancel below.
    std::lock_guard lock(timerTarget_->mutex);
    timerTarget_->queue = nullptr;
  }
  cancelAgeTimer();
  writeBuffer();
}

void RollingFileLogger::didAdd(LogQueue& queue) {
  std::lock_guard lock(timerTarget_->mutex);
  timerTarget_->queue = &queue;
  timerTarget_->logger = weak_from_this();
}

void RollingFileLogger::logMessage(const LogMessage& message) {
  // The line is written straight into the buffer of lines not yet written.
  auto start = buffer_.size();
  if (!appendLine(message, buffer_)) return;
  // Without a file the line is dropped, and the buffer goes back to what it held before.
  if (!ensureFile()) {
    buffer_.resize(start);
    return;
  }
  // The size check covers an empty line, where back() would find the newline of the line before
  // it.
  if (buffer_.size() == start || buffer_.back() != '\n') buffer_ += '\n';
  // Buffered bytes count as well, so the size limit is noticed before they are written.
  length_ += buffer_.size() - start;
  if (length_ >= kMaximumFileSize) {
    rollLogFile();
  } else if (buffer_.size() >= kWriteThreshold) {
    writeBuffer();
  }
}

void RollingFileLogger::flush() {
  writeBuffer();
}

void RollingFileLogger::writeBuffer() {
  if (buffer_.empty() || !file_) return;
  if (int error = file_->writeAll(buffer_); error != 0) {
    reportLogFailure("Could not write to the log file " + file_->path().string() + ": " +
                     std::generic_category().message(error));
  }
  buffer_.clear();
}

void RollingFileLogger::rollLogFile() {
  if (!file_) return;
  // The buffered lines belong to this file, and writeBuffer needs it open, so they go out before
  // it is closed.
  writeBuffer();
  cancelAgeTimer();
  auto path = file_->path();
  file_.reset();
  manager_->markRolled(path);
}

bool RollingFileLogger::ensureFile() {
  if (file_) return true;
  // Only the first call looks for a file to resume; an unrolled newest file that cannot be resumed
  // is marked rolled before a new one is made.
  if (!tookFirstFile_) {
    tookFirstFile_ = true;
    auto files = manager_->sortedLogFiles();
    if (!files.empty()) {
      const auto& newest = files.front();
      auto age = ns::Clock::shared().now() - newest.creationDate;
      if (!newest.rolled && newest.size < kMaximumFileSize && age < kRollingFrequency) {
        if (openFile(newest.path, newest.size, newest.creationDate)) return true;
      }
      if (!newest.rolled) manager_->markRolled(newest.path);
    }
  }
  auto path = manager_->createNewLogFile();
  if (!path) return false;
  return openFile(*path, 0, manager_->creationDate(*path));
}

bool RollingFileLogger::openFile(const std::filesystem::path& path, std::uint64_t size,
                                 double creationDate) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (descriptor < 0) {
    reportLogFailure("Could not open the log file " + path.string() + ": " +
                     std::generic_category().message(errno));
    return false;
  }
  file_ = std::make_unique<File>(path, descriptor);
  length_ = size;
  scheduleAgeTimer(creationDate);
  return true;
}

void RollingFileLogger::scheduleAgeTimer(double creationDate) {
  cancelAgeTimer();
  // A roll already handed to the queue when the file changes must leave the next file alone.
  auto generation = ++fileGeneration_;
  // Counted from the creation date, so a resumed file does not get a fresh full period.
  auto deadline = creationDate + kRollingFrequency;
  ageTimer_ = ns::Clock::shared().callAt(deadline, [target = timerTarget_, generation] {
    std::lock_guard lock(target->mutex);
    if (target->queue == nullptr) return;
    target->queue->async([logger = target->logger, generation] {
      auto self = logger.lock();
      if (self && self->fileGeneration_ == generation) self->rollLogFile();
    });
  });
}

void RollingFileLogger::cancelAgeTimer() {
  if (ageTimer_) ns::Clock::shared().cancel(*ageTimer_);
  ageTimer_.reset();
}

}  // namespace plog

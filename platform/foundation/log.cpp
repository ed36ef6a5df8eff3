/*
 * Sends each line to the installed sink, or to standard error with the time and process id when
 * there is none. One reader-writer lock guards the sink: logging shares it, replacing the sink
 * takes it alone.
 */
#include "platform/foundation/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <shared_mutex>
#include <utility>

namespace ns {
namespace {

std::shared_mutex& sinkMutex() {
  static std::shared_mutex mutex;
  return mutex;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

void writeToStandardError(std::string_view line) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s.%03d [%d] %.*s\n", stamp, static_cast<int>(millis),
               static_cast<int>(::getpid()), static_cast<int>(line.size()), line.data());
}

}  // namespace

void logLine(std::string_view line) {
  // Held while the sink runs, so a sink can be called from several threads at once and must not
  // call setLogSink(), which would wait on this lock.
  std::shared_lock lock(sinkMutex());
  if (currentSink()) {
    currentSink()(line);
  } else {
    writeToStandardError(line);
  }
}

LogSink setLogSink(LogSink sink) {
  std::unique_lock lock(sinkMutex());
  return std::exchange(currentSink(), std::move(sink));
}

LogCapture::LogCapture() {
  previous_ = setLogSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

// Replacing the sink waits for lines in progress, so none reaches this object after it is gone.
// Nested captures must end in reverse order, since each puts back the sink it found.
LogCapture::~LogCapture() {
  setLogSink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ns

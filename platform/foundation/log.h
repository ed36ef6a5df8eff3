#pragma once

// The system log: one line per call, written to standard error unless a test captures it.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/format.h"

namespace ns {

// Writes one line to the system log as it is (no formatting).
void logLine(std::string_view line);

// Formats (see format.h) and writes one line. A format that does not fit its arguments writes the
// error and the format instead, so the mistake shows in the log.
template <typename... Args>
void log(std::string_view fmt, const Args&... args) {
  auto text = format(fmt, args...);
  if (text) {
    logLine(*text);
  } else {
    logLine("format error: " + text.error() + " in \"" + std::string(fmt) + "\"");
  }
}

// Replaces where log lines go; an empty sink restores standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view line)>;
LogSink setLogSink(LogSink sink);

// Collects every log line written while it lives, instead of sending them to standard error.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when some captured line contains `text`.
  bool contains(std::string_view text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace ns

#pragma once

// Turns one log message into one line of text. Runs on the logging queue.

#include <optional>
#include <string>

#include "platform/log/log_message.h"

namespace plog {

class Formatter {
 public:
  virtual ~Formatter() = default;

  // The line for `message`, or nothing when the logger should skip it.
  virtual std::optional<std::string> formatLogMessage(const LogMessage& message) const = 0;

  // The same line appended to `out`, for loggers that gather lines; false, with `out` as it was,
  // when the logger should skip the message. Formatters that can write in place override it.
  virtual bool appendLogMessage(const LogMessage& message, std::string& out) const {
    auto line = formatLogMessage(message);
    if (!line) return false;
    out += *line;
    return true;
  }
};

}  // namespace plog

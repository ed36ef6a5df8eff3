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
};

}  // namespace plog

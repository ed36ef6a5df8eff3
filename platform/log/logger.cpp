/*
 * Guards the formatter with a mutex so that it can be replaced from any thread while messages are
 * being turned into lines.
 */
#include "platform/log/logger.h"

#include <utility>

namespace plog {

std::shared_ptr<const Formatter> Logger::formatter() const {
  std::lock_guard lock(mutex_);
  return formatter_;
}

void Logger::setFormatter(std::shared_ptr<const Formatter> formatter) {
  std::lock_guard lock(mutex_);
  formatter_ = std::move(formatter);
}

std::optional<std::string> Logger::lineFor(const LogMessage& message) const {
  // Holding this copy keeps the formatter alive, and the lock free, while it formats, even if
  // setFormatter replaces it meanwhile.
  auto current = formatter();
  if (!current) return message.text;
  return current->formatLogMessage(message);
}

bool Logger::appendLine(const LogMessage& message, std::string& out) const {
  auto current = formatter();
  if (!current) {
    out += message.text;
    return true;
  }
  return current->appendLogMessage(message, out);
}

}  // namespace plog

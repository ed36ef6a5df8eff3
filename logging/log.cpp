/*
 * Turns the details of one log call into a message for the shared log queue, and lets callers wait
 * for that queue to empty.
 */
#include "logging/log.h"

#include <utility>

#include "platform/foundation/clock.h"
#include "platform/log/log_queue.h"

namespace qvl {

void logText(bool asynchronous, std::uint32_t level, std::uint32_t flag, std::uint32_t context,
             const char* file, const char* function, std::uint32_t line, std::string text,
             std::any tag) {
  plog::LogMessage message;
  message.text = std::move(text);
  // Stamped at the call, so a line written later still shows when it was logged.
  message.timestamp = ns::Clock::shared().now();
  message.level = level;
  message.flag = flag;
  message.context = context;
  // Building a std::string from a null pointer is undefined, so null becomes empty text.
  message.file = file != nullptr ? file : "";
  message.function = function != nullptr ? function : "";
  message.line = line;
  message.tag = std::move(tag);
  message.options = 0;
  plog::LogQueue::shared().log(std::move(message), asynchronous);
}

void flushLogs() {
  plog::LogQueue::shared().flush();
}

}  // namespace qvl

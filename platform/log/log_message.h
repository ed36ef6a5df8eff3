#pragma once

// One queued log message, as loggers and formatters read it.

#include <any>
#include <cstdint>
#include <string>

namespace plog {

struct LogMessage {
  std::string text;
  double timestamp = 0;  // seconds since 1970 on the platform clock
  std::uint32_t level = 0;
  std::uint32_t flag = 0;
  std::uint32_t context = 0;
  // Both must have static storage duration (as __FILE__ and __func__ have): the message outlives
  // the call that made it.
  const char* file = "";
  const char* function = "";
  std::uint32_t line = 0;
  std::any tag;
  std::uint32_t options = 0;
};

}  // namespace plog

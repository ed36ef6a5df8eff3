/*
 * Passes finished lines to the platform's log as they are, without applying format conversions.
 */
#include "plugin/core/system_log.h"

#include "platform/foundation/log.h"

namespace qv::core {

void writeSystemLog(std::string_view line) {
  ns::logLine(line);
}

void reportInconsistency(std::string_view description) {
  ns::logLine(description);
}

}  // namespace qv::core

#pragma once

// The hook engine's and the class resolution's own lines go to the system log.

#include <string_view>

namespace qv::core {

void writeSystemLog(std::string_view line);

// A broken assumption of the plug-in's own making (a defective table, a misused hook). Reported in
// the system log; nothing is thrown and the caller goes on.
void reportInconsistency(std::string_view description);

}  // namespace qv::core

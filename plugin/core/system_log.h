#pragma once

// The hook engine's and the class resolution's own lines go to the system log, formatted with the
// platform's conversions ("%@" and the printf ones).

#include <string_view>

#include "platform/foundation/log.h"

namespace qv::core {

// A broken assumption of the plug-in's own making (a defective table, a misused hook). Reported in
// the system log; nothing is thrown and the caller goes on.
template <typename... Args>
void reportInconsistency(std::string_view format, const Args&... args) {
  ns::log(format, args...);
}

}  // namespace qv::core

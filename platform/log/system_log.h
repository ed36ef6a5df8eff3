#pragma once

// The system log, where the logging framework reports its own troubles. Programs write to syslog
// and standard error; tests put a sink of their own in place to read the reports.

#include <functional>
#include <string_view>

namespace plog {

using SystemLogSink = std::function<void(std::string_view)>;

void systemLog(std::string_view text);

// Replaces the sink (an empty one restores the default) and returns the previous one.
SystemLogSink setSystemLogSink(SystemLogSink sink);

// Reports a failure to write the log (folder, file or write) to the system log, at most ten times
// per process; the tenth report says that no more will follow. The logging goes on.
void reportLogFailure(std::string_view text);

}  // namespace plog

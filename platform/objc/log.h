#pragma once

// Where the runtime writes its own lines (refused sends, unrecognised selectors, refused copies).
// The default sink writes each line to stderr; tests install their own to see what was refused.

#include <functional>
#include <string_view>

namespace objc {

using LogSink = std::function<void(std::string_view line)>;

// Installs `sink` for every later line and returns the previous one. An empty sink restores the
// default. The sink may be called from any thread, one line at a time.
LogSink setLogSink(LogSink sink);

// Writes one line through the current sink.
void log(std::string_view line);

}  // namespace objc

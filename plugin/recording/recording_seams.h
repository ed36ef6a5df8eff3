#pragma once

// Steps of message recording whose features are not part of the plug-in yet: each says so in one
// line of the system log and does nothing else.

#include <string_view>

namespace qv::recording {

void recordingStepNotBuilt(std::string_view step);

}  // namespace qv::recording

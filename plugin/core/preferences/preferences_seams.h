#pragma once

// Steps of the preferences page whose features (the local message store, the message sync) are
// not part of the plug-in yet. Each says so in one line of the system log, once per process and
// step, and does nothing else.

#include <string_view>

namespace qv::core {

void preferencesStepNotBuilt(std::string_view step);

}  // namespace qv::core

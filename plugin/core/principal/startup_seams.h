#pragma once

// Steps of the start-up whose features are not part of the plug-in yet. Each says so in one line
// of the system log and does nothing else, so the start-up keeps its order and shape while the
// features arrive one by one.

#include <string_view>

namespace qv::core {

void startupStepNotBuilt(std::string_view step);

}  // namespace qv::core

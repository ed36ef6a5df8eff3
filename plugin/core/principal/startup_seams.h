#pragma once

// Steps of the start-up whose features are not part of the plug-in yet. Each says so in one line
// of the system log and does nothing else, so the start-up keeps its order and shape while the
// features arrive one by one.

#include <string_view>

namespace qv::core {

void startupStepNotBuilt(std::string_view step);

// Each step of the start-up names itself here as it begins, so that the order the steps ran in
// can be seen. Nothing happens unless an observer is set.
using StartupStepObserver = void (*)(std::string_view step);
void setStartupStepObserver(StartupStepObserver observer);
void startupStepBegins(std::string_view step);

}  // namespace qv::core

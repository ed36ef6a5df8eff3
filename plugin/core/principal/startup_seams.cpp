/*
 * Reports start-up steps, either as a log line for a step that is skipped or to one process-wide
 * observer.
 */
#include "plugin/core/principal/startup_seams.h"

#include <atomic>
#include <string>

#include "platform/foundation/log.h"

namespace qv::core {

void startupStepNotBuilt(std::string_view step) {
  ns::logLine("Quorvella start-up skips " + std::string(step) + ": not part of this build yet");
}

namespace {
std::atomic<StartupStepObserver> observer{nullptr};
}  // namespace

void setStartupStepObserver(StartupStepObserver next) {
  observer = next;
}

void startupStepBegins(std::string_view step) {
  // One read serves both test and call, so a concurrent reset to null cannot come between them.
  if (const StartupStepObserver current = observer) current(step);
}

}  // namespace qv::core

#include "plugin/core/principal/startup_seams.h"

#include <string>

#include "platform/foundation/log.h"

namespace qv::core {

void startupStepNotBuilt(std::string_view step) {
  ns::logLine("Quorvella start-up skips " + std::string(step) + ": not part of this build yet");
}

}  // namespace qv::core

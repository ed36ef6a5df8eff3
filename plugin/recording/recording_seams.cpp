/*
 * Builds one line from the step's name and logs it, keeping no state.
 */
#include "plugin/recording/recording_seams.h"

#include <string>

#include "platform/foundation/log.h"

namespace qv::recording {

void recordingStepNotBuilt(std::string_view step) {
  ns::logLine("Quorvella recording skips " + std::string(step) + ": not part of this build yet");
}

}  // namespace qv::recording

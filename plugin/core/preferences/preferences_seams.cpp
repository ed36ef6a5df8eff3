/*
 * Logs a skipped step the first time its text is given; a locked set remembers the texts, and the
 * lock is released before logging.
 */
#include "plugin/core/preferences/preferences_seams.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/log.h"

namespace qv::core {

void preferencesStepNotBuilt(std::string_view step) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> said;
  {
    std::lock_guard lock(mutex);
    if (!said.emplace(step).second) return;
  }
  ns::logLine("The preferences page skips " + std::string(step) + ": not part of this build yet");
}

}  // namespace qv::core

/*
 * Remembers each step name in a mutex-guarded set, so a repeat returns before logging; the log
 * call runs outside the lock.
 */
#include "plugin/crm/crm_seams.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/log.h"

namespace qv::crm {

void crmStepNotBuilt(std::string_view step) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> said;
  {
    std::lock_guard lock(mutex);
    if (!said.emplace(step).second) return;
  }
  ns::logLine("The CRM client skips " + std::string(step) + ": not part of this build yet");
}

}  // namespace qv::crm

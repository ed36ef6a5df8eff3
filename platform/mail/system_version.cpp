/*
 * Consults the environment on each call, so a changed override takes effect at the next.
 */
#include "platform/mail/system_version.h"

#include <cstdlib>

namespace mail {

std::string systemVersionFilePath() {
  const char* chosen = std::getenv(kSystemVersionFileVariable);
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return kSystemVersionFileDefault;
}

}  // namespace mail

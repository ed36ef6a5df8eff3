/*
 * Builds the Caches path from HOME on each call, giving nullopt when HOME is missing or empty.
 */
#include "platform/foundation/search_paths.h"

#include <cstdlib>
#include <string>

namespace ns {

std::optional<std::filesystem::path> userCachesFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / "Library" / "Caches";
}

}  // namespace ns

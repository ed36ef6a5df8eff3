/*
 * Splits a provider's name at its first underscore: "A_B_C" gives target "A" and prefix "B_C_".
 */
#include "plugin/core/provider_name.h"

namespace qv::core {

std::optional<ProviderName> splitProviderName(std::string_view name) {
  const auto underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  return ProviderName{std::string(name.substr(0, underscore)),
                      std::string(name.substr(underscore + 1)) + "_"};
}

}  // namespace qv::core

#pragma once

// A provider's name is its target's name, "_" and a suffix ("MessageViewer_MRP").

#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

struct ProviderName {
  std::string target;  // the text before the first "_"
  std::string prefix;  // the text after it, followed by "_"
  friend bool operator==(const ProviderName&, const ProviderName&) = default;
};

// Nothing when the name has no "_".
std::optional<ProviderName> splitProviderName(std::string_view name);

}  // namespace qv::core

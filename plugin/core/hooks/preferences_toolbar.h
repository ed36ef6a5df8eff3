#pragma once

// Where the plug-in's toolbar item goes in a preferences panel built before the page was added:
// walking the titles in order, the first index whose title is not matched by the toolbar item at
// the same index (or lies past the last item) and that is the page's name; the item goes there, or
// at the end when that index lies past it. Nothing when the toolbar has as many items as there are
// titles, or when no such index exists.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qv::core {

inline std::optional<long> toolbarInsertionIndex(const std::vector<std::string>& titles,
                                                 const std::vector<std::string>& items,
                                                 const std::string& name) {
  if (items.size() >= titles.size()) return std::nullopt;
  for (std::size_t index = 0; index < titles.size(); ++index) {
    const bool matched = index < items.size() && items[index] == titles[index];
    if (matched || titles[index] != name) continue;
    return static_cast<long>(std::min(index, items.size()));
  }
  return std::nullopt;
}

}  // namespace qv::core

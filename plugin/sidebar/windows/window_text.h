#pragma once

// The texts of the sidebar's windows: the plug-in's string table, the key itself where the table
// has no entry.

#include <string>
#include <string_view>

#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::sidebar {

inline std::string windowText(std::string_view key) {
  return core::localizedOrKey(key);
}

}  // namespace qv::sidebar

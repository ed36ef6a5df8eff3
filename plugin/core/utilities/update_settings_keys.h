#pragma once

// The update framework's keys in the plug-in's settings domain. The plug-in writes them and the
// update helper reads the same file, so both take the names from here.

#include <string_view>

namespace qv::core::update_keys {

inline constexpr std::string_view kEnableAutomaticChecks = "SUEnableAutomaticChecks";
inline constexpr std::string_view kHasLaunchedBefore = "SUHasLaunchedBefore";
inline constexpr std::string_view kSendProfileInfo = "SUSendProfileInfo";
inline constexpr std::string_view kEnableBetaUpdates = "SUEnableBetaUpdates";

}  // namespace qv::core::update_keys

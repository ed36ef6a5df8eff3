#pragma once

// The host whose reachability tells whether the CRM service can be reached: the CRM vendor's
// public web host unless the settings domain names another under ReachabilityHostName.

#include <string>
#include <string_view>

#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {

inline constexpr std::string_view kDefaultReachabilityHostName = "www.infusionsoft.com";

// The stored host name when it is a host name; anything else is logged and the default is used.
std::string reachabilityHostName(const SettingsDomain& domain);

}  // namespace qv::core

/*
 * Chooses the host name to watch: an absent setting quietly gives the default, while a stored
 * value that is not text or fails the host name check gives the default and a log line naming the
 * key.
 */
#include "plugin/core/utilities/reachability_host.h"

#include "platform/foundation/log.h"
#include "platform/net/linux_reachability.h"

namespace qv::core {

std::string reachabilityHostName(const SettingsDomain& domain) {
  const auto stored = domain.objectForKey(keys::kReachabilityHostName);
  if (!stored) return std::string(kDefaultReachabilityHostName);
  const std::string* text = stored->as<std::string>();
  if (text != nullptr && net::isValidHostName(*text)) return *text;
  ns::logLine("settings: " + std::string(keys::kReachabilityHostName) +
              " does not hold a host name; using " + std::string(kDefaultReachabilityHostName));
  return std::string(kDefaultReachabilityHostName);
}

}  // namespace qv::core

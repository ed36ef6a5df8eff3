/*
 * Supplies the CRM service's settings, taking a process-wide override first and the bundle's
 * property list otherwise. The resource is read afresh on each call without an override, so a
 * failure is not remembered. A result is either a complete configuration or an error naming what
 * stopped the reading.
 */
#include "plugin/crm/service_configuration.h"

#include <mutex>

#include "platform/foundation/plist.h"
#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::crm {
namespace {

std::mutex& overrideMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold overrideMutex() while they use the reference, since it gives direct access to the
// shared value.
std::optional<ServiceConfiguration>& overridden() {
  static std::optional<ServiceConfiguration> configuration;
  return configuration;
}

// A host name, optionally with ":port": nothing that could end the authority part of an address.
bool isHostName(std::string_view text) {
  // "maps:8080" passes because a colon is allowed; "maps/x", "user@maps" and an empty text are
  // refused.
  return !text.empty() && text.find_first_of("/?#@\\ \t\r\n") == std::string_view::npos;
}

}  // namespace

ns::Result<ServiceConfiguration> serviceConfiguration() {
  {
    std::lock_guard lock(overrideMutex());
    // Returns a copy made under the lock; the block ends the lock before any file is read.
    if (overridden()) return *overridden();
  }
  const auto bundle = core::MRPUtilities::sharedInstance().bundle();
  if (!bundle) return ns::Error{"no plug-in bundle to read the CRM service from"};
  const auto path = bundle->resourcePath() / kServiceConfigurationResource;
  const auto read = ns::readPlistFile(path);
  const auto* fields = read ? read->as<ns::Dictionary>() : nullptr;
  if (fields == nullptr)
    return ns::Error{"the CRM service resource " + path.string() + " is unreadable"};
  ServiceConfiguration configuration;
  const std::pair<const char*, std::string*> entries[] = {
      {"OAuthClientID", &configuration.clientId},
      {"OAuthClientSecret", &configuration.clientSecret},
      {"SignInHost", &configuration.signInHost},
      {"APIHost", &configuration.apiHost},
      {"AccountDomain", &configuration.accountDomain},
      {"RedirectURL", &configuration.redirectURL}};
  for (const auto& [key, target] : entries) {
    const ns::Value* value = ns::find(*fields, key);
    if (!value || !value->as<std::string>() || value->as<std::string>()->empty())
      return ns::Error{std::string("the CRM service resource lacks ") + key};
    *target = *value->as<std::string>();
  }
  const std::pair<const char*, std::string*> hosts[] = {
      {"MapHost", &configuration.mapHost},
      {"GeoNamesHost", &configuration.geoNamesHost},
      {"AvatarHost", &configuration.avatarHost}};
  for (const auto& [key, target] : hosts) {
    const ns::Value* host = ns::find(*fields, key);
    // An absent optional host keeps its default, while one that is present but malformed fails the
    // whole configuration.
    if (host == nullptr) continue;
    const auto* text = host->as<std::string>();
    if (text == nullptr || !isHostName(*text))
      return ns::Error{std::string("the CRM service resource's ") + key + " is not a host name"};
    *target = *text;
  }
  return configuration;
}

void setServiceConfiguration(std::optional<ServiceConfiguration> configuration) {
  std::lock_guard lock(overrideMutex());
  // Passing nullopt empties the override, so the next call reads the resource again.
  overridden() = std::move(configuration);
}

}  // namespace qv::crm

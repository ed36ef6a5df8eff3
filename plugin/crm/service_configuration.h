#pragma once

// Where the CRM service is and who the plug-in is to it: the OAuth2 client identifier and secret
// the service issued, the sign-in and API hosts (a host may carry a port), the domain under which
// every CRM account has a host of its own, the redirect address, and the host of the web map
// service that a contact's address is looked up on, and the hosts of the postal-code and time-zone
// look-ups (plain HTTP) and of the avatar images (HTTPS). The values come from the plug-in's
// resource "CRMService.plist" (all required but "MapHost", which defaults to kDefaultMapHost, and
// "GeoNamesHost" and "AvatarHost": without them those look-ups are not made); a program or
// test that talks to another service (the stand-in) sets its own before the CRM client is made.
// The secret is never logged.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace qv::crm {

inline constexpr std::string_view kDefaultMapHost = "maps.google.com";

struct ServiceConfiguration {
  std::string clientId;
  std::string clientSecret;
  std::string signInHost;
  std::string apiHost;
  std::string accountDomain;
  std::string redirectURL;
  std::string mapHost = std::string(kDefaultMapHost);
  std::string geoNamesHost = {};  // the postal-code and time-zone look-ups (plain HTTP)
  std::string avatarHost = {};    // the avatar images (HTTPS)

  std::string authorizationURL() const { return "https://" + signInHost + "/app/oauth/authorize"; }
  std::string tokenURL() const { return "https://" + apiHost + "/token"; }
};

inline constexpr const char* kServiceConfigurationResource = "CRMService.plist";

// The values set by setServiceConfiguration, else those of the plug-in's resource; an error when
// the resource is missing or lacks a value.
ns::Result<ServiceConfiguration> serviceConfiguration();
// Replaces the resource's values for this process; nothing goes back to them.
void setServiceConfiguration(std::optional<ServiceConfiguration> configuration);

}  // namespace qv::crm

#include "plugin/crm/disconnect.h"

#include "logging/log.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {

void disconnectAccount(InfusionsoftController& client) {
  if (const auto& oauth = client.oauthController()) oauth->deauthorize();
  core::SettingsDomain domain;
  const auto removed = domain.update([](ns::Dictionary& settings) {
    for (const auto key : {core::keys::kApplicationName, core::keys::kApplicationUserName,
                           core::keys::kInfusionsoftIDForUser, core::keys::kLastSyncTokenReceived,
                           core::keys::kLastMessageSyncToRemoteDate}) {
      if (const auto found = settings.find(key); found != settings.end()) settings.erase(found);
    }
  });
  if (!removed) QVL_LOG_ERROR("Could not remove the account settings: %@", removed.error());
  client.setAllowedToFulfillRequests(false);
  client.setUsername({});
  client.setApiKey({});
  ns::NotificationCenter::defaultCenter().post(
      std::string(kQVLInfusionsoftAuthorizationRemovedNotification));
}

}  // namespace qv::crm

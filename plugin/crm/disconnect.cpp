/*
 * Runs the disconnect as one straight sequence: a failure is collected into the returned status
 * and does not keep the later steps from running.
 */
#include "plugin/crm/disconnect.h"

#include "logging/log.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {

DisconnectStatus disconnectAccount(InfusionsoftController& client,
                                   const std::function<void()>& beforeNotice) {
  ns::Status status;
  if (const auto& oauth = client.oauthController()) status = oauth->deauthorize();
  core::SettingsDomain domain;
  const auto removed = domain.update([](ns::Dictionary& settings) {
    for (const auto key : {core::keys::kApplicationName, core::keys::kApplicationUserName,
                           core::keys::kInfusionsoftIDForUser, core::keys::kLastSyncTokenReceived,
                           core::keys::kLastMessageSyncToRemoteDate}) {
      // A setting that was never stored is skipped, since erasing the end iterator is undefined.
      if (const auto found = settings.find(key); found != settings.end()) settings.erase(found);
    }
  });
  if (!removed) {
    const std::string failure = "Could not remove the account settings: " + removed.error();
    QVL_LOG_ERROR("%@", failure);
    // A status is true on success, so an earlier deauthorize error is kept in front: errors "A"
    // and then "B" give "A; B".
    status = ns::Error{status ? failure : status.error() + "; " + failure};
  }
  client.setAllowedToFulfillRequests(false);
  client.setUsername({});
  client.setApiKey({});
  // The client is already cleared here, so neither the callback nor an observer finds the old key
  // or login name.
  if (beforeNotice) beforeNotice();
  ns::NotificationCenter::defaultCenter().post(
      std::string(kQVLInfusionsoftAuthorizationRemovedNotification));
  return status;
}

}  // namespace qv::crm

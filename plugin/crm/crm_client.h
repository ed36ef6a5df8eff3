#pragma once

// The CRM client "MRPInfusionsoftController": the plug-in's one client of the CRM's XML-RPC API.
// This is its lifecycle: creation, the OAuth2 client it owns, taking the access token, learning
// the account name and the signed-in user, readiness (canFulfillRequests), disconnecting, and the
// sign-in and configuration failures it reports as kMRPLoadBasicFailureNotification with an
// "MRPErrorDomain" error (1000, 1001, 1002) as object.
//
// The principal instance makes it by name with alloc/init and gives it the cache's context with
// setMoc:. Runtime methods: -init, -setMoc:, -moc, -reloadApplicationSettings:,
// -canFulfillRequests, -allowedToFulfillRequests, -setAllowedToFulfillRequests:,
// -oauthController.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/queue.h"
#include "platform/objc/runtime.h"
#include "platform/xmlrpc/connection_manager.h"
#include "plugin/crm/service_configuration.h"
#include "plugin/crm/simple_oauth2.h"

namespace qv::crm {

inline constexpr const char* kCrmClientClassName = "MRPInfusionsoftController";
inline constexpr const char* kAddMessageQueueLabel =
    "com.corvanesoftware.Quorvella.AddMessageQueue";
inline constexpr double kSetupConnectionDelay = 0.5;
inline constexpr double kAuthorizeUserDelay = 3.0;
inline constexpr double kUserLoadDelay = 0.5;
inline constexpr double kReloadSettingsDelay = 10.0;

// The 53 Contact fields that loads ask for, and the 52 an added contact may carry (without "Id").
const std::vector<std::string>& mrpCustomerFieldsToGet();
const std::vector<std::string>& mrpCustomerFieldsToSet();
// The serial queue on which message bodies are read while a message is attached.
ns::Queue addMessageQueue();

// The errors this client reports.
ns::ErrorValue notConfiguredError();
ns::ErrorValue signInFailedError(const ns::ErrorValue& oauthError);
ns::ErrorValue grantRefusedError(const ns::ErrorValue& oauthError, const std::string& crmCode);

class InfusionsoftController final : public objc::Object {
 public:
  explicit InfusionsoftController(objc::Class* cls) : Object(cls) {}
  ~InfusionsoftController() override;

  // What -init runs.
  void initialize();

  void setupConnection();
  void finalizeAuthorization(const ns::Notification& notification);
  void destroyConnection(const ns::Notification& notification);
  void authorizeUser();
  void obtainValidAPIKey();
  void reloadApplicationSettings();
  void networkStatusChanged(const ns::Notification& notification);

  bool canFulfillRequests() const {
    return allowedToFulfillRequests() && hasNetworkConnection() && !apiKey().empty();
  }
  bool allowedToFulfillRequests() const { return allowed_; }
  void setAllowedToFulfillRequests(bool allowed) { allowed_ = allowed; }
  bool hasNetworkConnection() const { return hasNetwork_; }
  bool configShown() const { return configShown_; }

  std::string username() const;
  void setUsername(std::string name);
  std::string apiKey() const;
  void setApiKey(std::string key);
  std::string serverURL() const;
  objc::Id moc() const;
  void setMoc(objc::Id moc);
  const std::shared_ptr<SimpleOAuth2>& oauthController() const { return oauth_; }
  const ServiceConfiguration& configuration() const { return configuration_; }

 private:
  std::shared_ptr<InfusionsoftController> shared();
  void reportFailure(const ns::ErrorValue& error);
  void loadUser(const std::string& key, std::int64_t userId);

  ServiceConfiguration configuration_;
  std::shared_ptr<SimpleOAuth2> oauth_;
  std::shared_ptr<xmlrpc::ConnectionDelegate> delegate_;
  std::vector<ns::ObserverToken> observers_;

  mutable std::mutex mutex_;
  objc::Id moc_;
  std::string username_;
  std::string apiKey_;
  std::string serverURL_;

  std::atomic<bool> allowed_{false};
  std::atomic<bool> hasNetwork_{false};
  std::atomic<bool> configShown_{false};
};

}  // namespace qv::crm

#pragma once

// The message sync service's client side, on the recording controller's state (token, flags,
// serial queue, private context, session): the token, the message-list exchange, the user's
// status, the list and status timers and the opt-in question.
//
// The exchange sends every record not yet synced, oldest first, in batches of kSyncBatchSize,
// each batch with the token held when it is sent; a record added while an exchange runs goes in
// another exchange right after it. Every record of an acknowledged digest is marked synced.
// A list answer's "new_token" is taken only when it is non-empty text.
//
// The token is a secret: it is kept in the keychain (TokenStore, entry LastSyncTokenReceived; a
// copy an earlier release left in the settings is moved there), never logged or written to the
// settings, and deleted on disconnect. The flags are atomic and the token is read under a lock;
// a disconnect drops the token and the status, and answers still in flight are then ignored.
//
// Entry point for the record keeping: recordsChanged() after a record was saved.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/url_loading.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"
#include "plugin/crm/token_store.h"
#include "plugin/recording/delivery_controller.h"
#include "plugin/sync/sync_identity.h"

namespace qv::sync {

inline constexpr std::size_t kSyncBatchSize = 500;
inline constexpr double kStatusReloadInterval = 3600;
inline constexpr double kStatusReloadTolerance = 60;
inline constexpr const char* kSyncTokenEntry = "LastSyncTokenReceived";
inline constexpr const char* kMessageAddedFromSyncNotification =
    "QVLMessageAddedFromSyncSessionNotification";
// The settings key that points the plug-in at another sync host (tests, the demo); else
// MakerServices.plist "SyncHost".
inline constexpr const char* kSyncHostSettingKey = "SyncServiceHost";

struct SyncDependencies {
  // The user's e-mail address and CRM sign-in name, when known.
  std::function<std::optional<SyncIdentity>()> identity;
  // The host (with its port) the requests go to.
  std::function<std::string()> host;
  crm::TokenStore tokens{std::string()};
};

// The identity from the plug-in's state: the user's address is the sign-in address kept in the
// settings (ApplicationUserName; the CRM's user row carries no address), the CRM user name is the
// one the CRM client holds (else that address), and `machine` the Mac's machine identifier.
// Nothing without an address or a machine identifier.
std::optional<SyncIdentity> pluginSyncIdentity(const objc::Id& crmClient,
                                               const std::optional<std::string>& machine);

// Dependencies read from the plug-in's settings and bundle: pluginSyncIdentity with the shared
// recording controller's CRM client and this Mac's machine id, and the sync host.
SyncDependencies pluginSyncDependencies();

class SyncService : public std::enable_shared_from_this<SyncService> {
 public:
  SyncService(std::shared_ptr<recording::DeliveryController> controller, SyncDependencies deps);
  ~SyncService();

  // The one service on the shared controller, made once.
  static std::shared_ptr<SyncService> shared();

  // Loads a token kept by an earlier run, observes the disconnect, and reads the user's status
  // once the CRM client holds the signed-in user's row (MRPInitializationLoadedNotification).
  void start();

  // The record keeping's hook: asks the opt-in question while the status is unknown, else pushes
  // every unsynced record (or first gets a token).
  void recordsChanged();

  void startSyncingTimerIfNeeded();
  void establishSyncToken();
  void syncMessagesWithRemote();
  void syncMessagesUsingTimer();
  void loadUserSyncingServerStatus();
  void updateUserSyncingServerStatusWithSyncing(bool syncing);
  void establishReloadTimer();
  void askUserIfTheyWantToSync();
  void disconnect();

  const std::shared_ptr<recording::DeliveryController>& controller() const { return controller_; }
  std::shared_ptr<ns::Timer> resyncTimer() const;
  std::shared_ptr<ns::Timer> reloadUserTimer() const;
  // Whether an exchange (all its batches) is running.
  bool exchanging() const { return exchanging_; }

 private:
  using Items = std::vector<ns::Value>;
  using Done = std::function<void(bool ok)>;

  bool tokenUsable() const;
  void sendBatches(std::shared_ptr<std::vector<Items>> batches, std::size_t index,
                   unsigned generation);
  void exchangeEnded();
  void syncWithServerSendingMessages(Items items, unsigned generation, Done done);
  void handleListAnswer(const ns::Value& answer, std::size_t sent);
  void storeToken(const std::string& token);
  void onMain(std::function<void()> block);
  ns::URLRequest request(std::string method, std::string url, std::string body = {}) const;

  std::shared_ptr<recording::DeliveryController> controller_;
  SyncDependencies deps_;
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> exchanging_{false};
  std::atomic<bool> again_{false};  // an exchange was asked for and not yet started
  std::atomic<bool> freshToken_{false};
  std::atomic<bool> timerRequested_{false};
  std::atomic<bool> asking_{false};
  mutable std::mutex lock_;
  std::shared_ptr<ns::Timer> resyncTimer_;
  std::shared_ptr<ns::Timer> reloadUserTimer_;
  ns::ObserverToken disconnectObserver_;
  ns::ObserverToken userRowObserver_;
};

}  // namespace qv::sync

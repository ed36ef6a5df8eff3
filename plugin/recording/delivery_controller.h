#pragma once

// QVLMessageDeliveryController: the one object that holds the per-message "should send" flags,
// keeps the local store's record of every message put into the CRM and says whether a message is
// recorded.
//
// Its serial queue ("com.corvanesoftware.Quorvella.MessageSentInfo") owns the flags and the private
// context on the local store: flag writes are asynchronous and reads synchronous, so a read after a
// write on any thread sees the write. A read from inside the queue's own block answers NO (with a
// log line) instead of waiting for itself. The private context is made on the queue the first time
// it is asked for, once the main-thread context is set, also when the first ask comes from the
// queue itself.
//
// Flags and records are keyed by the message's identity (whole seconds of the date sent and the
// sender's digest), so two messages of one sender sent in one second share a flag and a record.
//
// Runtime class "QVLMessageDeliveryController":
//   +sharedController
//   -setMoc: / -moc (context), -setRemoteController: / -remoteController, -setupNotifications
//   -setShouldSendToInfusionsoft:forMessageID: (bool, text), -shouldSendToInfusionsoftForMessageID:
//   (text) → bool, -removeMessageInfoForMessageID: (text); an empty text stands for no identifier
//   -queueMoc → context or nil
//   -addedMessageID:toInfusionsoftContact:direction: (text, long long, long)
//   -addedMessageID:messageHash:toInfusionsoftContact:direction:date:synced:saveNow:
//    (text, text, long long, long, const ns::Date* or null, bool, bool)
//   -haveAddedToInfusionsoftForMessageID: (text) → bool, on the main thread
//   -addMessageToInfusionsoft:inWindow: (message, window or nil)
//   -userIsSyncing → bool, -setSendOutgoingMessageDefault: (bool)
//   -loadUserSyncingServerStatus: the sync service (QVLMessageSyncService) reads the status
//   -sendToInfusionsoft:inWindow: (message, window or nil)
//   -alertDidEndToAddCustomer:returnCode:contextInfo:, -alertDidEndForErrorSending:returnCode:
//    contextInfo: (alert or nil, long, message)
//   -attachFailedForMessageID:reason: (text, text): the CRM client did not get the message in
//   -chooserController → MRPDestinationChooserController
//
// The recording road (recording_road.cpp) runs on the main thread; the contact look-up is sent
// from a worker queue and its answer handled on the main queue, so the main loop keeps running
// while the CRM answers. A message is on the road from its start until its attach was answered
// or the road ended otherwise; a second start for it meanwhile (by its identity's digest) starts
// nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/coredata/context.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/queue.h"
#include "platform/objc/runtime.h"

namespace qv::recording {

inline constexpr const char* kDeliveryControllerClassName = "QVLMessageDeliveryController";
inline constexpr const char* kDeliveryQueueLabel = "com.corvanesoftware.Quorvella.MessageSentInfo";
inline constexpr const char* kShouldSendMessageNotification =
    "QVLShouldSendMessageToInfusionsoftNotification";
inline constexpr const char* kMessageAddedNotification =
    "QVLMessageAddedToInfusionsoftDatabaseNotification";

// The session the sync service's requests go through: 60 seconds per request, answers on its own
// serial queue.
struct SyncSession {
  double requestTimeoutSeconds = 60;
  ns::Queue delegateQueue = ns::Queue::serial("com.corvanesoftware.Quorvella.SyncSession");
};

class DeliveryController final : public objc::Object {
 public:
  explicit DeliveryController(objc::Class* cls);

  // The one shared instance, made once, also when threads ask at the same time.
  static std::shared_ptr<DeliveryController> sharedController();
  // A controller of its own, as the shared one is made (for tests and benchmarks).
  static std::shared_ptr<DeliveryController> make();

  void setMoc(std::shared_ptr<cd::Context> moc);
  std::shared_ptr<cd::Context> moc() const;
  void setRemoteController(objc::Id client);
  objc::Id remoteController() const;
  // Observes kShouldSendMessageNotification on the main queue; registers once.
  void setupNotifications();

  void setShouldSend(bool shouldSend, const std::string& messageID);
  bool shouldSend(const std::string& messageID);
  void removeMessageInfo(const std::string& messageID);

  // The private context on the main context's store; null while no main context is set.
  std::shared_ptr<cd::Context> queueMoc();
  const ns::Queue& queue() const noexcept { return queue_; }

  // After the CRM client attached a message: its record, dated now, saved at once.
  void addedMessage(const std::string& messageID, std::int64_t contactId, int direction);
  // The record keeping: a record with the identifier (or, without one, the digest and "N/A"), saved
  // when `saveNow`, else left for a later save on the queue.
  void addRecord(const std::optional<std::string>& messageID,
                 const std::optional<std::string>& messageHash, std::int64_t contactId,
                 int direction, std::optional<ns::Date> date, bool synced, bool saveNow);
  // Whether the main-thread context finds a record with the identifier's digest.
  bool haveAdded(const std::string& messageID);

  // --- The recording road (recording_road.cpp), main thread unless said otherwise ---
  void addMessageToInfusionsoft(const objc::Id& message, const objc::Id& window);
  void sendToInfusionsoft(const objc::Id& message, const objc::Id& window);
  void alertDidEndToAddCustomer(long returnCode, const objc::Id& message);
  void alertDidEndForErrorSending(long returnCode, const objc::Id& message);
  // Any thread: the CRM did not take the message; the road ends without a record.
  void attachFailed(const std::string& messageID, const std::string& reason);
  // Any thread: whether the message of this identity is on the road now.
  bool isOnRoad(const std::string& messageID) const;
  objc::Id chooserController();

  bool userIsSyncing() const noexcept { return userIsSyncing_.load(); }
  void setUserIsSyncing(bool value) noexcept { userIsSyncing_ = value; }
  bool syncStatusIsSet() const noexcept { return syncStatusIsSet_.load(); }
  void setSyncStatusIsSet(bool value) noexcept { syncStatusIsSet_ = value; }
  std::optional<std::string> syncToken() const;
  void setSyncToken(std::optional<std::string> token);
  const SyncSession& syncSession() const noexcept { return syncSession_; }
  void setSendOutgoingMessageDefault(bool value) noexcept { sendOutgoingDefault_ = value; }
  bool sendOutgoingMessageDefault() const noexcept { return sendOutgoingDefault_.load(); }

 private:
  ns::Queue queue_;
  SyncSession syncSession_;
  std::unordered_map<std::string, bool> messageInfo_;  // only on queue_

  mutable std::mutex lock_;  // guards the fields below
  std::shared_ptr<cd::Context> moc_;
  std::shared_ptr<cd::Context> queueMoc_;
  objc::Id remoteController_;
  std::optional<std::string> syncToken_;
  ns::ObserverToken observer_;

  // Digests of the identities of the messages on the road.
  std::set<std::string> onRoad_;
  objc::Id chooser_;

  bool takeRoad(const std::string& messageID);
  void leaveRoad(const std::string& messageID);
  void decide(const objc::Id& message, const objc::Id& window, std::optional<ns::Value> contactId);
  void showAlert(const objc::Id& message, const objc::Id& window, bool addPerson);

  std::atomic<bool> userIsSyncing_{false};
  std::atomic<bool> syncStatusIsSet_{false};
  std::atomic<bool> sendOutgoingDefault_{false};
};

// The object of a kShouldSendMessageNotification: answers `objectForKey:` (text) with the message
// under "message" and the window (or nil) under "window". Runtime class "QVLRecordingRequest".
objc::Id makeRecordingRequest(objc::Id message, objc::Id window);

}  // namespace qv::recording

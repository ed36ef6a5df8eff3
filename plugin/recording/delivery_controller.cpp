/*
 * Remembers which messages should go to the CRM and records those that were added to a contact.
 * The choices live in a map that is read and written on a serial queue, and the records are
 * written on the same queue through a context confined to it, while lookups of records use the
 * main context. The mutex guards the contexts, the remote client, the sync token and the observer.
 * The main context must be set before a record can be added, and notifications are handled only
 * after setupNotifications.
 */
#include "plugin/recording/delivery_controller.h"

#include "logging/log.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/utilities/notification_additions.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/recording/message_info.h"
#include "plugin/recording/recording_road.h"
#include "plugin/recording/recording_seams.h"

namespace qv::recording {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

// Texts from the runtime can be empty where addRecord expects an absent value, so an empty one is
// turned into nullopt here.
std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Answers objectForKey: as a dictionary would, so the notification handler reads the message and
// the window without knowing this class. Other keys give nil.
class RecordingRequest final : public objc::Object {
 public:
  explicit RecordingRequest(Class* cls) : Object(cls) {}
  Id message;
  Id window;
};

const objc::ClassRegistrar kRequestRegistrar{
    {.name = "QVLRecordingRequest",
     .factory = objc::instanceFactory<RecordingRequest>(),
     .setup = [](Class& cls) {
       objc::addMethod(&cls, objc::sel("objectForKey:"),
                       objc::imp([](RecordingRequest& self, SEL, std::string key) -> Id {
                         if (key == "message") return self.message;
                         if (key == "window") return self.window;
                         return nullptr;
                       }));
     }}};

void addControllerMethods(Class& cls) {
  Class* meta = cls.metaclass();
  objc::addMethod(meta, objc::sel("sharedController"), objc::imp([](Class&, SEL) -> Id {
                    return DeliveryController::sharedController();
                  }));
  objc::addMethod(&cls, objc::sel("setMoc:"), objc::imp([](DeliveryController& self, SEL, Id moc) {
    self.setMoc(std::dynamic_pointer_cast<cd::Context>(moc));
  }));
  objc::addMethod(&cls, objc::sel("moc"),
                  objc::imp([](DeliveryController& self, SEL) -> Id { return self.moc(); }));
  objc::addMethod(&cls, objc::sel("setRemoteController:"),
                  objc::imp([](DeliveryController& self, SEL, Id client) {
                    self.setRemoteController(std::move(client));
                  }));
  objc::addMethod(&cls, objc::sel("remoteController"),
                  objc::imp([](DeliveryController& self, SEL) { return self.remoteController(); }));
  objc::addMethod(&cls, objc::sel("setupNotifications"),
                  objc::imp([](DeliveryController& self, SEL) { self.setupNotifications(); }));
  objc::addMethod(&cls, objc::sel("setShouldSendToInfusionsoft:forMessageID:"),
                  objc::imp([](DeliveryController& self, SEL, bool send, std::string id) {
                    self.setShouldSend(send, id);
                  }));
  objc::addMethod(
      &cls, objc::sel("shouldSendToInfusionsoftForMessageID:"),
      objc::imp([](DeliveryController& self, SEL, std::string id) { return self.shouldSend(id); }));
  objc::addMethod(
      &cls, objc::sel("removeMessageInfoForMessageID:"),
      objc::imp([](DeliveryController& self, SEL, std::string id) { self.removeMessageInfo(id); }));
  objc::addMethod(&cls, objc::sel("queueMoc"),
                  objc::imp([](DeliveryController& self, SEL) -> Id { return self.queueMoc(); }));
  objc::addMethod(
      &cls, objc::sel("addedMessageID:toInfusionsoftContact:direction:"),
      objc::imp([](DeliveryController& self, SEL, std::string id, long long contact, long way) {
        self.addedMessage(id, contact, static_cast<int>(way));
      }));
  objc::addMethod(
      &cls,
      objc::sel("addedMessageID:messageHash:toInfusionsoftContact:direction:date:synced:saveNow:"),
      objc::imp([](DeliveryController& self, SEL, std::string id, std::string hash,
                   long long contact, long way, const ns::Date* date, bool synced, bool saveNow) {
        // A null date means the caller has none. addRecord then takes the time at which its block
        // runs on the queue, not the time of this call.
        self.addRecord(nonEmpty(id), nonEmpty(hash), contact, static_cast<int>(way),
                       date != nullptr ? std::optional<ns::Date>(*date) : std::nullopt, synced,
                       saveNow);
      }));
  objc::addMethod(
      &cls, objc::sel("haveAddedToInfusionsoftForMessageID:"),
      objc::imp([](DeliveryController& self, SEL, std::string id) { return self.haveAdded(id); }));
  addRoadMethods(cls);
  objc::addMethod(&cls, objc::sel("userIsSyncing"),
                  objc::imp([](DeliveryController& self, SEL) { return self.userIsSyncing(); }));
  // The sync service reads the user's status (the preferences page asks when it shows the
  // account).
  objc::addMethod(&cls, objc::sel("loadUserSyncingServerStatus"),
                  objc::imp([](DeliveryController&, SEL) {
                    // The service is looked up by name at the time of the call, so a class that
                    // isn't registered is an ordinary case with its own branch.
                    if (Class* sync = objc::getClass("QVLMessageSyncService")) {
                      const Id service = objc::send<Id>(sync, "sharedService");
                      objc::send<void>(service, "start");
                      objc::send<void>(service, "loadUserSyncingServerStatus");
                    } else {
                      recordingStepNotBuilt("the message sync service");
                    }
                  }));
  objc::addMethod(&cls, objc::sel("setSendOutgoingMessageDefault:"),
                  objc::imp([](DeliveryController& self, SEL, bool value) {
                    self.setSendOutgoingMessageDefault(value);
                  }));
}

const objc::ClassRegistrar kControllerRegistrar{
    {.name = kDeliveryControllerClassName,
     .factory = objc::instanceFactory<DeliveryController>(),
     .setup = &addControllerMethods}};

}  // namespace

DeliveryController::DeliveryController(Class* cls)
    : Object(cls), queue_(ns::Queue::serial(kDeliveryQueueLabel)) {}

std::shared_ptr<DeliveryController> DeliveryController::sharedController() {
  // A function-local static is made once, even when threads ask at the same time.
  static const std::shared_ptr<DeliveryController> shared = make();
  return shared;
}

// Makes a separate controller with its own queue and choices at each call; sharedController is
// what keeps a single one.
std::shared_ptr<DeliveryController> DeliveryController::make() {
  return std::dynamic_pointer_cast<DeliveryController>(
      objc::createInstance(objc::getClass(kDeliveryControllerClassName)));
}

// Has to come before the first use of queueMoc, which makes the queue's context once, from this
// context's coordinator.
void DeliveryController::setMoc(std::shared_ptr<cd::Context> moc) {
  const std::lock_guard lock(lock_);
  moc_ = std::move(moc);
}

std::shared_ptr<cd::Context> DeliveryController::moc() const {
  const std::lock_guard lock(lock_);
  return moc_;
}

void DeliveryController::setRemoteController(Id client) {
  const std::lock_guard lock(lock_);
  remoteController_ = std::move(client);
}

Id DeliveryController::remoteController() const {
  const std::lock_guard lock(lock_);
  return remoteController_;
}

void DeliveryController::setupNotifications() {
  const std::lock_guard lock(lock_);
  // A second call must not add a second observer, or each request would be handled twice.
  if (observer_.active()) return;
  // The observer is a member of the controller, so its handler holds the controller weakly and
  // does nothing once it is gone.
  const objc::WeakId weakSelf = self();
  observer_ = ns::NotificationCenter::defaultCenter().addObserver(
      kShouldSendMessageNotification, nullptr, ns::Queue::main(),
      [weakSelf](const ns::Notification& notification) {
        const auto controller = std::dynamic_pointer_cast<DeliveryController>(weakSelf.lock());
        if (!controller || !controller->remoteController()) return;
        // Both stay nil when the request can't be asked for keys. The call below is made all the
        // same and has to cope with nil.
        Id message;
        Id window;
        const Id& request = notification.object;
        if (request && objc::respondsToSelector(request.get(), objc::sel("objectForKey:"))) {
          message = objc::send<Id(std::string)>(request, "objectForKey:", "message");
          window = objc::send<Id(std::string)>(request, "objectForKey:", "window");
        }
        objc::send<void(Id, Id)>(controller, "addMessageToInfusionsoft:inWindow:", message, window);
      });
}

// Returns before the choice is stored. The queue is serial, so a later shouldSend from the same
// thread still sees it: its block waits behind this one.
void DeliveryController::setShouldSend(bool shouldSend, const std::string& messageID) {
  if (messageID.empty()) return;
  auto self = std::static_pointer_cast<DeliveryController>(this->self());
  queue_.async([self, shouldSend, messageID] { self->messageInfo_[messageID] = shouldSend; });
}

// Waits for the queue, and so for the changes queued earlier. An unknown identifier, an empty one
// and a block that couldn't run all count as no.
bool DeliveryController::shouldSend(const std::string& messageID) {
  if (messageID.empty()) return false;
  bool answer = false;
  const auto ran = queue_.sync([&] {
    const auto found = messageInfo_.find(messageID);
    answer = found != messageInfo_.end() && found->second;
  });
  return ran.ok() && answer;
}

void DeliveryController::removeMessageInfo(const std::string& messageID) {
  if (messageID.empty()) return;
  auto self = std::static_pointer_cast<DeliveryController>(this->self());
  // Goes through the queue like the store does, so a removal can't overtake an earlier
  // setShouldSend and leave its entry behind.
  queue_.async([self, messageID] { self->messageInfo_.erase(messageID); });
}

// Gives the context that belongs to the queue, made on first use, or nil while no main context is
// set. Work with the returned context has to run on queue_, as addRecord's block does.
std::shared_ptr<cd::Context> DeliveryController::queueMoc() {
  std::shared_ptr<cd::Context> main;
  {
    const std::lock_guard lock(lock_);
    if (!moc_) return nullptr;
    if (queueMoc_) return queueMoc_;
    // Copied out so that the lock is free again before the queue is involved. makeHere takes the
    // same lock on the queue, and holding it here while waiting for that block would stop both
    // threads for good.
    main = moc_;
  }
  auto makeHere = [this, &main] {
    const std::lock_guard lock(lock_);
    // Checked again because two threads can both have found no context above. Their blocks run one
    // after the other, and the second keeps what the first made.
    if (!queueMoc_) queueMoc_ = cd::Context::makeConfined(main->coordinator(), queue_);
  };
  // Made on the queue; asked from the queue itself, it is made at once rather than waiting for
  // itself.
  if (queue_.isCurrent()) {
    makeHere();
  } else {
    (void)queue_.sync(makeHere);
  }
  const std::lock_guard lock(lock_);
  return queueMoc_;
}

void DeliveryController::addedMessage(const std::string& messageID, std::int64_t contactId,
                                      int direction) {
  // No hash is passed, as addRecord derives it from the identifier. The record starts as not
  // synced, which is how the sync service recognises it as still to be sent, and it is saved at
  // once.
  addRecord(nonEmpty(messageID), std::nullopt, contactId, direction,
            ns::Date{ns::Clock::shared().now()}, false, true);
  // Off the road once the record is saved (the queue runs the save first), so a press in between
  // finds the record rather than starting a second attach.
  auto self = std::static_pointer_cast<DeliveryController>(this->self());
  queue_.async([self, messageID] { self->leaveRoad(messageID); });
  // The sync service asks the opt-in question while the status is unknown, else sends every
  // record not yet synced (this one among them) once it holds a token.
  if (Class* sync = objc::getClass("QVLMessageSyncService")) {
    const Id service = objc::send<Id>(sync, "sharedService");
    objc::send<void>(service, "start");
    objc::send<void>(service, "recordsChanged");
  } else {
    recordingStepNotBuilt("the message sync service");
  }
}

// Checks its input on the caller's thread and writes later on the queue, so the record doesn't
// exist yet when this returns. Work that needs the saved record must be queued after it, as
// addedMessage does with leaveRoad.
void DeliveryController::addRecord(const std::optional<std::string>& messageID,
                                   const std::optional<std::string>& messageHash,
                                   std::int64_t contactId, int direction,
                                   std::optional<ns::Date> date, bool synced, bool saveNow) {
  const auto context = queueMoc();
  if (!context) {
    QVL_LOG_ERROR("There is no MOC defined for QVLMessageDeliveryController");
    return;
  }
  const bool noID = !messageID || messageID->empty();
  const bool noHash = !messageHash || messageHash->empty();
  // Either of the two is enough to identify a message, so the record is refused only when both are
  // absent or empty.
  if (noID && noHash) {
    QVL_LOG_ERROR(
        "Cannot pass empty messageID and messageHash in to addedMessageID:... for "
        "QVLMessageDeliveryController");
    return;
  }
  // The identifier's digest is made here, on the caller's thread, so the queue's block only
  // stores values.
  const std::optional<std::string> digest = noID ? messageHash : core::sha1HexDigest(*messageID);
  // The context is confined to this queue, so the record is made, filled and saved inside the
  // block. The values are captured by copy because the references end with the call.
  queue_.async([context, messageID, digest, contactId, direction, date, synced, saveNow, noID] {
    const auto record = insertMessageInfo(context);
    if (!record) return;
    record->setValue("direction", static_cast<std::int64_t>(direction));
    record->setValue("contactId", contactId);
    record->setValue("dateAddedToRemote", date.value_or(ns::Date{ns::Clock::shared().now()}));
    record->setValue("synced", synced);
    // An identifier's own digest takes precedence over a hash passed along with it. With a hash
    // alone, the hash is stored as given and kNoMessageID stands in for the identifier, so
    // haveAdded finds such a record only if the hash equals the identifier's digest.
    record->setValue("messageID", noID ? std::string(kNoMessageID) : *messageID);
    record->setValue("messageIDHash", digest ? ns::Value(*digest) : ns::Value());
    // Without saveNow the record waits in the context for a later save. Of three records added
    // with false, false and true, the third call saves all three and posts a single notification.
    if (!saveNow) return;
    if (auto saved = context->save(); saved) {
      // Posted only after a successful save, so a listener that looks the record up can find it in
      // the store.
      core::postNotificationToMainQueueWithNameObject(kMessageAddedNotification, nullptr);
    } else {
      QVL_LOG_ERROR("Error saving the message add: %@", saved.error());
    }
  });
}

// Looks in the main context by digest, so it must be called where that context may be used. A
// record still waiting on the queue, or not yet saved there, is not found, and a digest that can't
// be made counts as not added.
bool DeliveryController::haveAdded(const std::string& messageID) {
  const auto context = moc();
  if (!context || messageID.empty()) return false;
  const auto digest = core::sha1HexDigest(messageID);
  if (!digest) return false;
  return !orLogged(fetchMessageInfo(context, *digest)).empty();
}

std::optional<std::string> DeliveryController::syncToken() const {
  const std::lock_guard lock(lock_);
  return syncToken_;
}

void DeliveryController::setSyncToken(std::optional<std::string> token) {
  const std::lock_guard lock(lock_);
  syncToken_ = std::move(token);
}

// Packs the message and its window into one object, since a notification carries a single object.
// Gives nil when the request can't be created.
Id makeRecordingRequest(Id message, Id window) {
  auto request = std::dynamic_pointer_cast<RecordingRequest>(
      objc::createInstance(objc::getClass("QVLRecordingRequest")));
  if (!request) return nullptr;
  request->message = std::move(message);
  request->window = std::move(window);
  return request;
}

}  // namespace qv::recording

// The recording road: from a message the user wants in the CRM to its contact's id, and then to
// the attach, the offer to add an unknown person, or the explanation that the CRM cannot be
// reached. The CRM client's attach calls back addedMessage or attachFailed when the CRM answered.

#include "plugin/recording/recording_road.h"

#include "logging/log.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/window.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/lists.h"
#include "platform/objc/associations.h"
#include "platform/objc/block.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/recording/delivery_controller.h"
#include "plugin/recording/destination_chooser.h"

namespace qv::recording {
namespace {

using objc::Id;
using objc::SEL;

// AppKit numbers an alert's buttons upwards from this value in the order they were added, so the
// order of the addButton calls in showAlert decides what each code means.
constexpr long kFirstButton = ui::kAlertFirstButtonReturn;
// Stands for OPEN_PREFS in the unknown-failure alert and for NOT_NOW_BUTTON in the add-person
// alert. The no-internet alert has one button and so no second code.
constexpr long kSecondButton = ui::kAlertFirstButtonReturn + 1;

std::string localized(std::string_view key) {
  return core::localizedOrKey(key);
}

// A value that is not text reads as an empty string, so callers need only one test for "no usable
// address".
std::string textValue(const Id& object) {
  const ns::Value value = ns::valueOf(object);
  if (const auto* text = value.as<std::string>()) return *text;
  return {};
}

// A null message has an empty identity, which takeRoad, leaveRoad and isOnRoad accept without
// recording anything.
std::string identityOf(const Id& message) {
  return message ? objc::send<std::string>(message, "uniqueQuorvellaID") : std::string();
}

Id personOf(const Id& message) {
  return message ? objc::send<Id>(message, "quorvellaCustomer") : Id();
}

std::string emailOf(const Id& person) {
  return person ? textValue(objc::send<Id>(person, "email")) : std::string();
}

// False also when the account class cannot be resolved or the address is empty; the message then
// keeps the person it already has.
bool isOwnAddress(const std::string& address) {
  objc::Class* accounts = core::MRPClassFromString("MFMailAccount");
  return accounts != nullptr && !address.empty() &&
         objc::send<bool>(accounts, "isEmailAddressForQuorvellaUser:", address);
}

// Every access to onRoad_ here goes through this key, the ID itself standing in when no digest can
// be made. Adding, removing and looking up must keep using the same form, or a message would never
// leave the road.
std::string digestOf(const std::string& messageID) {
  return core::sha1HexDigest(messageID).value_or(messageID);
}

// Null once the controller is gone. Each callback that holds only a weak reference must test the
// result before using it.
std::shared_ptr<DeliveryController> controllerOf(const objc::WeakId& weak) {
  return std::dynamic_pointer_cast<DeliveryController>(weak.lock());
}

}  // namespace

void recordReceivedMessage(const Id& message, const Id& window) {
  DeliveryController::sharedController()->addMessageToInfusionsoft(message, window);
}

// The insert tests and claims in one step under the lock: for one ID the first call gives true and
// the next gives false until leaveRoad. An empty ID is let through without being recorded, so such
// messages are not held back as duplicates.
bool DeliveryController::takeRoad(const std::string& messageID) {
  if (messageID.empty()) return true;
  const std::lock_guard lock(lock_);
  return onRoad_.insert(digestOf(messageID)).second;
}

// Erasing an ID that is not in the set does nothing, so an ending path may call this even if
// another one already did.
void DeliveryController::leaveRoad(const std::string& messageID) {
  if (messageID.empty()) return;
  const std::lock_guard lock(lock_);
  onRoad_.erase(digestOf(messageID));
}

// The answer holds only for the moment of the lock. Code that wants to start recording must use
// the result of takeRoad instead of asking here first.
bool DeliveryController::isOnRoad(const std::string& messageID) const {
  if (messageID.empty()) return false;
  const std::lock_guard lock(lock_);
  return onRoad_.count(digestOf(messageID)) != 0;
}

// Made at the first call and then reused; if make gives nothing, chooser_ stays null and the next
// call tries again.
Id DeliveryController::chooserController() {
  if (!chooser_) chooser_ = DestinationChooser::make();
  return chooser_;
}

// Claims the road, then settles whose address is looked up. If the message's person is someone
// else, that address stands. If it is the user's own, the contact must be a recipient: exactly one
// is taken directly, while none or several, say three, lead to the chooser. The first return comes
// before the claim, so it has nothing to release.
void DeliveryController::addMessageToInfusionsoft(const Id& message, const Id& window) {
  if (!remoteController() || !message) return;
  const std::string messageID = identityOf(message);
  if (!takeRoad(messageID)) {
    QVL_LOG_DEBUG("The message is already on its way to the CRM: %@", message->description());
    return;
  }
  const Id person = personOf(message);
  if (!isOwnAddress(emailOf(person))) {
    sendToInfusionsoft(message, window);
    return;
  }
  const auto recipients = mail::objectsOf(objc::send<Id>(message, "toRecipients"));
  if (recipients.size() == 1) {
    // sendToInfusionsoft reads the address from the message's person again, so the recipient has
    // to be written there before the call.
    objc::send<void(std::string)>(person, "resetFullEmailInfo:",
                                  objc::send<std::string>(recipients.front(), "formattedAddress"));
    sendToInfusionsoft(message, window);
    return;
  }
  // This fallback serves only as the chooser's parent; the branches above pass the caller's window
  // on unchanged, even when it is null.
  Id parent = window;
  if (!parent) {
    if (objc::Class* viewers = core::MRPClassFromString("MessageViewer")) {
      const Id front = objc::send<Id(long)>(viewers, "frontmostMessageViewerWithOptions:", 0L);
      if (front) parent = objc::send<Id>(front, "window");
    }
  }
  const auto chooser = std::dynamic_pointer_cast<DestinationChooser>(chooserController());
  const objc::WeakId weakSelf = self();
  const bool shown =
      chooser && parent &&
      chooser->show(
          message, std::dynamic_pointer_cast<ui::Window>(parent),
          [weakSelf](const Id& chosenFor, const std::string& chosen,
                     const std::shared_ptr<ui::Window>& sheetParent) {
            const auto self = controllerOf(weakSelf);
            if (!self) return;
            // The choice goes into the person first, because the look-up takes its address from
            // there. The road is still held from the start, so it is not claimed a second time.
            objc::send<void(std::string)>(personOf(chosenFor), "resetFullEmailInfo:", chosen);
            self->sendToInfusionsoft(chosenFor, sheetParent);
          },
          [weakSelf, messageID] {
            // A cancelled chooser ends the road: the message may be recorded later.
            if (const auto self = controllerOf(weakSelf)) self->leaveRoad(messageID);
          });
  // Reached with no chooser, no parent window or a refused show. Without the release, later
  // attempts for this message would be turned away as already on their way.
  if (!shown) {
    QVL_LOG_DEBUG("No window to ask which recipient gets the message: not recording it");
    leaveRoad(messageID);
    return;
  }
}

// Does not claim the road itself: addMessageToInfusionsoft and the add-person completion do so
// before they call. Each exit here either releases it or passes the message on to decide.
void DeliveryController::sendToInfusionsoft(const Id& message, const Id& window) {
  const Id client = remoteController();
  const std::string messageID = identityOf(message);
  const std::string email = emailOf(personOf(message));
  if (!client || email.empty()) {
    QVL_LOG_DEBUG("No address to look the contact up with: not recording %@",
                  message ? message->description() : std::string("(null)"));
    leaveRoad(messageID);
    return;
  }
  // The cache is read here, where its records live: a known contact (or a client that cannot
  // serve) is decided at once. Only asking the CRM, which blocks until it answers, goes to a
  // worker, and its answer is handled here.
  if (const Id known = objc::send<Id(std::string)>(client, "cachedContactIdFromEmail:", email)) {
    decide(message, window, ns::valueOf(known));
    return;
  }
  const objc::WeakId weakSelf = self();
  // The worker holds the client and the message strongly but the controller weakly, so a pending
  // look-up does not prolong the controller's life.
  ns::Queue::global().async([weakSelf, client, message, window, email] {
    const Id answer = objc::send<Id(std::string)>(client, "requestContactIdFromEmail:", email);
    std::optional<ns::Value> contactId;
    // No answer leaves the optional empty, which decide reads as an unknown person; a failed
    // look-up must arrive as a value below 1 instead.
    if (answer) contactId = ns::valueOf(answer);
    // decide may put up an alert, so the answer returns to the main queue before anything is done
    // with it.
    ns::Queue::main().async([weakSelf, message, window, contactId] {
      if (const auto self = controllerOf(weakSelf)) self->decide(message, window, contactId);
    });
  });
}

// Three outcomes: no value offers to add the person; an integer of 1 or more, such as 42, attaches
// the message; anything else, such as 0, -1 or text, shows the not-sent alert.
void DeliveryController::decide(const Id& message, const Id& window,
                                std::optional<ns::Value> contactId) {
  const std::string messageID = identityOf(message);
  if (!contactId) {
    static const SEL mark = objc::sel("qvlMessageNeedsToTrackSentMessage");
    // The association is keyed by the selector's address, so code that reads this mark must use
    // the same selector.
    objc::setAssociatedObject(*message, mark.address(), ns::ValueObject::make(true), {});
    showAlert(message, window, true);
    return;
  }
  // A value of another kind becomes 0 and so falls into the failure branch below.
  const std::int64_t id =
      contactId->kind() == ns::Value::Kind::kInteger ? contactId->integerValue() : 0;
  if (id >= 1) {
    removeMessageInfo(messageID);
    const Id client = remoteController();
    if (!client) {
      // With no client there will be no call back to end the road, so it ends here.
      leaveRoad(messageID);
      return;
    }
    // Returns at once; the client calls addedMessage or attachFailed once the CRM answered.
    (void)objc::send<std::string(Id, Id)>(client, "addMessage:toContact:", message,
                                          Id(ns::ValueObject::make(id)));
    // The road stays taken on this return, which keeps the message from being recorded twice while
    // the CRM is working; attachFailed releases it after a failure.
    return;
  }
  // -1 gets the alert without this log line; other unusable ids, such as 0, are logged as well.
  if (id != -1) QVL_LOG_ERROR("The CRM gave no usable contact id: %@", *contactId);
  showAlert(message, window, false);
}

// The road stays taken while the alert is up, and the two alertDidEnd methods release it. Only
// when no alert can be made is it released here. Without addPerson, the network's state selects
// the text.
void DeliveryController::showAlert(const Id& message, const Id& window, bool addPerson) {
  auto alert = ui::Alert::make();
  if (!alert) {
    leaveRoad(identityOf(message));
    return;
  }
  if (addPerson) {
    alert->setMessageText(localized("CUST_NOT_IN_IS_ADD?"));
    // The key itself contains the placeholder, so the address still appears when the key is shown
    // for want of a translation. A translation without the placeholder is shown as it is.
    std::string informative = localized("ADD_CUSTOMER_WITH_ADDRESS_'%@'.");
    if (const auto at = informative.find("%@"); at != std::string::npos)
      informative.replace(at, 2, emailOf(personOf(message)));
    alert->setInformativeText(informative);
    alert->addButton(localized("ADD_CUSTOMER_BUTTON"));
    alert->addButton(localized("NOT_NOW_BUTTON"));
  } else if (!core::MRPUtilities::networkReachable()) {
    alert->setMessageText(localized("NOT_SENT_NO_INTERNET"));
    alert->setInformativeText(localized("ADD_EMAIL_LATER"));
    alert->addButton(localized("OK"));
  } else {
    alert->setMessageText(localized("NOT_SENT_UNKNOWN"));
    alert->setInformativeText(localized("CHECK_PREFS"));
    alert->addButton(localized("SORRY"));
    alert->addButton(localized("OPEN_PREFS"));
  }
  const objc::WeakId weakSelf = self();
  // The completion keeps the message alive until the alert has ended.
  auto ended = [weakSelf, message, addPerson](long code) {
    const auto self = controllerOf(weakSelf);
    if (!self) return;
    if (addPerson) {
      self->alertDidEndToAddCustomer(code, message);
    } else {
      self->alertDidEndForErrorSending(code, message);
    }
  };
  // A sheet of the window the message was recorded from; without one, on its own.
  if (const auto parent = std::dynamic_pointer_cast<ui::Window>(window)) {
    alert->beginSheetModalForWindow(parent, std::move(ended));
  } else {
    alert->run(std::move(ended));
  }
}

// Releases the road before looking at the button, so that either answer ends this attempt. If the
// person is then added, the completion block claims it anew.
void DeliveryController::alertDidEndToAddCustomer(long returnCode, const Id& message) {
  const std::string messageID = identityOf(message);
  removeMessageInfo(messageID);
  leaveRoad(messageID);
  if (returnCode != kFirstButton) return;
  objc::Class* viewers = core::MRPClassFromString("MessageViewer");
  const auto all =
      viewers ? mail::objectsOf(objc::send<Id>(viewers, "allMessageViewers")) : std::vector<Id>{};
  // The last viewer in the list provides the sidebar; an empty list takes the same way out as a
  // viewer without one.
  const Id sidebar = all.empty() ? Id() : objc::send<Id>(all.back(), "mrpSidebarController");
  if (!sidebar) {
    QVL_LOG_DEBUG("No viewer window to add the person in");
    return;
  }
  const objc::WeakId weakSelf = self();
  const Id block = objc::makeBlock<void(Id, bool)>([weakSelf, message](Id, bool notAdded) {
    const auto self = controllerOf(weakSelf);
    if (!self || notAdded) return;
    // The road was free while the add-person window was open, so the message may have been started
    // again meanwhile; then this attempt gives way.
    if (!self->takeRoad(identityOf(message))) return;
    // Without a window, a further alert from this second look-up runs on its own instead of as a
    // sheet.
    self->sendToInfusionsoft(message, nullptr);
  });
  objc::send<void(Id, Id)>(sidebar, "showAddPersonWindowForMessage:completionBlock:", message,
                           block);
}

// The message is not sent again from here; with the road released, the user can record it anew.
void DeliveryController::alertDidEndForErrorSending(long returnCode, const Id& message) {
  const std::string messageID = identityOf(message);
  removeMessageInfo(messageID);
  leaveRoad(messageID);
  if (returnCode != kSecondButton) return;
  if (objc::Class* principal = core::MRPClassFromString(std::string(core::kExternalClassName)))
    objc::send<void>(principal, "showPrefsPanelNow");
}

// messageID must be the identity the road was claimed with, or nothing is released. The failure is
// logged but shows no alert.
void DeliveryController::attachFailed(const std::string& messageID, const std::string& reason) {
  QVL_LOG_ERROR("The message was not recorded: %@", reason);
  leaveRoad(messageID);
}

// The two alert selectors carry the message in their contextInfo argument. Their first argument is
// ignored, and the code and message go on to the C++ methods.
void addRoadMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("addMessageToInfusionsoft:inWindow:"),
                  objc::imp([](DeliveryController& self, SEL, Id message, Id window) {
                    self.addMessageToInfusionsoft(message, window);
                  }));
  objc::addMethod(&cls, objc::sel("sendToInfusionsoft:inWindow:"),
                  objc::imp([](DeliveryController& self, SEL, Id message, Id window) {
                    self.sendToInfusionsoft(message, window);
                  }));
  objc::addMethod(&cls, objc::sel("alertDidEndToAddCustomer:returnCode:contextInfo:"),
                  objc::imp([](DeliveryController& self, SEL, Id, long code, Id message) {
                    self.alertDidEndToAddCustomer(code, message);
                  }));
  objc::addMethod(&cls, objc::sel("alertDidEndForErrorSending:returnCode:contextInfo:"),
                  objc::imp([](DeliveryController& self, SEL, Id, long code, Id message) {
                    self.alertDidEndForErrorSending(code, message);
                  }));
  objc::addMethod(&cls, objc::sel("attachFailedForMessageID:reason:"),
                  objc::imp([](DeliveryController& self, SEL, std::string id, std::string reason) {
                    self.attachFailed(id, reason);
                  }));
  objc::addMethod(
      &cls, objc::sel("chooserController"),
      objc::imp([](DeliveryController& self, SEL) { return self.chooserController(); }));
}

}  // namespace qv::recording

// What reaches the sidebar by notification besides the selection: sign-in and configuration
// errors and the end of the start-up's user load, the connection state, the editors' lists,
// sequence changes and the removal of the CRM authorisation.

#include <algorithm>

#include "platform/coredata/context.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/objc/observing.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;

// Errors above this code are about a message and outlive the connection errors.
constexpr std::int64_t kLastConnectionErrorCode = 1499;
// Errors below this code switch to the not-found pane, which shows them.
constexpr std::int64_t kFirstUnshownErrorCode = 2000;

// Both paths run through displayError, so replacing that one error changes title and description
// together. The change notices for the two are sent by hand in connectionCompleted.
constexpr const char* kErrorTitlePath = "displayError.userInfo.MRPErrorTitle";
constexpr const char* kErrorDescriptionPath = "displayError.localizedDescription";

// Yields nothing for a null object and for an object of another kind alike, since the cast gives
// null for both. connectionCompleted relies on this to tell a failure from a success.
std::optional<ns::ErrorValue> errorOf(const Id& object) {
  const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(object);
  if (!error) return std::nullopt;
  return error->error();
}

// The records made of the cache objects, one each, by the named record class.
std::vector<Id> recordsOf(const std::vector<Id>& objects, const char* className) {
  // Keeps the order of the objects but may come out shorter, since an object whose record could
  // not be initialised is left out. A class that cannot be found gives an empty list.
  std::vector<Id> records;
  objc::Class* cls = core::MRPClassFromString(className);
  if (cls == nullptr) return records;
  for (const Id& object : objects) {
    if (Id record = objc::send<Id>(objc::createInstance(cls), "initWithManagedObject:", object))
      records.push_back(std::move(record));
  }
  return records;
}

// An object that is not a managed object counts as id 0, so several of them compare equal when
// displayListLoaded removes repeats.
std::int64_t idOf(const Id& object) {
  const auto row = std::dynamic_pointer_cast<cd::ManagedObject>(object);
  return row ? row->value(crm::kMRPIdFieldName).integerValue() : 0;
}

// A missing entry and an entry that is not a string both give an empty string, so callers can
// compare without checking first.
std::string tableOf(const ns::Notification& notification) {
  const ns::Value* table = ns::find(notification.userInfo, crm::kMRPLoadNotificationType);
  return table && table->as<std::string>() ? *table->as<std::string>() : std::string();
}

}  // namespace

// The notification's object decides the outcome: an error object is a failure, anything else a
// success. Without the not-found pane the method ends here, so the user is not taken over and no
// person is loaded either.
void SidebarController::connectionCompleted(const ns::Notification& notification) {
  const Id pane = notFound_;
  if (!pane) return;
  // The two notices open here and close after the last change to the pane, because the derived
  // title and description change as the errors underneath are replaced.
  objc::willChangeValueForKey(*pane, kErrorTitlePath);
  objc::willChangeValueForKey(*pane, kErrorDescriptionPath);

  bool allowed = false;
  // The code picks the slot that keeps the error: 1499 is stored as the connection error, 1500 as
  // the message error. In both cases the same object becomes the displayed one.
  if (const auto error = errorOf(notification.object)) {
    objc::send<void(Id)>(
        pane, error->code > kLastConnectionErrorCode ? "setMessageError:" : "setConnectionError:",
        notification.object);
    objc::send<void(Id)>(pane, "setDisplayError:", notification.object);
  } else {
    // Success clears the connection error but leaves a message error in its slot. If something is
    // still displayed, that message error takes its place, and requests are not enabled on this
    // path.
    objc::send<void(Id)>(pane, "setConnectionError:", Id());
    const Id messageError = objc::send<Id>(pane, "messageError");
    if (messageError && objc::send<Id>(pane, "displayError")) {
      objc::send<void(Id)>(pane, "setDisplayError:", messageError);
    } else {
      objc::send<void(Id)>(pane, "setDisplayError:", Id());
      // Reached when no message error has to stay on display. The flag remembers it, so that the
      // person is loaded at the end, after the user has been set.
      objc::send<void(bool)>(remoteController(), "setAllowedToFulfillRequests:", true);
      allowed = true;
    }
  }
  // The error is read back from the pane, not from the notification, because a success can leave
  // an older message error on display. Code 1999 switches to the pane, code 2000 leaves the
  // current pane alone.
  const auto shown = errorOf(objc::send<Id>(pane, "displayError"));
  if (shown && shown->code < kFirstUnshownErrorCode) resetWithController(pane);

  objc::didChangeValueForKey(*pane, kErrorTitlePath);
  objc::didChangeValueForKey(*pane, kErrorDescriptionPath);

  // What follows belongs to the end of the start-up load; under other names the method has done
  // its work by now. The user is taken over even if that load reported an error.
  if (notification.name != crm::kMRPInitializationLoadedNotification) return;
  setAuthenticatedUser(objc::send<Id>(remoteController(), "user"));
  if (authenticatedUser_) insertAsDefaultUser(authenticatedUser_);
  // The person chosen before the client could serve requests is loaded now; its earlier look-up
  // sent nothing.
  if (allowed) loadCustomer();
}

// A name other than these two leaves the image and the tooltip as they were.
void SidebarController::networkStatusChanged(const std::string& name) {
  if (name == core::kNetworkStatusAvailable) {
    showConnectionState(true);
  } else if (name == core::kNetworkStatusUnavailable) {
    showConnectionState(false);
  }
}

void SidebarController::showConnectionState(bool reachable) {
  // Without a sidebar module the logo images are used: unreachable then gives IFSLogoDisabled,
  // while a module that asks for the plain icon gives NetworkUnavailable.
  const Id principal = core::sidebarModule();
  const bool boring =
      principal && objc::send<char>(principal, "shouldUseBoringNetworkUnavailableIcon") != 0;
  const char* image = reachable ? (boring ? "NetworkAvailable" : "IFSLogoActive")
                                : (boring ? "NetworkUnavailable" : "IFSLogoDisabled");
  const auto bundle = core::pluginBundle();
  // If the bundle or the image is missing, the path is set to an empty string instead of keeping
  // the image of the previous state.
  const auto path = bundle ? bundle->pathForResource(image, "png") : std::nullopt;
  setInfusionsoftConnectionImagePath(path ? path->string() : std::string());
  setInfusionsoftConnectionTooltip(core::MRPUtilities::sharedInstance().localizedString(
      reachable ? "INFUSIONSOFT_CONNECTION_GOOD_TOOLTIP" : "INFUSIONSOFT_CONNECTION_BAD_TOOLTIP"));
}

// The table named in the notification picks the list to replace; other tables are ignored. The
// list is replaced whole, with records made anew from the cache objects.
void SidebarController::displayListLoaded(const ns::Notification& notification) {
  const std::string table = tableOf(notification);
  std::vector<Id> objects = ns::objectsOf(notification.object);
  if (table == crm::kMRPTableNameUser) {
    // Removing repeats compares neighbours, so the sort by id must come first. Ids 7, 3, 7 become
    // 3, 7, and the stable sort keeps the 7 that arrived first.
    std::ranges::stable_sort(objects, {}, &idOf);
    const auto repeats = std::ranges::unique(objects, {}, &idOf);
    objects.erase(repeats.begin(), repeats.end());
    setApplicationUsers(ns::ArrayObject::make(recordsOf(objects, "MRPUser")));
    // The fresh list may lack the signed-in user, who is therefore put back in front.
    if (authenticatedUser_) insertAsDefaultUser(authenticatedUser_);
  } else if (table == crm::kMRPTableNameTagCategory) {
    setTagCategories(ns::ArrayObject::make(recordsOf(objects, "MRPTagGroup")));
  } else if (table == crm::kMRPTableNameSequence) {
    setApplicationSequences(ns::ArrayObject::make(recordsOf(objects, "MRPSequence")));
  }
}

// Users are matched by identifier, not by object. With 3 and 7 listed, user 5 gives 5, 3, 7, while
// user 7 leaves the list as it is and sends no change notice.
void SidebarController::insertAsDefaultUser(const Id& user) {
  if (!user) return;
  std::vector<Id> users = ns::objectsOf(applicationUsers_);
  const auto identifier = objc::send<long long>(user, "identifier");
  const bool listed = std::ranges::any_of(users, [&](const Id& other) {
    return objc::send<long long>(other, "identifier") == identifier;
  });
  if (!users.empty() && listed) return;
  users.insert(users.begin(), user);
  setApplicationUsers(ns::ArrayObject::make(std::move(users)));
}

// Other notification names, and the case that no person is chosen, are ignored. The string
// returned by the request is dropped.
void SidebarController::sequenceChanged(const ns::Notification& notification) {
  if (notification.name != crm::kMRPSequenceUpdatedSuccessfullyNotification || !customer_) return;
  const auto identifier = objc::send<long long>(customer_, "identifier");
  objc::send<std::string(Id)>(remoteController(), "loadSequencesForContact:",
                              ns::ValueObject::make(ns::Value(std::int64_t{identifier})));
}

// The stack is cut down to the not-found pane before the viewer is told that its selection
// changed. If that pane is null, the stack is still emptied but the visible pane stays.
void SidebarController::authorizationRemoved() {
  resetWithController(notFound_);
  objc::send<void>(messageViewer(), "selectedMessagesDidChangeInMessageList");
}

}  // namespace qv::sidebar

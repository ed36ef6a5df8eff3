// The selection road: from a change of the message list's selection to the person pane or the
// not-found pane, and the end of the person's CRM load.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "logging/log.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/coredata/context.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/thread_marks.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/person_text.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;

// Seconds between 1970-01-01 and 2001-01-01: "loadedAt" counts from the later.
constexpr double kReferenceDateOffset = 978307200.0;
// A load of the same person started less than this long ago is still awaited.
constexpr double kSamePersonWait = 5.0;
// This key sits in the same dictionary as the pending load's address key, which is why
// pendingLoadFor refuses it as an address.
constexpr const char* kLoadedAtKey = "loadedAt";

double nowSinceReferenceDate() {
  return ns::Clock::shared().now() - kReferenceDateOffset;
}

std::string lowered(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The posting object's address, which is how a selection notice names its sender.
std::string addressText(const Id& object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<const void*>(object.get()));
  return text;
}

// Anything that does not hold a dictionary gives an empty one, so callers can look keys up without
// checking the kind of object first.
ns::Dictionary dictionaryOf(const Id& object) {
  const ns::Value value = ns::valueOf(object);
  const auto* dictionary = value.as<ns::Dictionary>();
  return dictionary ? *dictionary : ns::Dictionary{};
}

std::string textOf(const ns::Dictionary& dictionary, std::string_view key) {
  const ns::Value* value = ns::find(dictionary, key);
  return value && value->as<std::string>() ? *value->as<std::string>() : std::string();
}

// The person's record for the address, from the cache when it holds one.
Id personFor(const std::string& address, const Id& moc) {
  objc::Class* records = core::MRPClassFromString("MRPCustomer");
  if (records == nullptr) return nullptr;
  return objc::send<Id>(objc::createInstance(records), "initWithEmail:andContext:", address, moc);
}

// Empty when the rule class cannot be resolved; otherwise the lookup rules decide which address
// stands for the message.
std::string addressForMessage(const Id& message) {
  objc::Class* rules = core::MRPClassFromString("QVLRuleController");
  if (rules == nullptr) return {};
  return objc::send<std::string>(objc::send<Id>(rules, "defaultController"),
                                 "emailUsingLookupRulesForMessage:", message);
}

// The addresses a load's answer is about: the found contact's three address fields, or the
// address of a contact that was not found.
std::vector<ns::Value> answerAddresses(const Id& object) {
  std::vector<ns::Value> addresses;
  // A found contact arrives as a managed object and is read by attribute; other objects are read
  // as a dictionary under the same keys. Both spell the field names with a lower-case first
  // letter, and absent fields are skipped.
  if (const auto contact = std::dynamic_pointer_cast<cd::ManagedObject>(object)) {
    for (const auto field :
         {crm::kMRPEmail1FieldName, crm::kMRPEmail2FieldName, crm::kMRPEmail3FieldName}) {
      const std::string key = core::lowercaseFirstLetter(field);
      if (contact->hasAttribute(key)) addresses.push_back(contact->value(key));
    }
    return addresses;
  }
  const ns::Dictionary details = dictionaryOf(object);
  for (const auto field :
       {crm::kMRPEmail1FieldName, crm::kMRPEmail2FieldName, crm::kMRPEmail3FieldName}) {
    if (const ns::Value* value = ns::find(details, core::lowercaseFirstLetter(field)))
      addresses.push_back(*value);
  }
  return addresses;
}

}  // namespace

// Turns the table view's own notice into the sidebar's selection notice. The deletion mark is
// tested before the notice's name and removed when found, so one mark swallows one notice and the
// next is handled normally.
void SidebarController::conversationSelectionChanged(const ns::Notification& notification) {
  if (core::threadMark(core::kQVLAmDeletingMessagesKey)) {
    core::removeThreadMark(core::kQVLAmDeletingMessagesKey);
    return;
  }
  if (notification.name != ui::kTableViewSelectionDidChangeNotification) return;
  // The viewer's own address is given as the sender, which lets the notice pass the ownership test
  // in messageSelectionChanged.
  messageSelectionChanged({core::kMRPMessageSelectionChangedNotification,
                           nullptr,
                           {{"sender", addressText(messageViewer())}}});
}

void SidebarController::messageSelectionChanged(const ns::Notification& notification) {
  const Id viewer = messageViewer();
  if (!viewer) return;
  const std::string sender = textOf(notification.userInfo, "sender");
  static const objc::SEL paneGetter = objc::sel("viewingPaneViewController");
  static const objc::SEL conversationGetter = objc::sel("conversationViewController");
  static const objc::SEL windowGetter = objc::sel("window");
  const Id pane = ui::respondsTo(viewer, paneGetter) ? objc::send<Id>(viewer, paneGetter) : nullptr;
  const Id conversation =
      ui::respondsTo(pane, conversationGetter) ? objc::send<Id>(pane, conversationGetter) : nullptr;
  // Notices can come from other viewers, so the sender must be this viewer or its conversation
  // controller. A notice without a sender gives an empty text and matches neither.
  const bool ours =
      sender == addressText(viewer) || (conversation && sender == addressText(conversation));
  if (!ours) return;

  const auto window = ui::respondsTo(viewer, windowGetter)
                          ? ui::as<ui::Window>(objc::send<Id>(viewer, windowGetter))
                          : nullptr;
  setCurrentMessageResponder(window ? window->firstResponder() : nullptr);
  proxy_->insertIntoResponderChainAfter(viewer);

  const Id message = objc::send<Id>(viewer, "quorvellaSelectedMessage");
  // With nothing selected, message and person are cleared and the not-found pane is shown without
  // a person. The sidebar itself is hidden only if the setting asks for it.
  if (!message) {
    setCurrentMessage(nullptr);
    setCustomer(nullptr);
    objc::send<void(Id)>(notFound_, "setCustomer:", Id());
    pushController(notFound_);
    if (core::SettingsDomain().boolForKey(core::keys::kHideSidebarIfNoSelection)) {
      toggleHiddenBecauseNoSelectionWithHidden(true);
    }
    return;
  }

  // This lifts the no-selection flag before asking to show the sidebar, as setHidden refuses to
  // unhide while the flag is set. A container that is too short still keeps it hidden.
  toggleHiddenBecauseNoSelectionWithHidden(false);
  const Id person = personFor(addressForMessage(message), moc_);
  const std::string address = lowered(recordText(person, "email"));
  // Only a pending load for this same address is awaited or cancelled here; one for another person
  // is replaced or forgotten in loadCustomer.
  if (const auto identifier = pendingLoadFor(address)) {
    // Dropping the fraction makes the wait between four and five seconds: a load started at 100.9
    // counts as 100, so at 104.5 it is still awaited (100 > 99.5), but at 105 it is cancelled. A
    // missing time counts as 0, which is long past.
    const double loadedAt = std::trunc(pendingLoadedAt().value_or(0));
    if (loadedAt > nowSinceReferenceDate() - kSamePersonWait) return;
    objc::send<void(std::string)>(remoteController(), "cancelLoadWithIdentifier:", *identifier);
    setCurrentlyLoadingCustomer(nullptr);
  }
  // The person has to be set before loadCustomer, which works from customer_ and not from an
  // argument.
  setCurrentMessage(message);
  setCustomer(person);
  loadCustomer();
  objc::send<void(Id)>(notFound_, "setCustomer:", person);
  objc::send<void(Id)>(customerPane_, "setCustomer:", person);
}

// Does nothing while the sidebar is collapsed (toggle state other than 1).
// updateSidebarWithToggleState sends loadCustomer again on expanding, so a person chosen in the
// meantime is loaded then.
void SidebarController::loadCustomer() {
  if (!customer_ || toggleState_ != 1) return;
  const std::string email = recordText(customer_, "email");
  if (email.empty()) return;
  const std::string address = lowered(email);
  const std::string identifier =
      objc::send<std::string>(remoteController(), "loadSummaryWithEmail:", address);
  // An identifier means there is an answer to wait for. It is filed under the lower-cased address,
  // the form in which the other methods look it up.
  if (!identifier.empty()) {
    setPendingLoad(nowSinceReferenceDate(), address, identifier);
  } else if (currentlyLoading_ && !pendingLoadFor(address)) {
    // An earlier person's answer would otherwise switch the pane under this one.
    setCurrentlyLoadingCustomer(nullptr);
  }
  // The pane is chosen at once from what the record already knows; customerLoadingFinished may
  // switch it when the answer comes.
  resetWithController(objc::send<bool>(customer_, "knownRemotely") ? customerPane_ : notFound_);
}

// Ends the pending load if the answer concerns it, then picks the pane: the person pane for a
// found contact, the cached knowledge after an error, the not-found pane otherwise.
void SidebarController::customerLoadingFinished(const ns::Notification& notification) {
  if (!currentlyLoading_) return;
  bool ours = false;
  std::string shown;
  for (const ns::Value& address : answerAddresses(notification.object)) {
    const auto* text = address.as<std::string>();
    if (text == nullptr) continue;
    shown += (shown.empty() ? "" : ", ") + *text;
    // One matching address is enough, since a contact may have been asked for by any of its three.
    // The loop still runs on after a match to collect every address for the log line below.
    if (!ours && pendingLoadFor(lowered(*text))) ours = true;
  }
  // An answer about someone else leaves the pending record in place, so the awaited one can still
  // arrive.
  if (!ours) return;
  setCurrentlyLoadingCustomer(nullptr);
  if (notification.name == crm::kMRPLoadFoundCustomerNotification) {
    resetWithController(customerPane_);
    return;
  }
  // A load that failed on the way says nothing about the person: the cache decides.
  if (ns::find(dictionaryOf(notification.object), "error") != nullptr) {
    const bool known = customer_ && objc::send<bool>(customer_, "knownRemotely");
    resetWithController(known ? customerPane_ : notFound_);
    return;
  }
  QVL_LOG_FEATURE(8,
                  "Customer loading finished => Showing not found controller for addresses:'%@' "
                  "and notification:%@",
                  shown, notification.name);
  resetWithController(notFound_);
}

// Gives the identifier of the load under way for a lower-cased address. The record has two
// entries, such as loadedAt = 100.9 and the address = its identifier, so asking for a different
// address finds nothing.
std::optional<std::string> SidebarController::pendingLoadFor(const std::string& address) const {
  if (!currentlyLoading_ || address.empty()) return std::nullopt;
  const ns::Dictionary record = dictionaryOf(currentlyLoading_);
  const ns::Value* identifier = ns::find(record, address);
  if (identifier == nullptr || address == kLoadedAtKey || !identifier->as<std::string>())
    return std::nullopt;
  return *identifier->as<std::string>();
}

// Seconds since the 2001 reference date, on the same scale as nowSinceReferenceDate, so the two
// can be compared directly.
std::optional<double> SidebarController::pendingLoadedAt() const {
  if (!currentlyLoading_) return std::nullopt;
  const ns::Dictionary record = dictionaryOf(currentlyLoading_);
  const ns::Value* loadedAt = ns::find(record, kLoadedAtKey);
  if (loadedAt == nullptr) return std::nullopt;
  return loadedAt->doubleValue();
}

// Builds a fresh record instead of adding to the old one, so at most one address is pending at a
// time and the start time belongs to it.
void SidebarController::setPendingLoad(double loadedAt, const std::string& address,
                                       const std::string& identifier) {
  setCurrentlyLoadingCustomer(ns::ValueObject::make(
      ns::Value(ns::Dictionary{{kLoadedAtKey, ns::Value(loadedAt)}, {address, identifier}})));
}

}  // namespace qv::sidebar

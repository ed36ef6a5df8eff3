/*
 * Keeps the state of the preferences page and moves it between the stored settings, the controls
 * and the CRM client. The state sits in values_: the update...Values methods fill it from the
 * settings and show it, while the update...Settings methods take a control's state into it and
 * write it out. A change of the settings from anywhere leads back to sidebarPrefsChanged, so the
 * page follows outside writes. initialize() must run first, then the view is loaded, then
 * moduleWasInstalled fills the page. Controls are held weakly, and a missing one only means that
 * nothing is drawn.
 */
#include "plugin/core/preferences/sidebar_preferences.h"

#include <cctype>

#include "platform/appkit/interface.h"
#include "platform/appkit/visual_format.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/url.h"
#include "platform/foundation/user_defaults.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/preferences/preferences_seams.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/core/utilities/helper_script.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/update_settings_keys.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

// A switch of the page: its property, its key and its value when the key is absent.
struct Switch {
  // Must be a name switchSlot knows, since the loops over the tables dereference its result
  // without a test.
  const char* property;
  std::string_view key;
  // Applies only when the key is missing; a stored false stays false even where this is true.
  bool whenAbsent;
};

constexpr Switch kEmailSwitches[] = {
    {"shouldSendAllMessagesToIS", keys::kSendEmailsToInfusionsoftByDefault, true},
    {"shouldLookForZenEmailAddress", keys::kUseZenDeskLookupRule, false},
    {"shouldHideSidebarIfNoSelection", keys::kHideSidebarIfNoSelection, false},
};
constexpr Switch kUpdaterSwitches[] = {
    {"enableAutomaticChecks", update_keys::kEnableAutomaticChecks, true},
    {"checkForBetaReleases", update_keys::kEnableBetaUpdates, false},
};

// With enableAutomaticChecks, no entry gives true and a stored false gives false.
bool storedSwitch(const ns::Dictionary& settings, const Switch& entry) {
  const ns::Value* value = ns::find(settings, entry.key);
  if (value == nullptr) return entry.whenAbsent;
  return value->boolValue();
}

// Missing, empty and non-string values all give nothing, so callers have one case to handle.
std::optional<std::string> storedText(std::string_view key) {
  const auto value = SettingsDomain().objectForKey(key);
  if (!value || MRPIsEmpty(*value) || !value->as<std::string>()) return std::nullopt;
  return *value->as<std::string>();
}

// The CRM client, when one has been made; reading it makes it (as the principal does).
std::shared_ptr<crm::InfusionsoftController> crmClient() {
  // Asked through the principal object by selector. The result is null when there is no principal,
  // when it lacks the method or when it returns another type.
  const Id principal = sidebarModule();
  if (!principal || !objc::respondsToSelector(principal.get(), objc::sel("remoteController")))
    return nullptr;
  return std::dynamic_pointer_cast<crm::InfusionsoftController>(
      objc::send<Id>(principal, "remoteController"));
}

}  // namespace

SidebarPreferences::~SidebarPreferences() = default;

// Goes through the runtime class, so callers share the instance the client uses. Null when the
// class is not found or its instance is of another type.
std::shared_ptr<SidebarPreferences> SidebarPreferences::shared() {
  Class* cls = MRPClassFromString(kSidebarPreferencesClassName);
  if (cls == nullptr) return nullptr;
  return std::dynamic_pointer_cast<SidebarPreferences>(objc::send<Id>(cls, "sharedInstance"));
}

// Sets up what does not need the view: icon, observers, script availability and the cache time.
// The observers hold the page weakly, so they do not keep it alive.
void SidebarPreferences::initialize() {
  if (const auto bundle = pluginBundle()) {
    if (const auto icon = bundle->pathForResource("toolbar-icon", "png"))
      iconImage_ = BoxedValue::text(icon->string());
  }
  const std::weak_ptr<SidebarPreferences> weak =
      std::static_pointer_cast<SidebarPreferences>(self());
  // The notice comes on the thread that wrote; the values are read back on the main queue.
  observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
      std::string(ns::kUserDefaultsDidChange), nullptr, ns::Queue::main(),
      [weak](const ns::Notification&) {
        if (const auto self = weak.lock()) self->sidebarPrefsChanged();
      }));
  // Posted by the CRM client on the main thread, before the sign-in sheet's own handling.
  observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
      std::string(crm::kQVLOAuthAuthReceivedNotification), nullptr,
      [weak](const ns::Notification& notification) {
        if (const auto self = weak.lock()) self->oauthUpdated(notification);
      }));
  values_.connectionValidated = false;
  MRPUtilities::sharedInstance().setScriptPathComponent("CVW");
  values_.canSendDebugInfo = debugInfoScriptIsAvailable();
  values_.canRunHelperScript = helperScriptIsAvailable();
  // The one place where the cache time is read from the settings; later refreshes show the value
  // held in values_.
  values_.customerDataCacheTimeout =
      static_cast<long>(SettingsDomain().integerForKey(keys::kCustomerCacheTimeout));
}

// Loads the interface on first use with the page as owner. A failed load is logged and tried again
// at the next call, because prefView() is still null.
std::shared_ptr<ui::View> SidebarPreferences::viewForPreferenceNamed() {
  if (!prefView()) {
    const auto loaded = ui::loadInterface(kSidebarPreferencesClassName, self());
    if (!loaded) ns::logLine("The preferences page could not load its view: " + loaded.error());
  }
  return prefView();
}

// Brings the page up to date once it is installed. The connection state is settled before
// updateConnectionView, which chooses its text and its hidden view by it.
void SidebarPreferences::moduleWasInstalled() {
  // The view is pinned only when it already has a superview; the name "myBox" ties the table to
  // the formats.
  if (const auto view = prefView(); view && view->superview()) {
    const ui::LayoutViews views{{"myBox", view}};
    for (const char* format : {"H:|-(0)-[myBox]-(0)-|", "V:|-(0)-[myBox]-(0)-|"}) {
      auto constraints = ui::constraintsWithVisualFormat(format, {}, views);
      if (constraints) view->superview()->addConstraints(*constraints);
    }
  }
  if (const auto client = crmClient()) {
    // An access token is what counts as being connected.
    if (client->oauthController() && client->oauthController()->accessToken()) {
      values_.connectionValidated = true;
      // A missing stored name leaves the current one in place, unlike oauthUpdated, which then
      // clears it.
      if (auto name = storedText(keys::kApplicationUserName)) values_.userName = std::move(name);
    }
  }
  values_.productVersionInfo =
      "Quorvella " + pluginShortVersion() + " \u2013 build " + std::to_string(bundleBuildVersion());
  values_.buildInfo = "(" + branchName() + ": " + commitHash() + ")";
  updateUpdaterValues();
  updateEmailValues();
  updateConnectionView();
  updateAppPath();
  // Set last, so whoever reads it as true finds the values above filled in.
  values_.moduleOpened = true;
}

ui::Size SidebarPreferences::minSize() const {
  if (!prefView()) return {0, 0};
  return prefView()->bounds().size;
}

// Indexes outside 0 to 2 are ignored. The choice is remembered even when there is no tab view yet.
void SidebarPreferences::selectPrefsTab(long tab) {
  if (tab < 0 || tab > 2) return;
  if (tabView_) tabView_->selectItemAtIndex(tab);
  selectedTab_ = tab;
}

void SidebarPreferences::tabDidSelect(const std::shared_ptr<ui::TabViewItem>& item) {
  // The tab with identifier "2" shows the e-mail switches again from the settings each time it is
  // chosen.
  if (item && item->identifier() == "2") updateEmailValues();
}

void SidebarPreferences::sidebarPrefsChanged() {
  updateUpdaterValues();
  updateEmailValues();
}

// Without a token the connection state stays as it was; only the account address is worked out
// anew.
void SidebarPreferences::oauthUpdated(const ns::Notification& notification) {
  const auto oauth = std::dynamic_pointer_cast<crm::SimpleOAuth2>(notification.object);
  if (oauth && oauth->accessToken()) {
    values_.userName = storedText(keys::kApplicationUserName);
    values_.connectionValidated = true;
  }
  updateAppPath();
}

// Stores all three e-mail switches, whichever control sent the message. A sender that is not a
// known checkbox changes nothing and the current values are written.
void SidebarPreferences::updateEmailSettings(const Id& sender) {
  // The binding: a checkbox of a switch gives the switch its state first.
  if (const auto box = std::dynamic_pointer_cast<ui::Button>(sender);
      box && box->isCheckbox() && switchSlot(box->identifier())) {
    *switchSlot(box->identifier()) = box->state() != 0;
  }
  // A copy, so that what is stored and what the recording controller is told below are the same
  // values.
  const Values now = values_;
  const auto written = SettingsDomain().update([&now](ns::Dictionary& settings) {
    settings[std::string(keys::kSendEmailsToInfusionsoftByDefault)] = now.shouldSendAllMessagesToIS;
    settings[std::string(keys::kUseZenDeskLookupRule)] = now.shouldLookForZenEmailAddress;
    settings[std::string(keys::kHideSidebarIfNoSelection)] = now.shouldHideSidebarIfNoSelection;
  });
  if (!written) ns::logLine("Could not store the e-mail settings: " + written.error());
  // The recording controller keeps the default that new compose windows' checkboxes start from.
  Class* recording = MRPClassFromString("QVLMessageDeliveryController");
  const Id controller = recording ? objc::send<Id>(recording, "sharedController") : Id();
  // The selector is looked up once. The controller is found by class name, so its support for the
  // method is tested before sending.
  static const SEL setDefault = objc::sel("setSendOutgoingMessageDefault:");
  if (!controller || !objc::respondsToSelector(controller.get(), setDefault)) {
    preferencesStepNotBuilt("setting the compose checkbox's default in the recording controller");
    return;
  }
  objc::send<void(bool)>(controller, setDefault, now.shouldSendAllMessagesToIS);
}

// Stores the cache time in seconds. A text field as sender supplies it; with any other sender the
// current value is written.
void SidebarPreferences::updateCacheTimeout(const Id& sender) {
  if (const auto field = std::dynamic_pointer_cast<ui::TextField>(sender)) {
    const std::string& text = field->stringValue();
    long seconds = 0;
    // At most nine digits, so the largest value is 999999999, which fits even a 32-bit long and
    // cannot make stol throw. "3600" passes; an empty text, "-5", "1.5" and "1234567890" do not.
    bool digits = !text.empty() && text.size() < 10;
    for (const char c : text)
      digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits) {
      ns::logLine("The contact-cache time is not a number of seconds: " + text);
      // Refused input is replaced by the value still in force, and nothing is stored.
      field->setStringValue(std::to_string(values_.customerDataCacheTimeout));
      return;
    }
    seconds = std::stol(text);
    values_.customerDataCacheTimeout = seconds;
  }
  const std::int64_t seconds = values_.customerDataCacheTimeout;
  const auto written = SettingsDomain().update([seconds](ns::Dictionary& settings) {
    settings[std::string(keys::kCustomerCacheTimeout)] = ns::Value(seconds);
  });
  if (!written) ns::logLine("Could not store the contact-cache time: " + written.error());
}

// Works like updateEmailSettings for the two update switches: the checkbox first sets its value,
// then both are stored in one update.
void SidebarPreferences::updateUpdaterSettings(const Id& sender) {
  if (const auto box = std::dynamic_pointer_cast<ui::Button>(sender);
      box && box->isCheckbox() && switchSlot(box->identifier())) {
    *switchSlot(box->identifier()) = box->state() != 0;
  }
  const bool automatic = values_.enableAutomaticChecks;
  const bool beta = values_.checkForBetaReleases;
  const auto written = SettingsDomain().update([=](ns::Dictionary& settings) {
    settings[std::string(update_keys::kEnableAutomaticChecks)] = automatic;
    settings[std::string(update_keys::kEnableBetaUpdates)] = beta;
  });
  if (!written) ns::logLine("Could not store the update settings: " + written.error());
}

void SidebarPreferences::updateEmailValues() {
  // One read serves all the switches, so they come from the same state of the settings.
  const ns::Dictionary settings = SettingsDomain().read();
  for (const auto& entry : kEmailSwitches) {
    *switchSlot(entry.property) = storedSwitch(settings, entry);
    showSwitch(entry.property);
  }
}

// Also refreshes the cache-time field, from values_ and not from the settings just read.
void SidebarPreferences::updateUpdaterValues() {
  const ns::Dictionary settings = SettingsDomain().read();
  for (const auto& entry : kUpdaterSwitches) {
    *switchSlot(entry.property) = storedSwitch(settings, entry);
    showSwitch(entry.property);
  }
  if (const auto field = cacheField_.lock())
    field->setStringValue(std::to_string(values_.customerDataCacheTimeout));
}

void SidebarPreferences::updateAppPath() {
  // Cleared first, so the early return for a missing account name leaves no old address on the
  // page.
  values_.fullApplicationPath.reset();
  if (const auto label = addressLabel_.lock()) label->setStringValue("");
  const auto name = storedText(keys::kApplicationName);
  if (!name) return;
  std::string domain;
  // The client's own configuration comes first; the service configuration stands in when there is
  // no client. With neither, the domain stays empty.
  if (const auto client = crmClient()) {
    domain = client->configuration().accountDomain;
  } else if (const auto configuration = crm::serviceConfiguration()) {
    domain = configuration->accountDomain;
  }
  // The result may be empty, in which case the label is blank and the reason is logged.
  values_.fullApplicationPath = accountAddress(*name, domain);
  if (const auto label = addressLabel_.lock())
    label->setStringValue(values_.fullApplicationPath.value_or(""));
  if (!values_.fullApplicationPath)
    ns::logLine("The account name is not one host name label; no account address is shown");
}

// Shows the sign-in state held in values_. When not connected, it reveals the unconnected view and
// stops before the sync status is asked for.
void SidebarPreferences::updateConnectionView() {
  if (const auto label = userNameLabel_.lock()) {
    label->setStringValue(values_.connectionValidated
                              ? "Signed in as " + values_.userName.value_or("(unknown)")
                              : "Not connected");
  }
  if (!values_.connectionValidated) {
    if (unconnectedView_) unconnectedView_->setHidden(false);
    return;
  }
  if (unconnectedView_) unconnectedView_->setHidden(true);
  // The recording controller has the sync service read the user's status; the page shows what
  // is known now.
  Class* recording = MRPClassFromString("QVLMessageDeliveryController");
  const Id controller = recording ? objc::send<Id>(recording, "sharedController") : Id();
  // A controller without this method is treated like a missing one: the step is logged and
  // syncUserInfo keeps its value.
  static const SEL load = objc::sel("loadUserSyncingServerStatus");
  if (!controller || !objc::respondsToSelector(controller.get(), load)) {
    preferencesStepNotBuilt("the message sync status");
    return;
  }
  objc::send<void>(controller, load);
  values_.syncUserInfo = objc::send<bool>(controller, "userIsSyncing");
}

// Hands the check to the principal object when it offers one; otherwise the step is logged as
// skipped.
void SidebarPreferences::checkForUpdate() {
  const Id principal = sidebarModule();
  static const SEL check = objc::sel("checkForUpdatesInBackground:");
  if (principal && objc::respondsToSelector(principal.get(), check)) {
    objc::send<void(bool)>(principal, check, false);
  } else {
    preferencesStepNotBuilt("the update check");
  }
}

// The address to open is the button's alternate title. Only an http or https address with a host
// is opened; anything else is dropped silently.
void SidebarPreferences::openAltSiteURL(const Id& sender) {
  const auto button = std::dynamic_pointer_cast<ui::Button>(sender);
  if (!button) return;
  const std::string& address = button->alternateTitle();
  const auto url = ns::URL::parse(address);
  if (!address.starts_with("http") || !url || (url->scheme != "http" && url->scheme != "https") ||
      url->host.empty())
    return;
  // The host must be written: a parser that mends "http:///x" would make one up.
  const std::string written = address.substr(url->scheme.size());
  if (!written.starts_with("://") || written.size() <= 3 || written[3] == '/') return;
  ui::Workspace::shared().openURL(address);
}

// Maps a property name to its field in values_, or to null, which callers also use to test whether
// a checkbox belongs to a switch. A new switch needs an entry here, in a table above and in the
// runtime class's list of properties.
bool* SidebarPreferences::switchSlot(const std::string& name) {
  if (name == "shouldSendAllMessagesToIS") return &values_.shouldSendAllMessagesToIS;
  if (name == "shouldLookForZenEmailAddress") return &values_.shouldLookForZenEmailAddress;
  if (name == "shouldHideSidebarIfNoSelection") return &values_.shouldHideSidebarIfNoSelection;
  if (name == "enableAutomaticChecks") return &values_.enableAutomaticChecks;
  if (name == "checkForBetaReleases") return &values_.checkForBetaReleases;
  return nullptr;
}

// The casts let a const method share the lookup; the field is only read. An unknown name gives
// false.
bool SidebarPreferences::switchValue(const std::string& name) const {
  return const_cast<SidebarPreferences*>(this)->switchSlot(name) != nullptr &&
         *const_cast<SidebarPreferences*>(this)->switchSlot(name);
}

// Changes memory and checkbox but not the settings. False means that the name is unknown and
// nothing was changed.
bool SidebarPreferences::setSwitchValue(const std::string& name, bool on) {
  bool* slot = switchSlot(name);
  if (slot == nullptr) return false;
  *slot = on;
  showSwitch(name);
  return true;
}

void SidebarPreferences::setCustomerDataCacheTimeout(long seconds) {
  values_.customerDataCacheTimeout = seconds;
  if (const auto field = cacheField_.lock()) field->setStringValue(std::to_string(seconds));
}

void SidebarPreferences::setTabView(std::shared_ptr<ui::TabView> view) {
  tabView_ = std::move(view);
  // As delegate, the page is told when the user picks another tab.
  if (tabView_) tabView_->setDelegate(self());
}

// Ties a checkbox to a switch and shows its value at once, so values set before the view was
// loaded appear too. Binding the same name again replaces the earlier box.
void SidebarPreferences::bindSwitch(const std::string& name,
                                    const std::shared_ptr<ui::Button>& box) {
  if (!switchSlot(name) || !box) return;
  boundSwitches_[name] = box;
  showSwitch(name);
}

// A switch without a bound or living checkbox is passed over; its value is still held in values_.
void SidebarPreferences::showSwitch(const std::string& name) {
  const auto found = boundSwitches_.find(name);
  if (found == boundSwitches_.end()) return;
  if (const auto box = found->second.lock()) box->setState(switchValue(name) ? 1 : 0);
}

}  // namespace qv::core

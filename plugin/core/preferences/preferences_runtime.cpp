// The runtime class "MRPSidebarPreferences": the methods the client, the interface's controls and
// the rest of the plug-in send to the page, each handing on to SidebarPreferences.

#include "platform/appkit/control.h"
#include "platform/foundation/collections.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/preferences/sidebar_preferences.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;
using Page = SidebarPreferences;

// Registers a callable under a selector name. The callable takes the page and the selector first,
// then one parameter for each colon in the name, so "tabView:didSelectTabViewItem:" needs two
// more.
template <class F>
void add(Class& cls, const char* name, F method) {
  objc::addMethod(&cls, objc::sel(name), objc::imp(method));
}

// Absent text becomes a null object, which callers can tell apart from an empty string.
Id optionalText(const std::optional<std::string>& text) {
  return text ? BoxedValue::text(*text) : nullptr;
}

// Runs once the class exists, to give it its methods. Arguments come in as plain objects and are
// cast here; a cast to the wrong type gives null, so the page's own methods have to accept null.
void addPageMethods(Class& cls) {
  // The superclass is taken from the class itself and captured by the two overrides that call up
  // to it, init and moduleWasInstalled.
  Class* const base = cls.superclass();
  add(cls, "init", [base](Page& self, SEL) -> Id {
    // The superclass is initialized before the page's own setup, which registers observers and
    // fills values. The result of the super call is dropped and the page itself is returned.
    objc::sendSuper<Id>(&self, base, "init");
    self.initialize();
    return self.self();
  });
  add(cls, "awakeFromNib", [](Page&, SEL) {});
  // The interface carries the same name as the class; viewForPreferenceNamed loads it under that
  // constant too.
  add(cls, "preferencesNibName",
      [](Page&, SEL) { return std::string(kSidebarPreferencesClassName); });
  // The requested name is ignored, since there is a single page to give.
  add(cls, "viewForPreferenceNamed:", [](Page& self, SEL, std::string) -> Id {
    return self.viewForPreferenceNamed();
  });
  add(cls,
      "imageForPreferenceNamed:", [](Page& self, SEL, std::string) { return self.iconImage(); });
  add(cls, "iconImage", [](Page& self, SEL) { return self.iconImage(); });
  // The superclass does its part first; the page then pins its view and fills its values.
  add(cls, "moduleWasInstalled", [base](Page& self, SEL) {
    objc::sendSuper<void>(&self, base, "moduleWasInstalled");
    self.moduleWasInstalled();
  });
  add(cls, "selectPrefsTab:", [](Page& self, SEL, long tab) { self.selectPrefsTab(tab); });
  add(cls, "selectedTab", [](Page& self, SEL) { return self.selectedTab(); });
  // The connection tab is the one at index 0.
  add(cls, "showConnectionTab:", [](Page& self, SEL, Id) { self.selectPrefsTab(0); });
  // An item of another type turns into null, which tabDidSelect ignores.
  add(cls, "tabView:didSelectTabViewItem:", [](Page& self, SEL, Id, Id item) {
    self.tabDidSelect(std::dynamic_pointer_cast<ui::TabViewItem>(item));
  });
  // Also called directly, without this selector, by the page's observer of settings changes.
  add(cls, "sidebarPrefsChanged:", [](Page& self, SEL, Id) { self.sidebarPrefsChanged(); });
  add(cls,
      "updateEmailSettings:", [](Page& self, SEL, Id sender) { self.updateEmailSettings(sender); });
  add(cls,
      "updateCacheTimeout:", [](Page& self, SEL, Id sender) { self.updateCacheTimeout(sender); });
  add(cls, "updateUpdaterSettings:", [](Page& self, SEL, Id sender) {
    self.updateUpdaterSettings(sender);
  });
  add(cls, "updateEmailValues", [](Page& self, SEL) { self.updateEmailValues(); });
  add(cls, "updateUpdaterValues", [](Page& self, SEL) { self.updateUpdaterValues(); });
  add(cls, "updateAppPath", [](Page& self, SEL) { self.updateAppPath(); });
  add(cls, "updateConnectionView", [](Page& self, SEL) { self.updateConnectionView(); });
  add(cls, "checkForUpdate:", [](Page& self, SEL, Id) { self.checkForUpdate(); });
  add(cls, "openAltSiteURL:", [](Page& self, SEL, Id sender) { self.openAltSiteURL(sender); });
  add(cls, "connectWithOAuth:", [](Page& self, SEL, Id) { self.connectWithOAuth(); });
  add(cls, "closeAuthSheet:", [](Page& self, SEL, Id) { self.closeAuthSheet(); });
  add(cls, "disconnectFromInfusionsoft:", [](Page& self, SEL, Id) {
    self.disconnectFromInfusionsoft();
  });

  // Outlets.
  add(cls, "uninstallPlugin:", [](Page& self, SEL, Id) { self.uninstallPlugin(); });
  add(cls, "uninstallFailed", [](Page& self, SEL) { self.uninstallFailed(); });
  add(cls, "dialogDone:", [](Page& self, SEL, Id sender) { self.dialogDone(sender); });
  add(cls, "sendDebugInfo:", [](Page& self, SEL, Id) { self.sendDebugInfo(); });
  // The getters of outlets state Id as their return type; otherwise the lambda would return a
  // pointer to the concrete view class.
  add(cls, "uninstallWindow", [](Page& self, SEL) -> Id { return self.uninstallWindow(); });
  // Outlet setters cast what they are given, so connecting an object of the wrong type clears the
  // outlet instead of storing it.
  add(cls, "setUninstallWindow:", [](Page& self, SEL, Id sheet) {
    self.setUninstallWindow(std::dynamic_pointer_cast<ui::Window>(sheet));
  });
  add(cls, "uninstallFailedWindow",
      [](Page& self, SEL) -> Id { return self.uninstallFailedWindow(); });
  add(cls, "setUninstallFailedWindow:", [](Page& self, SEL, Id sheet) {
    self.setUninstallFailedWindow(std::dynamic_pointer_cast<ui::Window>(sheet));
  });
  add(cls, "tabView", [](Page& self, SEL) -> Id { return self.tabView(); });
  // Besides storing the view, setTabView makes the page its delegate, which is how
  // "tabView:didSelectTabViewItem:" comes to be sent.
  add(cls, "setTabView:", [](Page& self, SEL, Id view) {
    self.setTabView(std::dynamic_pointer_cast<ui::TabView>(view));
  });
  add(cls, "unconnectedView", [](Page& self, SEL) -> Id { return self.unconnectedView(); });
  add(cls, "setUnconnectedView:", [](Page& self, SEL, Id view) {
    self.setUnconnectedView(std::dynamic_pointer_cast<ui::View>(view));
  });
  add(cls, "oAuthWebView", [](Page& self, SEL) -> Id { return self.oAuthWebView(); });
  add(cls, "setOAuthWebView:", [](Page& self, SEL, Id view) {
    self.setOAuthWebView(std::dynamic_pointer_cast<webkit::WebView>(view));
  });
  add(cls, "authorizationSheet", [](Page& self, SEL) -> Id { return self.authorizationSheet(); });
  add(cls, "setAuthorizationSheet:", [](Page& self, SEL, Id sheet) {
    self.setAuthorizationSheet(std::dynamic_pointer_cast<ui::Window>(sheet));
  });

  // Properties.
  for (const char* name :
       {"shouldSendAllMessagesToIS", "shouldLookForZenEmailAddress",
        "shouldHideSidebarIfNoSelection", "enableAutomaticChecks", "checkForBetaReleases"}) {
    // Each getter and setter keeps its own copy of the name and looks the switch up at every call.
    // These names must match those switchSlot knows: an unknown one would read as false and ignore
    // writes.
    const std::string property = name;
    std::string setter = "set" + property + ":";
    // Index 3 is the first letter after "set": "setshouldHideSidebarIfNoSelection:" becomes
    // "setShouldHideSidebarIfNoSelection:". The unsigned cast is there because toupper is
    // undefined for negative values.
    setter[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(setter[3])));
    add(cls, name, [property](Page& self, SEL) { return self.switchValue(property); });
    // Changes the value in memory and its checkbox. Nothing is stored until updateEmailSettings:
    // or updateUpdaterSettings: runs.
    objc::addMethod(&cls, objc::sel(setter), objc::imp([property](Page& self, SEL, bool on) {
      self.setSwitchValue(property, on);
    }));
  }
  // From here on the properties are read-only to callers, apart from the cache time. The page
  // changes them itself as the connection and the settings change.
  add(cls, "connectionValidated",
      [](Page& self, SEL) { return self.values().connectionValidated; });
  add(cls, "userName", [](Page& self, SEL) { return optionalText(self.values().userName); });
  add(cls, "fullApplicationPath",
      [](Page& self, SEL) { return optionalText(self.values().fullApplicationPath); });
  add(cls, "syncUserInfo", [](Page& self, SEL) { return self.values().syncUserInfo; });
  add(cls, "customerDataCacheTimeout",
      [](Page& self, SEL) { return self.values().customerDataCacheTimeout; });
  // Sets the value and the bound field without storing it; updateCacheTimeout: is what writes it
  // to the settings.
  add(cls, "setCustomerDataCacheTimeout:", [](Page& self, SEL, long seconds) {
    self.setCustomerDataCacheTimeout(seconds);
  });
  add(cls, "canSendDebugInfo", [](Page& self, SEL) { return self.values().canSendDebugInfo; });
  add(cls, "canRunHelperScript", [](Page& self, SEL) { return self.values().canRunHelperScript; });
  add(cls, "productVersionInfo", [](Page& self, SEL) { return self.values().productVersionInfo; });
  add(cls, "buildInfo", [](Page& self, SEL) { return self.values().buildInfo; });
  add(cls, "moduleOpened", [](Page& self, SEL) { return self.values().moduleOpened; });
  add(cls, "shouldBeShowingAuthProgressIndicator",
      [](Page& self, SEL) { return self.values().shouldBeShowingAuthProgressIndicator; });
}

// Static initialization registers the class, so other code can find it by name without calling
// anything here. The superclass is given by name as well.
const objc::ClassRegistrar kPageRegistrar{{.name = kSidebarPreferencesClassName,
                                           .superclass = mail::kPreferencesModuleClassName,
                                           .factory = objc::instanceFactory<SidebarPreferences>(),
                                           .setup = &addPageMethods}};

}  // namespace
}  // namespace qv::core

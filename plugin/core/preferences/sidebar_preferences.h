#pragma once

// The plug-in's page in the mail client's preferences window, "MRPSidebarPreferences", a
// subclass of the client's "NSPreferencesModule" with one shared instance. The page shows the CRM
// connection (sign-in sheet and disconnecting, sign_in_sheet.cpp), the e-mail options, the
// contact-cache time, the update settings and check, the version and build.
//
// Settings: every write reads the whole settings domain, changes its keys and writes it back at
// once (SettingsDomain::update); the page writes only from its control actions. Reading values
// back (when the module is installed, on a user-defaults change, when the e-mail tab is selected,
// when a token arrives) only sets the page's properties and the controls bound to them; it never
// writes, so a change notice cannot make another. The notices of user defaults come on the thread
// that wrote; the page reads back on the main queue.
//
// Runtime interface (besides the module's): the properties of the Data model as getters and
// setters (bool, long, text), the outlets' setters (setTabView:, setUnconnectedView:,
// setOAuthWebView:, setAuthorizationSheet:), preferencesNibName, viewForPreferenceNamed:,
// imageForPreferenceNamed:, moduleWasInstalled, selectPrefsTab: (long), showConnectionTab:,
// tabView:didSelectTabViewItem:, sidebarPrefsChanged:, oauthUpdated:, updateEmailSettings:,
// updateCacheTimeout:, updateUpdaterSettings:, updateEmailValues, updateUpdaterValues,
// updateAppPath, updateConnectionView, checkForUpdate:, openAltSiteURL:, and the sign-in
// sheet's connectWithOAuth:, closeAuthSheet:, disconnectFromInfusionsoft:, and uninstalling and
// debug information (uninstall.cpp): uninstallPlugin:, uninstallFailed, dialogDone:,
// sendDebugInfo:, setUninstallWindow:, setUninstallFailedWindow:. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/tab_view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/notification_center.h"
#include "platform/mail/preferences.h"
#include "platform/webkit/web_view.h"
#include "plugin/core/utilities/account_address.h"

namespace qv::core {

inline constexpr const char* kSidebarPreferencesClassName = "MRPSidebarPreferences";
inline constexpr const char* kPrefsViewControllerClassName = "QVLPrefsViewController";
inline constexpr const char* kPrefsTabIdentifier = "quorvellaprefs";

class SidebarPreferences final : public mail::PreferencesModule,
                                 public webkit::WebFrameLoadDelegate {
 public:
  explicit SidebarPreferences(objc::Class* cls) : PreferencesModule(cls) {}
  ~SidebarPreferences() override;

  // The shared instance (made on first use), or null when the class is missing.
  static std::shared_ptr<SidebarPreferences> shared();

  // --- What the runtime methods do ---
  void initialize();
  std::shared_ptr<ui::View> viewForPreferenceNamed();
  void moduleWasInstalled();
  ui::Size minSize() const;
  void selectPrefsTab(long tab);
  void tabDidSelect(const std::shared_ptr<ui::TabViewItem>& item);
  void sidebarPrefsChanged();
  void oauthUpdated(const ns::Notification& notification);
  void updateEmailSettings(const objc::Id& sender);
  void updateCacheTimeout(const objc::Id& sender);
  void updateUpdaterSettings(const objc::Id& sender);
  void updateEmailValues();
  void updateUpdaterValues();
  void updateAppPath();
  void updateConnectionView();
  void checkForUpdate();
  void openAltSiteURL(const objc::Id& sender);

  // --- The sign-in sheet (sign_in_sheet.cpp) ---
  void connectWithOAuth();
  void finalizeExpressAuthorization(const ns::Notification& notification);
  void closeAuthSheet();
  void disconnectFromInfusionsoft();
  void didStartProvisionalLoad(webkit::WebView& view, webkit::WebFrame& frame) override;
  void didFailProvisionalLoad(webkit::WebView& view, const webkit::WebLoadError& error,
                              webkit::WebFrame& frame) override;
  void didCommitLoad(webkit::WebView& view, webkit::WebFrame& frame) override;
  void didFinishLoad(webkit::WebView& view, webkit::WebFrame& frame) override;
  void didFailLoad(webkit::WebView& view, const webkit::WebLoadError& error,
                   webkit::WebFrame& frame) override;

  // --- Uninstalling and debug information (uninstall.cpp) ---
  // The confirmation sheet on the page's window; ended with 1 it removes the bundle's
  // "UninstallPaths" and relaunches the client through the helper script.
  void uninstallPlugin();
  void uninstallConfirmed(long returnCode);
  // The failure sheet; ended with 0 it shows the plug-in bundle selected in the file viewer.
  void uninstallFailed();
  // Ends the sheet holding the sender (a button) with the button's tag and puts it away.
  void dialogDone(const objc::Id& sender);
  void sendDebugInfo();
  const std::shared_ptr<ui::Window>& uninstallWindow() const { return uninstallWindow_; }
  void setUninstallWindow(std::shared_ptr<ui::Window> sheet) {
    uninstallWindow_ = std::move(sheet);
  }
  const std::shared_ptr<ui::Window>& uninstallFailedWindow() const {
    return uninstallFailedWindow_;
  }
  void setUninstallFailedWindow(std::shared_ptr<ui::Window> sheet) {
    uninstallFailedWindow_ = std::move(sheet);
  }

  // --- Properties ---
  struct Values {
    bool connectionValidated = false;
    std::optional<std::string> userName;
    std::optional<std::string> fullApplicationPath;
    bool syncUserInfo = false;
    bool shouldSendAllMessagesToIS = true;
    bool shouldLookForZenEmailAddress = false;
    bool shouldHideSidebarIfNoSelection = false;
    bool enableAutomaticChecks = true;
    bool checkForBetaReleases = false;
    long customerDataCacheTimeout = 0;
    bool canSendDebugInfo = false;
    bool canRunHelperScript = false;
    std::string productVersionInfo;
    std::string buildInfo;
    bool moduleOpened = false;
    bool shouldBeShowingAuthProgressIndicator = false;
  };
  const Values& values() const { return values_; }
  long selectedTab() const { return selectedTab_; }
  const objc::Id& iconImage() const { return iconImage_; }

  // A switch's value, by its property name; false for a name that is no switch.
  bool switchValue(const std::string& name) const;
  // Sets the switch and the checkbox bound to it; false for a name that is no switch.
  bool setSwitchValue(const std::string& name, bool on);
  void setCustomerDataCacheTimeout(long seconds);

  const std::shared_ptr<ui::TabView>& tabView() const { return tabView_; }
  void setTabView(std::shared_ptr<ui::TabView> view);
  const std::shared_ptr<ui::View>& unconnectedView() const { return unconnectedView_; }
  void setUnconnectedView(std::shared_ptr<ui::View> view) { unconnectedView_ = std::move(view); }
  const std::shared_ptr<webkit::WebView>& oAuthWebView() const { return oAuthWebView_; }
  void setOAuthWebView(std::shared_ptr<webkit::WebView> view) { oAuthWebView_ = std::move(view); }
  const std::shared_ptr<ui::Window>& authorizationSheet() const { return authorizationSheet_; }
  void setAuthorizationSheet(std::shared_ptr<ui::Window> sheet) {
    authorizationSheet_ = std::move(sheet);
  }
  // Binds a checkbox to a switch (by the property name): it shows the switch's value from now on.
  void bindSwitch(const std::string& name, const std::shared_ptr<ui::Button>& box);
  void bindCacheField(const std::shared_ptr<ui::TextField>& field) { cacheField_ = field; }
  // Labels that show the signed-in name and the account's address.
  void bindLabels(const std::shared_ptr<ui::TextField>& userName,
                  const std::shared_ptr<ui::TextField>& address) {
    userNameLabel_ = userName;
    addressLabel_ = address;
  }

 private:
  bool* switchSlot(const std::string& name);
  void showSwitch(const std::string& name);
  void stopObservingSignIn();

  Values values_;
  long selectedTab_ = 0;
  objc::Id iconImage_;
  std::shared_ptr<ui::TabView> tabView_;
  std::shared_ptr<ui::View> unconnectedView_;
  std::shared_ptr<webkit::WebView> oAuthWebView_;
  std::shared_ptr<ui::Window> authorizationSheet_;
  std::shared_ptr<ui::Window> uninstallWindow_;
  std::shared_ptr<ui::Window> uninstallFailedWindow_;
  std::map<std::string, std::weak_ptr<ui::Button>> boundSwitches_;
  std::weak_ptr<ui::TextField> cacheField_;
  std::weak_ptr<ui::TextField> userNameLabel_;
  std::weak_ptr<ui::TextField> addressLabel_;
  std::vector<ns::ObserverToken> observers_;
  std::vector<ns::ObserverToken> signInObservers_;
  std::weak_ptr<objc::Object> signInClient_;
};

}  // namespace qv::core

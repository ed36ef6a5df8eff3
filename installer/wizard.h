#pragma once
// The installer's wizard: one window with a page, a label and a row of buttons, walking the
// stages of the information list. Continue, Back and Uninstall move through the stages; an
// "Install" stage reached going forwards runs the installation (after the mail client has quit),
// and the result page offers Launch Mail and Quit. The work itself and quitting the mail client
// are given as services, so the wizard is tested alone. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "installer/stages.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/window.h"
#include "platform/foundation/bundle.h"
#include "platform/webkit/delegates.h"
#include "platform/webkit/web_view.h"

namespace installer {

inline constexpr const char* kStringsTable = "InstallerStrings";
inline constexpr const char* kMailIdentifier = "com.apple.mail";

// What runs once the mail client is known not to run.
enum class PendingAction { kInstall, kUninstall };

enum class ButtonAction { kContinue, kGoBack, kUninstall, kLaunchMail, kQuitInstaller, kNone };

struct WizardButton {
  std::string title;
  bool enabled = true;
  bool hidden = false;
  ButtonAction action = ButtonAction::kNone;
};

struct WizardServices {
  std::function<bool()> mailRunning;
  // Asks to quit the running mail client; ends by calling the wizard's performPendingAction or
  // oneStageBack. Without it the pending action runs at once.
  std::function<void(PendingAction)> quitMailThen;
  std::function<long()> install;
  std::function<long()> uninstall;
  std::function<void()> launchMail;
  std::function<void()> terminate;
};

// The looked-up text of `key` in the installer's string table; a missing key shows upper case.
std::string localized(const ns::Bundle& bundle, const std::string& key);

class Wizard final : public webkit::WebPolicyDelegate, public std::enable_shared_from_this<Wizard> {
 public:
  Wizard(std::shared_ptr<ns::Bundle> bundle, WizardServices services);

  // Reads the information list, titles the window and shows stage 0.
  void start();

  // The buttons' actions.
  void press(ButtonAction action);
  // Clicks the visible, enabled button of that title; false when there is none.
  bool clickButton(const std::string& title);
  void continueButtonAction();
  void goBackButtonAction();
  void uninstallButtonAction();

  // The agreement sheet's buttons (1, -1, 0).
  void licenseAgree();
  void licenseDisagree();
  void licenseReadAgain();

  // Called by the quit flow.
  void performPendingAction(PendingAction action);
  void oneStageBack();

  // Shows a configuration-error page naming `description`.
  void reportError(const std::string& description);

  // A navigation in the page: a clicked link goes to the default browser and is refused here.
  void decidePolicyForNavigation(webkit::WebView& view, const ns::URLRequest& request,
                                 webkit::WebFrame& frame,
                                 webkit::PolicyDecisionListener listener) override;
  // The stand-in web view does not say what started a navigation; a click on a link of the page
  // comes here.
  bool clickLink(const std::string& url);

  long stage() const { return stage_; }
  const InstallerInfo& info() const { return info_; }
  const std::string& label() const { return label_; }
  // The text last loaded into the page.
  const std::string& page() const { return page_; }
  const WizardButton& continueButton() const { return continue_; }
  const WizardButton& backButton() const { return back_; }
  const WizardButton& uninstallButton() const { return uninstall_; }
  bool agreed() const { return agreed_; }
  bool ended() const { return ended_; }
  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<ui::Window>& licenseSheet() const { return licenseSheet_; }
  const std::shared_ptr<webkit::WebView>& webView() const { return webView_; }
  const ns::Bundle& bundle() const { return *bundle_; }
  // Everything the window shows, as text (for the command shell).
  std::string describe() const;

 private:
  std::string text(const std::string& key) const { return localized(*bundle_, key); }
  void update(int direction);
  void installAction();
  void uninstallAction();
  void showResource(const std::string& name);
  void loadPage(const std::string& html);
  void continueTitle();
  void endLicenseSheet(long code);
  void didEndLicenseSheet(long code);
  void terminate();
  bool atLastStage() const { return stage_ + 1 >= static_cast<long>(info_.stages.size()); }

  std::shared_ptr<ns::Bundle> bundle_;
  WizardServices services_;
  InstallerInfo info_;
  long stage_ = 0;
  bool agreed_ = false;
  bool ended_ = false;
  std::string label_;
  std::string page_;
  WizardButton continue_{"Continue", true, false, ButtonAction::kContinue};
  WizardButton back_{"Go Back", false, false, ButtonAction::kGoBack};
  WizardButton uninstall_{"Uninstall", true, false, ButtonAction::kUninstall};
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::Window> licenseSheet_;
  std::shared_ptr<webkit::WebView> webView_;
};

}  // namespace installer

/*
 * Walks one window through a configured list of stages, showing pages and running installation or
 * removal through supplied callbacks. Continue and Back change stage_, after which update
 * refreshes the controls and carries out the stage's action. Two steps can interrupt that path:
 * the licence sheet resumes in didEndLicenseSheet, and quitting the mail client resumes in
 * performPendingAction or oneStageBack. A shared_ptr must own the wizard before start is called,
 * and start must come before the buttons because it loads the stages.
 */
#include "installer/wizard.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/appkit/sheet.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"

namespace installer {
namespace {

// Passed as the lookup's default, so getting it back means the key is absent, while an empty
// translation still counts as found.
constexpr const char* kMissingMarker = "\x01missing\x01";
constexpr const char* kConfigurationError = "Installer configuration error: resource not found:";
constexpr const char* kSupportText =
    "Please visit the support web site at https://support.parlo.ca for help.";

std::string upper(std::string text) {
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which
  // bytes above 127 become where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

const char* actionName(ButtonAction action) {
  switch (action) {
    case ButtonAction::kContinue:
      return "continueButtonAction:";
    case ButtonAction::kGoBack:
      return "goBackButtonAction:";
    case ButtonAction::kUninstall:
      return "uninstall:";
    case ButtonAction::kLaunchMail:
      return "launchMail:";
    case ButtonAction::kQuitInstaller:
      return "quitInstaller:";
    case ButtonAction::kNone:
      break;
  }
  return "none";
}

}  // namespace

std::string localized(const ns::Bundle& bundle, const std::string& key) {
  std::string text = bundle.localizedString(key, kMissingMarker, kStringsTable);
  return text == kMissingMarker ? upper(key) : text;
}

Wizard::Wizard(std::shared_ptr<ns::Bundle> bundle, WizardServices services)
    : bundle_(std::move(bundle)), services_(std::move(services)) {
  window_ = ui::Window::make(ui::Rect({0, 0}, {620, 440}));
  licenseSheet_ = ui::Window::make(ui::Rect({0, 0}, {400, 160}));
  webView_ = webkit::WebView::make();
}

void Wizard::start() {
  // This cannot move to the constructor, where weak_from_this is still empty because no shared_ptr
  // owns the object yet.
  if (webView_) webView_->setPolicyDelegate(weak_from_this());
  info_ = readInstallerInfo(bundle_->infoDictionary());
  std::string title = text(info_.windowName);
  if (!info_.productName.empty()) title = replaceAll(title, "$PRODUCTNAME$", info_.productName);
  window_->setTitle(title);
  uninstall_.title = text("Uninstall");
  back_.title = text("Go Back");
  stage_ = 0;
  // Direction 1 counts as arriving forwards, so an Install stage at position 0 would run from
  // here.
  update(1);
  window_->makeKeyAndOrderFront();
}

void Wizard::continueTitle() {
  // The index is unchecked, so stage_ must lie within info_.stages; update tests this before
  // calling.
  const Stage& current = info_.stages[static_cast<std::size_t>(stage_)];
  continue_.enabled = true;
  continue_.title = text(current.continueLabel.empty() ? "Continue" : current.continueLabel);
}

void Wizard::update(int direction) {
  // An empty stage list ends here too, leaving page, label and buttons as they were.
  if (stage_ < 0 || stage_ >= static_cast<long>(info_.stages.size())) return;
  const Stage current = info_.stages[static_cast<std::size_t>(stage_)];
  continueTitle();
  if (current.action == StageAction::kQuit) {
    terminate();
    return;
  }
  // A stage without a label keeps the text of the stage shown before it.
  if (!current.label.empty()) {
    label_ = text(current.label);
    if (!info_.productName.empty()) label_ = replaceAll(label_, "$PRODUCTNAME$", info_.productName);
  }
  // Stepping back onto an Install stage must not install again, hence the direction test. When the
  // mail client has to quit first, the installation happens later, through performPendingAction.
  if (current.action == StageAction::kInstall && direction > 0) {
    if (services_.mailRunning && services_.mailRunning() && services_.quitMailThen) {
      services_.quitMailThen(PendingAction::kInstall);
    } else {
      installAction();
    }
  }
  if (current.action == StageAction::kDisplay || current.action == StageAction::kDisplayLicense) {
    showResource(current.resource);
  }
  uninstall_.hidden = stage_ != 0;
  back_.enabled = stage_ != 0;
}

void Wizard::loadPage(const std::string& html) {
  // Kept apart from the web view so that page() and describe() work even when there is none.
  page_ = html;
  if (webView_) {
    // The resource directory is the base URL, so relative links and images in the page resolve
    // against the bundle.
    webView_->mainFrame().loadHTMLString(html, "file://" + bundle_->resourcePath().string() + "/");
  }
}

void Wizard::showResource(const std::string& name) {
  std::optional<std::filesystem::path> path;
  if (!name.empty()) path = bundle_->pathForResource(name, "");
  std::ifstream in;
  if (path) in.open(*path, std::ios::binary);
  // An empty name, an unknown resource and a file that cannot be opened all end in the same error
  // page, which shows the name.
  if (!in.is_open()) {
    loadPage(text(kConfigurationError) + "\n\t" + name);
    return;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Pages spell this placeholder with an underscore, unlike the $PRODUCTNAME$ of titles and
  // labels. With an empty product name it is simply removed.
  std::string html = replaceAll(bytes.str(), "$PRODUCT_NAME$", info_.productName);
  html = replaceAll(std::move(html), "$PRODUCT_ICON_NAME$", info_.productIconFile);
  loadPage(html);
}

void Wizard::reportError(const std::string& description) {
  loadPage(text(kConfigurationError) + "\n\t" + description);
}

void Wizard::press(ButtonAction action) {
  switch (action) {
    case ButtonAction::kContinue:
      continueButtonAction();
      break;
    case ButtonAction::kGoBack:
      goBackButtonAction();
      break;
    case ButtonAction::kUninstall:
      uninstallButtonAction();
      break;
    case ButtonAction::kLaunchMail:
      if (services_.launchMail) services_.launchMail();
      terminate();
      break;
    case ButtonAction::kQuitInstaller:
      terminate();
      break;
    case ButtonAction::kNone:
      break;
  }
}

bool Wizard::clickButton(const std::string& title) {
  // The first match wins, in this order, if two buttons share a title. Returning right after press
  // matters because the action may retitle the buttons.
  for (const WizardButton* button : {&continue_, &back_, &uninstall_}) {
    if (button->title == title && button->enabled && !button->hidden) {
      press(button->action);
      return true;
    }
  }
  return false;
}

void Wizard::continueButtonAction() {
  // With 3 stages, stage_ 2 is the last (2 + 1 >= 3), so the increment below cannot run past the
  // list.
  if (ended_ || info_.stages.empty() || atLastStage()) return;
  const Stage& current = info_.stages[static_cast<std::size_t>(stage_)];
  // The stage does not advance yet; didEndLicenseSheet does that after agreement. Since agreed_ is
  // kept, going back and continuing again skips the sheet.
  if (current.action == StageAction::kDisplayLicense && !agreed_) {
    // A weak reference keeps an open sheet from prolonging the wizard's life; if the wizard is
    // gone, the answer is dropped.
    std::weak_ptr<Wizard> weak = weak_from_this();
    ui::beginSheet(licenseSheet_, window_, [weak](long code) {
      if (auto self = weak.lock()) self->didEndLicenseSheet(code);
    });
    return;
  }
  ++stage_;
  update(1);
}

void Wizard::goBackButtonAction() {
  if (stage_ <= 0) return;
  --stage_;
  // The negative direction redraws the stage without starting an installation.
  update(-1);
}

void Wizard::oneStageBack() {
  goBackButtonAction();
}

void Wizard::uninstallButtonAction() {
  // A missing mailRunning callback counts as the client not running.
  if (services_.mailRunning && services_.mailRunning() && services_.quitMailThen) {
    services_.quitMailThen(PendingAction::kUninstall);
  } else {
    uninstallAction();
  }
}

void Wizard::performPendingAction(PendingAction action) {
  // Calls the action directly instead of update, which has already entered the stage and would ask
  // about the mail client again.
  if (action == PendingAction::kInstall) installAction();
  if (action == PendingAction::kUninstall) uninstallAction();
}

void Wizard::endLicenseSheet(long code) {
  // Without an attached sheet nothing is ended and no callback follows, so licenseAgree then only
  // records the agreement.
  if (ui::sheetParent(*licenseSheet_)) ui::endSheet(*licenseSheet_, code);
}

void Wizard::licenseAgree() {
  agreed_ = true;
  endLicenseSheet(1);
}

void Wizard::licenseDisagree() {
  agreed_ = false;
  endLicenseSheet(-1);
}

void Wizard::licenseReadAgain() {
  endLicenseSheet(0);
}

void Wizard::didEndLicenseSheet(long code) {
  licenseSheet_->orderOut();
  // Code 1 moves on and -1 ends the wizard; any other code, such as the 0 of Read Again, leaves
  // the stage as it is.
  if (code == 1) {
    if (!atLastStage()) {
      ++stage_;
      update(1);
    }
  } else if (code == -1) {
    terminate();
  }
}

void Wizard::installAction() {
  back_.enabled = false;
  continueTitle();
  // A missing install callback yields 1 and so takes the failure path below.
  const long result = services_.install ? services_.install() : 1;
  const Stage current = info_.stages[static_cast<std::size_t>(stage_)];
  // Result 2 returns to the previous stage without a result page or a log line.
  if (result == 2) {
    oneStageBack();
    return;
  }
  if (result == 0) {
    showResource(current.successResource);
    label_ = text("Installation Complete");
    // Both buttons are replaced whole, title and action together, so press now leads to launching
    // mail or ending instead of changing stage.
    continue_ = {text("Launch Mail"), true, false, ButtonAction::kLaunchMail};
    back_ = {text("Quit"), true, false, ButtonAction::kQuitInstaller};
    return;
  }
  ns::log("installResult %ld", result);
  showResource(current.failureResource);
  label_ = text("Installation Incomplete");
  continue_.title = text("Quit");
}

void Wizard::uninstallAction() {
  back_.enabled = false;
  continueTitle();
  // As with installing, a missing callback counts as failure; the alert then ends in "(error: 1)".
  const long result = services_.uninstall ? services_.uninstall() : 1;
  auto alert = ui::Alert::make();
  alert->addButton("Quit");
  if (result == 0) {
    alert->setMessageText(text("Uninstallation was successful"));
    alert->setInformativeText("");
  } else {
    alert->setMessageText(text("Uninstallation not successful."));
    alert->setInformativeText(text(kSupportText) + "\r(error: " + std::to_string(result) + ")");
  }
  std::weak_ptr<Wizard> weak = weak_from_this();
  alert->run([weak, result](long) {
    // Only a successful removal ends the wizard once the alert closes; after a failure the window
    // stays.
    if (auto self = weak.lock(); self && result == 0) self->terminate();
  });
}

void Wizard::decidePolicyForNavigation(webkit::WebView&, const ns::URLRequest&, webkit::WebFrame&,
                                       webkit::PolicyDecisionListener listener) {
  listener.use();
}

bool Wizard::clickLink(const std::string& url) {
  if (url.empty()) return false;
  ui::Workspace::shared().openURL(url);
  return true;
}

void Wizard::terminate() {
  if (ended_) return;
  // Set before the callback runs, so a nested call to terminate returns at once and the callback
  // runs at most once.
  ended_ = true;
  if (services_.terminate) services_.terminate();
}

std::string Wizard::describe() const {
  std::ostringstream out;
  out << "window: " << window_->title() << "\nstage: " << stage_ << "\nlabel: " << label_
      << "\npage: " << page_ << "\n";
  for (const WizardButton* button : {&back_, &continue_, &uninstall_}) {
    // Hidden buttons are left out, while disabled ones are listed and marked.
    if (button->hidden) continue;
    out << "button: " << button->title << (button->enabled ? "" : " (disabled)") << " -> "
        << actionName(button->action) << "\n";
  }
  if (ui::sheetParent(*licenseSheet_)) out << "sheet: licence (Agree, Disagree, Read Again)\n";
  if (ended_) out << "ended\n";
  return out.str();
}

}  // namespace installer

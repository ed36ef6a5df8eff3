#pragma once

// The welcome window: "QVLWelcomeWindowController", a web-script window on the bundle page
// "Welcome" (interface "WelcomeWindow", one shared instance), and "QVLWelcomePageController", the
// page controller the page chooses. The page can resize and centre the window, show or hide its
// scroll bar, open the e-mail tab of the preferences, prefill the mailing-list form with the
// user's addresses and name, and send it, which opens the maker's sign-up page (a remote page, no
// script) in the same window.
//
// Runtime methods: showWelcomeScreen (and the base class's). Script names: centerAndResize,
// showScrollbar, hideScrollbar on the window controller; openEmailPrefPane,
// setupMailingListForm, signupToMailingList on the page controller. Main thread only.

#include <string>
#include <vector>

#include "plugin/core/webscript/web_script_page_controller.h"
#include "plugin/core/webscript/web_script_window_controller.h"

namespace qv::core {

inline constexpr const char* kWelcomeWindowControllerClass = "QVLWelcomeWindowController";
inline constexpr const char* kWelcomePageControllerClass = "QVLWelcomePageController";
inline constexpr const char* kWelcomeInterface = "WelcomeWindow";
// The settings key of the maker's web host; MakerServices.plist's "MakerWebHost" when unset.
inline constexpr const char* kMakerWebHostKey = "MakerWebHost";

class WelcomeWindowController final : public WebScriptWindowController {
 public:
  explicit WelcomeWindowController(objc::Class* cls) : WebScriptWindowController(cls) {}

  std::string nibName() const override { return kWelcomeInterface; }
  void showWelcomeScreen() { showEmbeddedPage("Welcome"); }
  void centerAndResize(double width, double height);
  void setScrollbarVisible(bool visible);

  std::vector<std::string> scriptNames() const override;
  webkit::ScriptValue callFromScript(std::string_view name,
                                     const std::vector<webkit::ScriptValue>& args) override;
};

class WelcomePageController final : public WebScriptPageController {
 public:
  explicit WelcomePageController(objc::Class* cls) : WebScriptPageController(cls) {}

  void openEmailPrefPane();
  void setupMailingListForm();
  void signupToMailingList(const std::string& email, const std::string& firstName,
                           const std::string& lastName);

  std::vector<std::string> scriptNames() const override;
  webkit::ScriptValue callFromScript(std::string_view name,
                                     const std::vector<webkit::ScriptValue>& args) override;
};

// The sign-up address: https://<host>/join-list/quorvella/<first>/<last>/<email>, each part
// percent-escaped as UTF-8.
std::string mailingListSignupURL(const std::string& host, const std::string& email,
                                 const std::string& firstName, const std::string& lastName);

// The option elements of the address choice list, each address HTML-escaped.
std::string addressOptionsHTML(const std::vector<std::string>& addresses);

}  // namespace qv::core

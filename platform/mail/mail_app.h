#pragma once

// The mail client's application: the runtime class "MailApp" whose `sharedApplication` is the one
// application object of the process (plug-ins attach process-wide objects to it), and the client's
// own bundle, whose information list carries the client's version for the running release.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/mail/release.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kMailAppClassName = "MailApp";

// The application object (made on first use).
objc::Id sharedApplication();

// A link clicked in a message. The client's own `handleClickOnURL:visibleText:window:dontSwitch:`
// (address, visible text, window, don't-switch flag → handled) records each click it receives and
// opens the address in the default browser (workspace.h), answering whether it was opened.
struct UrlClick {
  std::string url;
  std::string visibleText;
  objc::Id window;
  bool dontSwitch = false;
};
// The clicks the client's own handling received since the last call, oldest first.
std::vector<UrlClick> takeUrlClicks();
// Clicks a link as a person would: sends handleClickOnURL:… to the application, not switching.
bool clickURL(const std::string& url, const std::string& visibleText = {},
              const objc::Id& window = nullptr);

// How often the preferences window was asked to open (`showPreferencesPanel:`, which shows it,
// preferences.h; `preferencesController` answers the window's controller from 10.13).
int preferencesPanelOpenings();

// Writes the client's bundle for `release` into `folder` ("<folder>/Mail.app") and makes it the
// main bundle of the process.
ns::Status installClientBundle(const std::filesystem::path& folder, const Release& release);

}  // namespace mail

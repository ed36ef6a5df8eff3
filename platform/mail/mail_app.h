#pragma once

// The mail client's application: the runtime class "MailApp" whose `sharedApplication` is the one
// application object of the process (plug-ins attach process-wide objects to it), and the client's
// own bundle, whose information list carries the client's version for the running release.

#include <filesystem>

#include "platform/foundation/result.h"
#include "platform/mail/release.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kMailAppClassName = "MailApp";

// The application object (made on first use).
objc::Id sharedApplication();

// How often the preferences window was asked to open (`showPreferencesPanel:`, which shows it,
// preferences.h; `preferencesController` answers the window's controller from 10.13).
int preferencesPanelOpenings();

// Writes the client's bundle for `release` into `folder` ("<folder>/Mail.app") and makes it the
// main bundle of the process.
ns::Status installClientBundle(const std::filesystem::path& folder, const Release& release);

}  // namespace mail

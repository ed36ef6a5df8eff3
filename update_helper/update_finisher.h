#pragma once

// The steps after the bundle was replaced: the download quarantine comes off the helper, the
// bundle's post-install script starts ("/bin/sh" with the script's path as its only argument,
// not waited for) and the mail client starts again.

#include <sys/types.h>

#include <filesystem>

#include "platform/foundation/result.h"

namespace upd {

inline constexpr const char* kMailIdentifier = "com.apple.mail";

// "postflight.sh" in the plug-in's Contents folder (two levels above the helper's bundle), else in
// the helper's own Resources.
std::filesystem::path postInstallScriptPath(const std::filesystem::path& helperBundle);

// An error when there is no such file or it cannot be started.
ns::Result<pid_t> startPostInstallScript(const std::filesystem::path& script);

// Removes the quarantine mark when the file exists; nothing is reported.
void removeQuarantine(const std::filesystem::path& file);

// Starts the mail client in its serving mode.
ns::Result<pid_t> relaunchMailClient();

}  // namespace upd

#pragma once

// The principal's update checks and the rename check at start.
//
// An update check runs the helper script with "-updater", "check", the update helper's path inside
// the plug-in bundle and, for an unattended check, "-background" (always one argument each, blanks
// and all). The rename check compares the bundle's file name with the product's name: when they
// are the same a rename script left in the script folder is removed through the plug-in manager's
// tool; when they differ the script is started (when it is there) or placed by the tool for the
// next start.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/result.h"

namespace qv::core {

std::vector<std::string> updateCheckArguments(const std::filesystem::path& bundlePath,
                                              bool background);

// Starts the check through the helper script; an error of the script is logged.
void checkForUpdatesInBackground(const std::shared_ptr<ns::Bundle>& bundle, bool background);

// Starts a program without waiting for it.
using ProgramLauncher =
    std::function<ns::Status(const std::filesystem::path&, const std::vector<std::string>&)>;

void restartForRenameIfNecessary(const std::shared_ptr<ns::Bundle>& bundle,
                                 const std::string& productName, const ProgramLauncher& launcher);

}  // namespace qv::core

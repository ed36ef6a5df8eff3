#pragma once

// Requests to the plug-in manager's tool: a property-list action file in Library/Mail/TSK of the
// user's home folder, which the tool acts on and removes.
//
// The tool is found by its identifier, else inside the manager ("Vellarin.app" in the local
// Applications folder, else the application with the manager's identifier) as
// Contents/Resources/Tessick.app. Without it nothing is written: two error lines, and the
// missing-manager alert unless TSKSuppressMissingVLNAlert is set in the mail client's defaults.
//
// The action file is written beside its final name without the extension and then renamed, so
// the tool never reads a half-written file. Every line logged is an error line
// "[<class> <method>] Macro(<routine>): <message>".

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace qv::core {

inline constexpr const char* kToolIdentifier = "com.corvanesoftware.Tessick";
inline constexpr const char* kManagerIdentifier = "com.corvanesoftware.Vellarin";
inline constexpr const char* kMailDefaultsDomain = "com.apple.mail";

struct ToolCaller {
  std::string className;
  std::string methodName;
};

// Where the tool is, or nothing.
std::optional<std::filesystem::path> locatePluginManagerTool();

// Sends the request (TSKLaunchCommandForBundle): `otherValues` absent for a request without
// values. The written file's path, or nothing when nothing was written.
std::optional<std::filesystem::path> launchToolCommand(
    const ToolCaller& caller, const std::shared_ptr<ns::Bundle>& bundle, const std::string& action,
    const std::optional<ns::Dictionary>& otherValues);

// The missing-manager alert (shown on the main queue): "Download" opens the download page (the
// bundle's MakerServices.plist "PluginManagerDownloadPage", https only); a ticked box sets
// TSKSuppressMissingVLNAlert whichever button was pressed.
void presentMissingPluginManagerAlert(const std::shared_ptr<ns::Bundle>& bundle);

}  // namespace qv::core

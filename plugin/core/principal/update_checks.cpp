/*
 * Starts the plug-in's update check and keeps its rename script in step with the bundle's file
 * name. Both work through external programs: the helper script for the check, and the plug-in
 * manager's tool or osascript for the rename. Failures to start the update check or the rename
 * script end in the log and are not returned to the caller.
 */
#include "plugin/core/principal/update_checks.h"

#include "logging/log.h"
#include "platform/foundation/user_script_task.h"
#include "plugin/core/utilities/helper_script.h"
#include "plugin/core/utilities/plugin_manager_request.h"

namespace qv::core {
namespace {

const ToolCaller kRenameCaller{"MRPSidebarModule", "restartForRenameIfNecessary"};

// Puts each argument in quotes on a line of its own between parentheses. Quotes inside an argument
// are not escaped, so the text suits the log and not a command line.
std::string joined(const std::vector<std::string>& arguments) {
  std::string text = "(";
  for (const auto& argument : arguments)
    text += "\n    \"" + argument + "\"";
  return text + "\n)";
}

}  // namespace

std::vector<std::string> updateCheckArguments(const std::filesystem::path& bundlePath,
                                              bool background) {
  std::vector<std::string> arguments{
      "-updater", "check", (bundlePath / "Contents/Resources/QVLUpdateHelper.app").string()};
  if (background) arguments.emplace_back("-background");
  return arguments;
}

void checkForUpdatesInBackground(const std::shared_ptr<ns::Bundle>& bundle, bool background) {
  if (!bundle) {
    QVL_LOG_ERROR("%@", std::string("An update check needs the plug-in bundle"));
    return;
  }
  auto arguments = updateCheckArguments(bundle->bundlePath(), background);
  // The text is made before the arguments are moved away in the next call, and the callback holds
  // its own copy.
  const std::string shown = joined(arguments);
  runHelperScriptWithArguments(std::move(arguments), [shown](std::optional<ns::ErrorValue> error) {
    if (!error) return;
    QVL_LOG_ERROR("Error starting update check with parameters:\n%@\nError: %@", shown,
                  error->description());
  });
}

void restartForRenameIfNecessary(const std::shared_ptr<ns::Bundle>& bundle,
                                 const std::string& productName, const ProgramLauncher& launcher) {
  const auto script = renameScriptURL();
  if (!bundle || !script) return;
  std::error_code error;
  // With the error code passed in, a file that cannot be examined counts as absent instead of
  // throwing.
  const bool present = std::filesystem::is_regular_file(*script, error);
  // stem() drops only the last extension: "Quorvella 2.bundle" gives "Quorvella 2", which differs
  // from a product named "Quorvella".
  const bool sameName = bundle->bundlePath().stem().string() == productName;
  if (sameName) {
    if (present)
      launchToolCommand(kRenameCaller, bundle, "-remove-script",
                        ns::Dictionary{{"script-path", script->string()}});
    return;
  }
  if (present) {
    if (auto started = launcher("/usr/bin/osascript", {script->string()}); !started)
      QVL_LOG_ERROR("The rename script could not be started: %@", started.error());
    return;
  }
  const auto own = bundle->pathForResource("RenamePlugin", "scpt");
  if (!own) {
    QVL_LOG_ERROR("%@", std::string("The rename script is missing from the plug-in bundle"));
    return;
  }
  // The tool is told not to run the script after placing it; a later call that finds it present
  // and the names still different starts it.
  launchToolCommand(kRenameCaller, bundle, "-install-script",
                    ns::Dictionary{{"script-path", own->string()},
                                   {"should-run-script", false},
                                   {"script-folder-name", "CVW"}});
}

}  // namespace qv::core

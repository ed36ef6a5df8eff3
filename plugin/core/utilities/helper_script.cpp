/*
 * Locates the plug-in's scripts and runs the helper script asynchronously. The lookups build on
 * mailScriptsFolder and pass an empty optional along when a folder is missing. The runner takes
 * the location from helperScriptURL, checks it with scriptLiesIn and only then creates a task.
 */
#include "plugin/core/utilities/helper_script.h"

#include "logging/log.h"
#include "platform/foundation/user_script_task.h"
#include "plugin/core/home_folder.h"
#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::core {
namespace {

std::optional<std::filesystem::path> mailScriptsFolder() {
  const auto home = userHomeFolder();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Scripts" / "com.apple.mail";
}

}  // namespace

std::optional<std::filesystem::path> applicationScriptsURL() {
  auto folder = mailScriptsFolder();
  // The error_code overload keeps the file system from throwing; an unreadable folder counts as
  // absent.
  std::error_code error;
  // The system lists the client's scripts folder only once it exists.
  if (!folder || !std::filesystem::is_directory(*folder, error)) return std::nullopt;
  const std::string component = MRPUtilities::sharedInstance().scriptPathComponent();
  if (!component.empty()) *folder /= component;
  return folder;
}

std::optional<std::filesystem::path> helperScriptURL() {
  auto folder = applicationScriptsURL();
  if (!folder) return std::nullopt;
  return *folder / "HelperScript.sh";
}

std::optional<std::filesystem::path> debugInfoScriptURL() {
  auto folder = applicationScriptsURL();
  if (!folder) return std::nullopt;
  return *folder / "GetCompleteDebugInfo.applescript";
}

// Starts from mailScriptsFolder, so unlike the other locations it is answered even while the
// scripts folder does not exist.
std::optional<std::filesystem::path> renameScriptURL() {
  auto folder = mailScriptsFolder();
  if (!folder) return std::nullopt;
  return *folder / "CVW" / "RenamePlugin.scpt";
}

// An empty location short-circuits before the dereference, and a directory of that name does not
// count.
bool helperScriptIsAvailable() {
  const auto script = helperScriptURL();
  std::error_code error;
  return script && std::filesystem::is_regular_file(*script, error);
}

bool debugInfoScriptIsAvailable() {
  const auto script = debugInfoScriptURL();
  std::error_code error;
  return script && std::filesystem::is_regular_file(*script, error) && helperScriptIsAvailable();
}

bool scriptLiesIn(const std::filesystem::path& script, const std::filesystem::path& folder) {
  std::error_code error;
  // canonical fails on a path that does not exist, so a missing script answers false here.
  const auto real = std::filesystem::canonical(script, error);
  if (error) return false;
  const auto realFolder = std::filesystem::canonical(folder, error);
  if (error) return false;
  // The parent must be the folder itself, so a file in a subfolder is refused. Resolving both
  // sides lets the folder be reached through a link while a script linking elsewhere fails.
  return real.parent_path() == realFolder && std::filesystem::is_regular_file(real, error);
}

void runHelperScriptWithArguments(std::vector<std::string> arguments, ScriptCompletion completion) {
  const auto script = helperScriptURL();
  if (!script) {
    QVL_LOG_ERROR("%@", std::string(kHelperScriptNotFound));
    return;
  }
  if (!scriptLiesIn(*script, script->parent_path())) return;
  auto task = ns::UserScriptTask::make(*script);
  if (!task) return;
  (*task)->execute(std::move(arguments),
                   [completion = std::move(completion)](std::optional<ns::ErrorValue> error) {
                     // Logging comes first because the next line moves the error into the
                     // completion, which may be empty and is tested before the call.
                     if (error) QVL_LOG_ERROR("Error executing script:%@", error->description());
                     if (completion) completion(std::move(error));
                   });
}

}  // namespace qv::core

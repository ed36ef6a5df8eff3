#pragma once

// The plug-in's scripts in the mail client's application-scripts folder, and the runner of the
// helper script through the user-script task service.
//
// The script folder is "Library/Application Scripts/com.apple.mail" under the user's home folder
// with the utilities' script folder name ("CVW") appended when it is not empty; none without a home
// folder or while the client's scripts folder does not exist (the system lists none then). The
// runner only runs the helper script of that folder: a script whose real location lies elsewhere (a
// link out of the folder) is refused like a missing one. Arguments always travel as one argument
// vector.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error_value.h"

namespace qv::core {

inline constexpr const char* kHelperScriptNotFound = "HelperScript was not found!!!";

std::optional<std::filesystem::path> applicationScriptsURL();
std::optional<std::filesystem::path> helperScriptURL();
std::optional<std::filesystem::path> debugInfoScriptURL();
// The rename script's place: the scripts folder with "CVW" and "RenamePlugin.scpt", whatever the
// utilities' folder name.
std::optional<std::filesystem::path> renameScriptURL();

bool helperScriptIsAvailable();
// Both the debug-information script and the helper script are there.
bool debugInfoScriptIsAvailable();

// Whether `script` is a file that really lies in `folder` (links resolved).
bool scriptLiesIn(const std::filesystem::path& script, const std::filesystem::path& folder);

using ScriptCompletion = std::function<void(std::optional<ns::ErrorValue> error)>;

// Runs the helper script with the arguments. Without a script location: the error line
// kHelperScriptNotFound and nothing else. A script that cannot be opened (missing, not executable,
// outside its folder): nothing runs, nothing is logged, no completion. Otherwise, when it ends, on
// the task service's queue: an error is logged as "Error executing script:%@", then the completion
// runs with it.
void runHelperScriptWithArguments(std::vector<std::string> arguments,
                                  ScriptCompletion completion = {});

}  // namespace qv::core

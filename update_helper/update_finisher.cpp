/*
 * Holds the separate steps that follow a replacement: finding and starting the post-install
 * script, clearing the quarantine mark and starting the mail client. They share no state and do
 * not call each other, so their order is up to the caller.
 */
#include "update_helper/update_finisher.h"

#include <spawn.h>
#include <sys/xattr.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/file_install.h"
#include "platform/appkit/running_application.h"
#include "platform/foundation/log.h"

extern char** environ;

namespace upd {

namespace fs = std::filesystem;

fs::path postInstallScriptPath(const fs::path& helperBundle) {
  // For P/Contents/Helpers/H.app this is P/Contents/postflight.sh. The path must not end in a
  // slash, which would use up one parent_path step.
  const auto beside = helperBundle.parent_path().parent_path() / "postflight.sh";
  std::error_code ec;
  if (fs::is_regular_file(beside, ec)) return beside;
  // Returned without a test; startPostInstallScript reports it if it is absent.
  return helperBundle / "Contents/Resources/postflight.sh";
}

ns::Result<pid_t> startPostInstallScript(const fs::path& script) {
  ns::log("PostFlight %@", script.string());
  std::error_code ec;
  if (!fs::is_regular_file(script, ec)) return ns::Error{"no post-install script"};
  std::vector<std::string> words{"/bin/sh", script.string()};
  // These pointers refer into `words`, which must stay unchanged until the spawn returns.
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int status = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted. Success means only
  // that the shell started, not that the script worked.
  if (status != 0) return ns::Error{std::string("cannot start: ") + std::strerror(status)};
  return pid;
}

void removeQuarantine(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  ns::log("Updater remove quarantine %@", file.string());
  ::removexattr(file.c_str(), installer::kQuarantineAttribute);
}

ns::Result<pid_t> relaunchMailClient() {
  auto started = ui::launchApplication(kMailIdentifier, {"--serve"});
  if (started) {
    ns::log("relaunching....  %@ ", kMailIdentifier);
  } else {
    ns::log("the mail client could not be started: %@", started.error());
  }
  return started;
}

}  // namespace upd

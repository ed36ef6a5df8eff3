// The installer's privileged helper. Started by the installer with its standard output one end of
// a socket pair: the caller's user and group come from that socket, never from the arguments;
// "-uid N -gid M" must name them, "-uninstall" removes the product's paths. "~" is the caller's
// home. The result code is printed in decimal on standard output.
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "installer/file_install.h"
#include "installer/installation.h"
#include "platform/foundation/bundle.h"

namespace {

namespace fs = std::filesystem;

int finish(long result) {
  std::printf("%ld\n", result);
  std::fflush(stdout);
  return result == 0 ? 0 : 1;
}

// The caller's home: HOME of the calling process as it started, else the password database's.
std::string callerHome(pid_t pid, uid_t uid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    if (entry.rfind("HOME=", 0) == 0 && entry.size() > 5) return entry.substr(5);
  }
  if (const passwd* user = ::getpwuid(uid)) return user->pw_dir;
  return {};
}

bool parseId(const char* text, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return errno == 0 && end && *end == '\0' && end != text && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  ucred caller{};
  socklen_t size = sizeof caller;
  if (::getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_PEERCRED, &caller, &size) != 0) {
    return finish(installer::kResultHelperFailed);
  }
  const std::string_view first = argc > 1 ? argv[1] : "";
  const bool uninstalling = argc == 2 && first == "-uninstall";
  if (!uninstalling) {
    unsigned long uid = 0;
    unsigned long gid = 0;
    if (argc != 5 || first != "-uid" || std::string_view(argv[3]) != "-gid" ||
        !parseId(argv[2], uid) || !parseId(argv[4], gid) || uid != caller.uid ||
        gid != caller.gid) {
      return finish(installer::kResultHelperFailed);
    }
  }
  const std::string home = callerHome(caller.pid, caller.uid);
  if (home.empty()) return finish(installer::kResultSourceMissing);
  ::setenv("HOME", home.c_str(), 1);

  // The installer bundle holds this helper in its resources.
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return finish(installer::kResultHelperFailed);
  auto bundle = ns::Bundle::open(self.parent_path().parent_path().parent_path());
  if (!bundle) return finish(installer::kResultHelperFailed);

  installer::setStandAloneInstaller();
  if (uninstalling) return finish(installer::uninstallPaths(**bundle));
  return finish(installer::installPayload(**bundle, caller.uid, caller.gid));
}

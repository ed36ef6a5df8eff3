/*
 * Finds the home folder from the environment first and the user database second.
 */
#include "plugin/core/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/log.h"

namespace qv::core {

ns::Result<std::filesystem::path> userHomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report, hence the fixed size. The entry's strings
  // live in this buffer, so it must outlast their use.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int failed = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  // A user without an entry gives 0 with a null result, so both are tested; a relative folder is
  // refused.
  if (failed == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  const std::string why = "no home folder: HOME is not set and the user database names none";
  ns::logLine(why);
  return ns::Error{why};
}

}  // namespace qv::core

#pragma once

// The plug-in's own files, as its bundle's information list names them under "UninstallPaths",
// and their removal. A leading "~" (alone or before "/") stands for the user's home folder. Only
// entries that then name an absolute path without "." or ".." parts, below the home folder's
// parent folders and not the home folder itself, are removed; any other entry is refused with an
// error and nothing is touched for it. Everything is done in this process with the file-system
// calls (no shell, no other program).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/result.h"

namespace qv::core {

inline constexpr const char* kUninstallPathsKey = "UninstallPaths";

// The list's entries in order (non-text entries as empty texts, which are refused); empty when
// the key is missing or holds no list.
std::vector<std::string> uninstallEntries(const ns::Bundle& bundle);

// The path an entry names, or why it may not be removed.
ns::Result<std::filesystem::path> uninstallTarget(std::string_view entry,
                                                  const std::filesystem::path& home);

struct UninstallFailure {
  std::string entry;
  std::string message;  // what went wrong, with the path
};

// Removes what each entry names, in order: a link itself (never what it points to), a folder with
// everything in it. Entries naming nothing are skipped. The entries that were refused or could not
// be removed, in order; the others are removed whatever happens to them.
std::vector<UninstallFailure> removeUninstallPaths(const std::vector<std::string>& entries,
                                                   const std::filesystem::path& home);

}  // namespace qv::core

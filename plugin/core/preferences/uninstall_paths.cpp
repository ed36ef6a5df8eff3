/*
 * Turns the bundle's list of paths into checked absolute paths and deletes what they name. The
 * entries are read first; each is then resolved and tested right before its own removal, so a
 * refused entry never reaches the deleting call. Refusals and file-system errors become records in
 * the returned list instead of ending the loop, and no state is kept between calls.
 */
#include "plugin/core/preferences/uninstall_paths.h"

#include <system_error>

namespace qv::core {
namespace fs = std::filesystem;

std::vector<std::string> uninstallEntries(const ns::Bundle& bundle) {
  std::vector<std::string> entries;
  const ns::Value* listed = ns::find(bundle.infoDictionary(), kUninstallPathsKey);
  const auto* list = listed ? listed->as<ns::Array>() : nullptr;
  if (list == nullptr) return entries;
  // An entry that is no text becomes "", which uninstallTarget refuses as no absolute path, so it
  // is reported rather than lost.
  for (const auto& entry : *list)
    entries.push_back(entry.as<std::string>() ? *entry.as<std::string>() : std::string());
  return entries;
}

ns::Result<fs::path> uninstallTarget(std::string_view entry, const fs::path& home) {
  const auto refused = [&](const char* why) {
    return ns::Error{"\"" + std::string(entry) + "\" is not removed: " + why};
  };
  fs::path target;
  if (entry == "~" || entry.starts_with("~/")) {
    if (home.empty() || !home.is_absolute()) return refused("there is no home folder");
    // "~/Library/X" joins "Library/X" to the home folder; "~" alone joins an empty rest.
    target = home / std::string(entry.substr(entry.size() > 1 ? 2 : 1));
  } else {
    target = std::string(entry);
  }
  if (!target.is_absolute()) return refused("it is no absolute path");
  // The home folder test below compares path text, so a ".." part could hide which folder is
  // really meant.
  for (const auto& part : target.relative_path()) {
    if (part == "." || part == "..") return refused("it names . or ..");
  }
  // A trailing "/" leaves an empty last part: the folder itself is meant.
  if (!target.has_filename()) target = target.parent_path();
  const fs::path normalHome = home.lexically_normal();
  // For the home /Users/ann this compares /Users/ann, /Users and /. The root is its own parent,
  // which ends the loop.
  for (fs::path above = normalHome;; above = above.parent_path()) {
    if (target == above) return refused("it is the home folder or holds it");
    if (above == above.parent_path()) break;
  }
  return target;
}

std::vector<UninstallFailure> removeUninstallPaths(const std::vector<std::string>& entries,
                                                   const fs::path& home) {
  std::vector<UninstallFailure> failures;
  for (const auto& entry : entries) {
    const auto target = uninstallTarget(entry, home);
    if (!target) {
      failures.push_back({entry, target.error()});
      continue;
    }
    std::error_code error;
    // The entry itself, not what a link points to.
    const auto status = fs::symlink_status(*target, error);
    // Tested before the error code, because a missing path can set that too.
    if (status.type() == fs::file_type::not_found) continue;
    if (error) {
      failures.push_back({entry, target->string() + ": " + error.message()});
      continue;
    }
    fs::remove_all(*target, error);
    if (error) failures.push_back({entry, target->string() + ": " + error.message()});
  }
  return failures;
}

}  // namespace qv::core

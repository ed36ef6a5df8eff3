/*
 * Picks the bundle to install from an unpacked update and hands it to the installer under the
 * installed bundle's name. The choice lists the whole tree, sorts it and takes the first folder
 * that qualifies by name or identifier. The replacement may then move and re-mode that item within
 * the update folder, so the item's old path should not be used afterwards.
 */
#include "update_helper/update_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "installer/file_install.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

namespace upd {

namespace fs = std::filesystem;

namespace {

// An empty string stands for every failure: no plist, a linked one, an unreadable one or an
// identifier that is not a string.
std::string identifierOf(const fs::path& folder) {
  std::error_code ec;
  const auto info = folder / "Contents" / "Info.plist";
  if (!fs::is_regular_file(fs::symlink_status(info, ec))) return {};
  auto value = ns::readPlistFile(info);
  if (!value) return {};
  const auto* d = value->as<ns::Dictionary>();
  if (!d) return {};
  auto it = d->find("CFBundleIdentifier");
  if (it == d->end()) return {};
  const auto* text = it->second.as<std::string>();
  return text ? *text : std::string();
}

bool isBundleFolder(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link and not its target, so a linked folder or a linked Info.plist
  // disqualifies the item.
  return fs::is_directory(fs::symlink_status(path, ec)) &&
         fs::is_regular_file(fs::symlink_status(path / "Contents" / "Info.plist", ec));
}

}  // namespace

ns::Result<fs::path> chooseUpdateItem(const fs::path& updateFolder, const fs::path& hostBundle,
                                      std::string_view hostIdentifier) {
  const auto bundleName = hostBundle.filename();
  std::vector<fs::path> items;
  std::error_code ec;
  // An error during the walk ends it quietly; what was collected so far is still considered.
  for (auto it = fs::recursive_directory_iterator(updateFolder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    items.push_back(it->path());
  }
  // A stable order: shallower items first, then by name.
  std::sort(items.begin(), items.end(), [](const fs::path& a, const fs::path& b) {
    const auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
    return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
  });
  for (const auto& item : items) {
    if (!isBundleFolder(item)) continue;  // packages, plain files and links never count
    // Both tests run on one item before the next, so a shallower bundle matching by identifier
    // wins over a deeper one matching by name.
    if (item.filename() == bundleName) return item;
    // The empty check matters: identifierOf also gives "" on failure, and two empty strings would
    // count as a match.
    if (!hostIdentifier.empty() && identifierOf(item) == hostIdentifier) return item;
  }
  return ns::Error{kMissingUpdateDescription};
}

ns::Status replaceInstalledBundle(const fs::path& item, const fs::path& hostBundle) {
  ns::log("Installing... %@ to %@  ", item.string(), hostBundle.string());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(hostBundle, ec))) {
    return ns::Error{"Couldn't copy " + item.string() + " over " + hostBundle.string() +
                     " because there is no file at " + hostBundle.string() + "."};
  }
  // The copy keeps the installed bundle's name: the item is renamed beside itself first (inside
  // the private update folder).
  fs::path source = item;
  if (item.filename() != hostBundle.filename()) {
    // A folder of its own avoids a clash with a sibling that already has the wanted name, such as
    // a plain file. Being under the same parent, the move normally stays on one volume.
    const auto holder = item.parent_path() / ".rename-for-install";
    fs::create_directory(holder, ec);
    source = holder / hostBundle.filename();
    // This resets `ec`, so a holder that could not be created shows up here as a failed rename.
    fs::rename(item, source, ec);
    if (ec) return ns::Error{"Couldn't copy " + item.string() + " to " + hostBundle.string() + "."};
  }
  // The installer copies as the user only a top folder of mode 0755.
  ::chmod(source.c_str(), 0755);
  // The destination is the containing folder, not the bundle path, which is why `source` must
  // already carry the final name.
  const long result = installer::install(source, hostBundle.parent_path(), ::getuid(), ::getgid());
  if (result != installer::kResultDone) {
    ns::log("Couldn't copy %@ to %@  -- the installed version stays (%@)", source.string(),
            hostBundle.string(), result);
    return ns::Error{"Couldn't copy " + source.string() + " to " + hostBundle.string() + "."};
  }
  ns::logLine("Success Installing!");
  return {};
}

}  // namespace upd

/*
 * Opens bundle folders, keeps one shared object per folder and finds resources and localized
 * strings inside them. A process-wide registry, guarded by one mutex, maps normalised paths to
 * open bundles and separately remembers the main one. Opening reads Info.plist once, and the later
 * lookups of identifier and executable work from that dictionary. String tables load on first use
 * and stay in the bundle under a mutex of its own.
 */
#include "platform/foundation/bundle.h"

#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

namespace ns {
namespace {

namespace fs = std::filesystem;

struct Registry {
  std::mutex mutex;
  std::map<fs::path, std::shared_ptr<Bundle>> byPath;
  std::shared_ptr<Bundle> main;
};

Registry& registry() {
  // Made on first use, and the language makes that safe across threads. The map shares ownership,
  // so an opened bundle lives on after its callers let go of it.
  static Registry instance;
  return instance;
}

// Produces the registry key, so different spellings of a folder, including ones through symbolic
// links, find the same bundle. If the file system cannot resolve the path, it is only tidied as
// text.
fs::path normalised(const fs::path& folder) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(fs::absolute(folder, error), error);
  return error ? folder.lexically_normal() : canonical;
}

// A relative path that stays inside the folder it is joined to.
bool staysInside(const fs::path& relative) {
  if (relative.is_absolute() || relative.has_root_name()) return false;
  for (const auto& part : relative) {
    // Whole parts are compared, so "a..b" passes. "a/../b" is refused although it would end up
    // inside.
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

Bundle::Bundle(Private, fs::path path, Dictionary info)
    : path_(std::move(path)), info_(std::move(info)) {}

Result<std::shared_ptr<Bundle>> Bundle::open(const fs::path& folder) {
  const fs::path path = normalised(folder);
  {
    // The lock is dropped before Info.plist is read, so slow file access does not hold up other
    // lookups. Two threads may therefore both read the same folder; the emplace below keeps the
    // first result.
    std::lock_guard lock(registry().mutex);
    if (auto found = registry().byPath.find(path); found != registry().byPath.end()) {
      return found->second;
    }
  }
  auto info = readPlistFile(path / "Contents" / "Info.plist", PlistSource::kOwnFile);
  if (!info) return Error{"bundle " + path.string() + ": " + info.error()};
  if (!info->as<Dictionary>()) {
    return Error{"bundle " + path.string() + ": Info.plist holds no dictionary"};
  }
  auto bundle = std::make_shared<Bundle>(Private{}, path, std::move(*info->as<Dictionary>()));
  std::lock_guard lock(registry().mutex);
  auto [entry, added] = registry().byPath.emplace(path, std::move(bundle));
  return entry->second;  // when another thread opened it first, theirs
}

std::shared_ptr<Bundle> Bundle::forIdentifier(std::string_view identifier) {
  std::lock_guard lock(registry().mutex);
  for (const auto& [path, bundle] : registry().byPath) {
    // The map is ordered by path, so of two bundles with the same identifier the one with the
    // lower path is returned. bundleIdentifier() takes no registry lock, which it must not do
    // while this one is held.
    if (bundle->bundleIdentifier() == identifier) return bundle;
  }
  return nullptr;
}

// Looks among opened bundles only; it does not load one from disk.
std::shared_ptr<Bundle> Bundle::forPath(const fs::path& folder) {
  const fs::path path = normalised(folder);
  std::lock_guard lock(registry().mutex);
  auto found = registry().byPath.find(path);
  return found == registry().byPath.end() ? nullptr : found->second;
}

std::shared_ptr<Bundle> Bundle::main() {
  std::lock_guard lock(registry().mutex);
  return registry().main;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(registry().mutex);
  // The main bundle is kept apart from the path map, so setting it does not make it findable by
  // path or identifier.
  registry().main = std::move(bundle);
}

std::string Bundle::bundleIdentifier() const {
  const Value* identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
  const std::string* text = identifier ? identifier->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

const Value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  return find(info_, key);
}

std::optional<fs::path> Bundle::executablePath() const {
  const Value* name = objectForInfoDictionaryKey("CFBundleExecutable");
  const std::string* text = name ? name->as<std::string>() : nullptr;
  // Joining an absolute path would replace the bundle's folder altogether, so such names are
  // refused along with "..". The result is a path only; whether the file exists is not checked.
  if (text == nullptr || text->empty() || !staysInside(*text)) return std::nullopt;
  return path_ / "Contents" / "MacOS" / *text;
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subfolder) const {
  if (name.empty()) return std::nullopt;
  std::string file(name);
  // "Main" with type "strings" becomes "Main.strings"; without a type the name is used as given.
  if (!type.empty()) file += "." + std::string(type);
  const fs::path relative = fs::path(subfolder) / file;
  // Checked after joining, so a ".." or an absolute path in either the subfolder or the name is
  // caught.
  if (!staysInside(relative)) return std::nullopt;
  const fs::path candidate = resourcePath() / relative;
  std::error_code error;
  if (!fs::is_regular_file(candidate, error) && !fs::is_directory(candidate, error)) {
    return std::nullopt;
  }
  return candidate;
}

const Dictionary& Bundle::table(const std::string& name) const {
  // Held while the file is read, so a table is loaded once and other threads wait for it. The
  // returned reference is used after the lock ends, so entries must not be erased or replaced
  // later.
  std::lock_guard lock(tablesMutex_);
  if (auto found = tables_.find(name); found != tables_.end()) return found->second;
  Dictionary entries;
  if (auto file = pathForResource(name, "strings")) {
    auto value = readPlistFile(*file, PlistSource::kOwnFile);
    if (value && value->as<Dictionary>()) {
      entries = std::move(*value->as<Dictionary>());
    } else {
      logLine("bundle " + path_.string() + ": string table " + name +
              " is unreadable: " + (value ? std::string("not a dictionary") : value.error()));
    }
  }
  // A missing or unreadable table is kept as an empty one, so the file is not tried again and the
  // problem is logged once.
  return tables_.emplace(name, std::move(entries)).first->second;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value,
                                    std::string_view tableName) const {
  const Dictionary& entries = table(tableName.empty() ? "Localizable" : std::string(tableName));
  if (const Value* found = find(entries, key)) {
    if (const auto* text = found->as<std::string>()) return *text;
  }
  // For a missing key "greeting", a value "Hello" gives "Hello" and an empty value gives
  // "greeting". An entry that is not a string counts as missing.
  return std::string(value.empty() ? key : value);
}

}  // namespace ns

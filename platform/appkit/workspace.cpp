/*
 * Keeps lists of opened addresses, selected files and registered applications in one shared
 * object, and looks applications up by identifier. The lookup tries the registered list first and
 * then reads the information lists of the bundles in the applications folder.
 */
#include "platform/appkit/workspace.h"

#include <cstdlib>

#include "platform/foundation/plist.h"

namespace ui {
namespace {

// Gives no value when the file cannot be read, is not a dictionary, or has no text under the key;
// such a bundle matches no identifier.
std::optional<std::string> bundleIdentifier(const std::filesystem::path& app) {
  const auto info = ns::readPlistFile(app / "Contents" / "Info.plist");
  if (!info) return std::nullopt;
  const auto* dictionary = info->as<ns::Dictionary>();
  const ns::Value* identifier = dictionary ? ns::find(*dictionary, "CFBundleIdentifier") : nullptr;
  const auto* text = identifier ? identifier->as<std::string>() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace

Workspace& Workspace::shared() {
  static Workspace workspace;
  return workspace;
}

bool Workspace::selectFile(const std::filesystem::path& path) {
  if (path.empty()) return false;
  selected_.push_back(path);
  return true;
}

bool Workspace::openURL(const std::string& url) {
  if (url.empty()) return false;
  opened_.push_back(url);
  return true;
}

std::filesystem::path Workspace::applicationsFolder() const {
  const char* folder = std::getenv(kApplicationsFolderVariable);
  return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/Applications");
}

void Workspace::registerApplication(std::string identifier, std::filesystem::path path) {
  registered_.emplace_back(std::move(identifier), std::move(path));
}

std::optional<std::filesystem::path> Workspace::fullPathForApplication(
    std::string_view identifier) const {
  // With duplicate identifiers the earliest registration wins.
  for (const auto& [id, path] : registered_) {
    if (id == identifier) return path;
  }
  // The error-code forms keep a missing or unreadable folder from throwing; the loop just ends and
  // nothing is found.
  std::error_code error;
  for (std::filesystem::directory_iterator it(applicationsFolder(), error), end;
       !error && it != end; it.increment(error)) {
    if (it->path().extension() != ".app") continue;
    if (bundleIdentifier(it->path()) == identifier) return it->path();
  }
  return std::nullopt;
}

std::string Workspace::iconForFile(const std::filesystem::path& path) const {
  return "icon of " + path.string();
}

}  // namespace ui

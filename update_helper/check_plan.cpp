/*
 * Turns the helper's arguments and its own location into a plan for one update check. The path
 * leads up to the enclosing bundle, whose information list gives an identifier; that identifier
 * finds the settings file, and both dictionaries decide the feed. The plan's kind stays kNone
 * until the last step, so an early return means no check, with the reason in the log.
 */
#include "update_helper/check_plan.h"

#include "platform/foundation/plist.h"
#include "plugin/core/utilities/update_settings_keys.h"
#include "update_helper/update_feed.h"

namespace upd {

namespace {

// A missing key and a value that is not a string both give an empty string, which the callers
// treat as not set.
std::string stringFor(const ns::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  const auto* text = it->second.as<std::string>();
  return text ? *text : std::string();
}

bool boolFor(const ns::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it != d.end() && it->second.boolValue();
}

// An unreadable file or one whose top level is not a dictionary gives an empty dictionary, so
// missing settings simply leave the bundle's own feed in force.
ns::Dictionary readDictionary(const std::filesystem::path& path) {
  auto value = ns::readPlistFile(path);
  if (!value) return {};
  const auto* d = value->as<ns::Dictionary>();
  return d ? *d : ns::Dictionary{};
}

}  // namespace

bool isBackgroundStart(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 && arguments[1] == "-background";
}

std::optional<std::filesystem::path> findPluginBundle(const std::filesystem::path& start) {
  auto path = start.lexically_normal();
  if (!path.empty() && path.filename().empty()) path = path.parent_path();  // a trailing "/"
  while (!path.empty()) {
    if (path.extension() == ".mailbundle") return path;
    // The parent of "/" is "/" again, so without this stop the loop would never end. A relative
    // path ends by becoming empty.
    if (!path.has_relative_path()) break;  // the root
    path = path.parent_path();
  }
  return std::nullopt;
}

std::filesystem::path settingsFilePath(const std::filesystem::path& library,
                                       std::string_view identifier) {
  const std::string file = std::string(identifier) + ".plist";
  auto container = library / "Containers/com.apple.mail/Data/Library/Preferences" / file;
  // With an error code the test does not throw; a container that cannot be examined counts as
  // having no file.
  std::error_code ec;
  if (std::filesystem::exists(container, ec)) return container;
  return library / "Preferences" / file;
}

std::string chooseFeedURL(const ns::Dictionary& info, const ns::Dictionary& settings) {
  if (auto alternative = stringFor(settings, kAlternativeFeedKey); !alternative.empty()) {
    return alternative;
  }
  auto beta = stringFor(info, kBetaFeedURLInfoKey);
  if (boolFor(settings, qv::core::update_keys::kEnableBetaUpdates) && !beta.empty()) return beta;
  return stringFor(info, kFeedURLInfoKey);
}

CheckPlan planCheck(const std::vector<std::string>& arguments,
                    const std::filesystem::path& helperBundle, const std::filesystem::path& home,
                    SettingsCache& defaults) {
  CheckPlan plan;
  const bool background = isBackgroundStart(arguments);
  auto bundle = findPluginBundle(helperBundle);
  if (!bundle) {
    plan.log.push_back("no plug-in bundle to update was found above " + helperBundle.string());
    return plan;
  }
  const auto info = readDictionary(*bundle / "Contents/Info.plist");
  const auto identifier = stringFor(info, "CFBundleIdentifier");
  if (identifier.empty()) {
    plan.log.push_back("the target plug-in bundle " + bundle->string() +
                       " was not found in the user's Mail bundles folder");
    return plan;
  }
  plan.bundle = *bundle;
  const auto settings = readDictionary(settingsFilePath(home / "Library", identifier));
  plan.feedURL = chooseFeedURL(info, settings);
  // Logged before the https test, so a refused address can be seen in the log.
  plan.log.push_back(std::string(background ? "background" : "foreground") + " check of " +
                     kBundleFileName + " with the feed " + plan.feedURL);
  // Applies to whichever feed was chosen, including one from the settings. The bundle and feed are
  // already filled in here, so callers must go by the kind.
  if (!isHttpsURL(plan.feedURL)) {
    plan.log.push_back("the feed is not an https address; no check");
    return plan;
  }
  // A foreground start skips this test and never reads `defaults`.
  if (background &&
      !defaults.boolValue(qv::core::update_keys::kEnableAutomaticChecks, identifier)) {
    plan.log.push_back("automatic checks are off");
    return plan;
  }
  plan.kind = background ? CheckKind::kBackground : CheckKind::kForeground;
  return plan;
}

}  // namespace upd

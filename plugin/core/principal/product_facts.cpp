/*
 * Answers questions about the plug-in's identity by reading its bundle anew for most calls. Names
 * come from a string table through dataEntry, versions and build details from the information list
 * through infoString, and the remaining functions combine these into display texts and a folder
 * path. The two sources differ when something is missing: a name falls back to its key, an
 * information entry to an empty string.
 */
#include "plugin/core/principal/product_facts.h"

#include <charconv>

#include "platform/foundation/format.h"
#include "plugin/core/home_folder.h"
#include "plugin/core/plugin_bundle.h"

namespace qv::core {

const std::string& externalClassName() {
  static const std::string name(kExternalClassName);
  return name;
}

const std::string& bundleLookupClassName() {
  // Built on first use from the other name, so it does not depend on the order of static
  // initialisation. The result is "MRPSidebarModule_MRP".
  static const std::string name = externalClassName() + std::string(kProviderSuffix);
  return name;
}

std::string classBundleID() {
  const auto bundle = pluginBundle();
  return bundle ? bundle->bundleIdentifier() : std::string();
}

namespace {

std::string dataEntry(std::string_view key) {
  const auto bundle = pluginBundle();
  // The key stands in for the value, just as for a missing table entry, so callers get a non-empty
  // name even without a bundle.
  if (!bundle) return std::string(key);
  return bundle->localizedString(key, {}, kDataTable);
}

// A formatting error gives an empty string instead of reaching the caller.
std::string textOf(ns::Result<std::string> formatted) {
  return formatted ? std::move(formatted).value() : std::string();
}

}  // namespace

std::string pluginName() {
  return dataEntry("PluginName");
}
std::string longPluginName() {
  return dataEntry("FullPluginName");
}
std::string preferencesOwnerClassName() {
  return dataEntry("PrefsOwnerClass");
}

// No bundle, no such key and a value that is not a string all give the same empty result.
std::string infoString(std::string_view key) {
  const auto bundle = pluginBundle();
  const ns::Value* value = bundle ? bundle->objectForInfoDictionaryKey(key) : nullptr;
  const std::string* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

std::string pluginVersion() {
  return infoString("CFBundleVersion");
}
std::string pluginShortVersion() {
  return infoString("CFBundleShortVersionString");
}
std::string branchName() {
  return infoString("CVWBuildBranch");
}
std::string commitHash() {
  return infoString("CVWBuildSHA");
}
std::string pluginMaker() {
  return infoString("WZKCompanyName");
}

// In "2.0.1b345" the "b" is at index 5 and "345" is read. "2.0b12b3" gives 12, since the piece
// ends at the second "b", and "2.0b" gives 0 because there are no digits to read.
long buildVersionFromVersion(std::string_view version) {
  const auto b = version.find('b');
  if (b == std::string_view::npos) return 99999;
  // The second piece when split at each "b", read as an integer as far as it goes.
  std::string_view piece = version.substr(b + 1);
  piece = piece.substr(0, piece.find('b'));
  long number = 0;
  std::from_chars(piece.data(), piece.data() + piece.size(), number);
  return number;
}

long bundleBuildVersion() {
  return buildVersionFromVersion(pluginVersion());
}

std::string pluginCompleteVersionInfo() {
  return textOf(ns::format("%@ (%@: %@)", pluginShortVersion(), branchName(), commitHash()));
}

std::string productNameWithVersion() {
  return textOf(ns::format("%@ %@b%@", pluginName(), pluginShortVersion(),
                           std::to_string(bundleBuildVersion())));
}

std::vector<TextRun> pluginCompleteVersionFormatted() {
  static constexpr TextColour kLightGrey{0.667, 0.667, 0.667};
  // The first run ends in the space that separates it from the bracket, because the runs are
  // joined without anything between them.
  return {TextRun{textOf(ns::format("%@ ", pluginShortVersion())), std::nullopt, std::nullopt},
          TextRun{textOf(ns::format("(%@: %@)", branchName(), commitHash())), 9.0, kLightGrey}};
}

ns::Result<std::filesystem::path> quorvellaHelperFolderPath() {
  auto home = userHomeFolder();
  if (!home) return ns::Error{home.error()};
  auto folder = *home / "Library" / "Mail" / "CVW" / pluginName();
  std::error_code ignored;
  // The error code keeps a failure from throwing; the path is returned either way, so a caller
  // can't take it as proof that the folder exists.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace qv::core

#pragma once

// What the principal class tells about the plug-in: its names, versions and folders, read from the
// plug-in bundle's information list and its string table "data". These are the class operations
// that the rest of the plug-in reaches on the class named "MRPSidebarModule".

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/attributed_text.h"

namespace qv::core {

inline constexpr std::string_view kExternalClassName = "MRPSidebarModule";
inline constexpr std::string_view kProviderSuffix = "_MRP";
// The name of the string table that holds the plug-in's untranslated facts.
inline constexpr std::string_view kDataTable = "data";

// "MRPSidebarModule".
const std::string& externalClassName();
// externalClassName followed by "_MRP".
const std::string& bundleLookupClassName();

// "com.corvanesoftware.Quorvella", also the name of the settings domain. Empty without a bundle.
std::string classBundleID();

// Entries of the table "data"; a missing entry gives the key itself.
std::string pluginName();
std::string longPluginName();
std::string preferencesOwnerClassName();

// Entries of the information list; empty when missing.
std::string infoString(std::string_view key);
std::string pluginVersion();       // CFBundleVersion
std::string pluginShortVersion();  // CFBundleShortVersionString
std::string branchName();          // CVWBuildBranch
std::string commitHash();          // CVWBuildSHA
std::string pluginMaker();         // WZKCompanyName

// The number after the first "b" of a version text ("2.0.1b345" gives 345); 99999 without a "b".
long buildVersionFromVersion(std::string_view version);
long bundleBuildVersion();

// "%@ (%@: %@)" with short version, branch and commit.
std::string pluginCompleteVersionInfo();
// "%@ %@b%@": plug-in name, short version, build version.
std::string productNameWithVersion();

// "%@ " with the short version, then "(%@: %@)" with branch and commit in light grey at 9 points.
std::vector<TextRun> pluginCompleteVersionFormatted();

// ~/Library/Mail/CVW/<pluginName>, made with its parents when missing (a failure is ignored). An
// error when the user has no home folder.
ns::Result<std::filesystem::path> quorvellaHelperFolderPath();

}  // namespace qv::core

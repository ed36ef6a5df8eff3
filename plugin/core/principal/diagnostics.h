#pragma once

// The diagnostic text written once per mail-client process at start: the client's and the
// system's versions and every mail plug-in bundle installed, with their versions.

#include <filesystem>
#include <string>
#include <vector>

namespace qv::core {

// The Library folders of the user (when the user has a home folder), local and network domains,
// in that order.
std::vector<std::filesystem::path> libraryFolders();

// "\n\t\tLoaded Mail Version %@ (%@)\n\t\tOS X Version %@ (%@)\n\t\tInstalled Bundles:" followed
// by "\n\t\t\t%@ [%@ (%@)]" for each "*mailbundle" entry of each Library folder's Mail/Bundles.
std::string buildDiagnosticText(const std::vector<std::filesystem::path>& libraries);

// "\n\t\tLoaded ‘%@’ %@ (%@) by %@\n\t\tBuild [%@:%@]" from the plug-in's information list.
std::string buildVersionLine();

}  // namespace qv::core

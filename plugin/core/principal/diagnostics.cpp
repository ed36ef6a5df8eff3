/*
 * Composes the version texts for the log out of property lists: those of the system, the running
 * mail client, the installed mail bundles and the plug-in itself. A missing list or entry does not
 * stop the work, because stringIn puts a placeholder in its place. libraryFolders gives the
 * folders that buildDiagnosticText is meant to search, and a caller may pass others.
 */
#include "plugin/core/principal/diagnostics.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/foundation/plist.h"
#include "platform/mail/system_version.h"
#include "plugin/core/home_folder.h"
#include "plugin/core/principal/product_facts.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

// The text that Cocoa's own formatting prints for a nil object.
constexpr const char* kNullText = "(null)";

// A null dictionary, a missing key and a value that is not a string all give the placeholder, so
// callers can pass on a failed lookup unchecked.
std::string stringIn(const ns::Dictionary* dictionary, std::string_view key) {
  const ns::Value* value = dictionary ? ns::find(*dictionary, key) : nullptr;
  const std::string* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : kNullText;
}

// A formatting error becomes an empty string, so only that piece of the text is lost.
std::string textOf(ns::Result<std::string> formatted) {
  return formatted ? std::move(formatted).value() : std::string();
}

}  // namespace

std::vector<fs::path> libraryFolders() {
  std::vector<fs::path> folders;
  if (const auto home = userHomeFolder()) folders.push_back(*home / "Library");
  folders.emplace_back("/Library");
  folders.emplace_back("/Network/Library");
  return folders;
}

std::string buildDiagnosticText(const std::vector<fs::path>& libraries) {
  const auto system = ns::readPlistFile(mail::systemVersionFilePath());
  // This pointer and clientInfo point into objects held by system and client, which must stay
  // alive until the text is built.
  const ns::Dictionary* systemInfo = system ? system->as<ns::Dictionary>() : nullptr;
  const auto client = ns::Bundle::main();
  const ns::Dictionary* clientInfo = client ? &client->infoDictionary() : nullptr;

  std::string text = textOf(ns::format(
      "\n\t\tLoaded Mail Version %@ (%@)\n\t\tOS X Version %@ (%@)",
      stringIn(clientInfo, "CFBundleShortVersionString"), stringIn(clientInfo, "CFBundleVersion"),
      stringIn(systemInfo, "ProductVersion"), stringIn(systemInfo, "ProductBuildVersion")));
  text += "\n\t\tInstalled Bundles:";

  for (const auto& library : libraries) {
    std::error_code error;
    std::vector<fs::path> entries;
    // With the error code, a folder that is missing or cannot be opened gives an empty range
    // instead of an exception, so that library simply adds no lines.
    for (const auto& entry : fs::directory_iterator(library / "Mail" / "Bundles", error)) {
      entries.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes the list repeatable. It sorts within
    // one library, so the order of the libraries themselves is kept.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      if (!entry.filename().string().ends_with("mailbundle")) continue;
      // Follows symbolic links, so the text shows where a linked bundle really lies. When that
      // fails, for example on a dangling link, the entry's own path is listed.
      const fs::path resolved = fs::canonical(entry, error);
      const fs::path path = error ? entry : resolved;
      // The information list is "Contents/Info.plist" exactly: file systems here tell case.
      const auto info = ns::readPlistFile(path / "Contents" / "Info.plist");
      const ns::Dictionary* bundleInfo = info ? info->as<ns::Dictionary>() : nullptr;
      // A bundle whose list gives 1.2 and 34 ends in "[1.2 (34)]"; one without a readable list is
      // still named, with "[(null) ((null))]".
      text += textOf(ns::format("\n\t\t\t%@ [%@ (%@)]", path.string(),
                                stringIn(bundleInfo, "CFBundleShortVersionString"),
                                stringIn(bundleInfo, "CFBundleVersion")));
    }
  }
  return text;
}

// Without a plug-in bundle the line keeps its shape, with the placeholder in all six places.
std::string buildVersionLine() {
  const auto bundle = pluginBundle();
  const ns::Dictionary* info = bundle ? &bundle->infoDictionary() : nullptr;
  return textOf(ns::format("\n\t\tLoaded ‘%@’ %@ (%@) by %@\n\t\tBuild [%@:%@]",
                           stringIn(info, "CFBundleName"),
                           stringIn(info, "CFBundleShortVersionString"),
                           stringIn(info, "CFBundleVersion"), stringIn(info, "WZKCompanyName"),
                           stringIn(info, "CVWBuildBranch"), stringIn(info, "CVWBuildSHA")));
}

}  // namespace qv::core

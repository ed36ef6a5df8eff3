#pragma once

// Putting an unpacked update in place of the installed plug-in bundle.
//
// The item to install is looked for in the unpacked folder and all its subfolders (links are not
// followed): a folder named like the installed bundle, or a bundle whose identifier is the
// installed bundle's. A package or any other file is never put in place of the bundle; without
// such a bundle the update fails with the missing-update error.
//
// The chosen bundle replaces the installed one through the installer's replacement (a synced
// staging copy exchanged with the installed tree in one rename), so the installed bundle is always
// either the old or the new one, complete; it keeps the installed bundle's name.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace upd {

inline constexpr int kMissingUpdateErrorCode = 4002;
inline constexpr const char* kMissingUpdateDescription =
    "Couldn't find an appropriate update in the downloaded package.";

// The bundle in `updateFolder` to install over `hostBundle` (whose identifier is
// `hostIdentifier`), or the missing-update error (kMissingUpdateDescription).
ns::Result<std::filesystem::path> chooseUpdateItem(const std::filesystem::path& updateFolder,
                                                   const std::filesystem::path& hostBundle,
                                                   std::string_view hostIdentifier);

// Replaces `hostBundle` by a copy of `item`. Nothing is touched when no bundle is installed at
// `hostBundle`; a failed copy leaves the installed bundle as it was.
ns::Status replaceInstalledBundle(const std::filesystem::path& item,
                                  const std::filesystem::path& hostBundle);

}  // namespace upd

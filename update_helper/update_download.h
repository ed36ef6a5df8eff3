#pragma once

// One update check against the feed: the feed is fetched (https only), its item counted only when
// strictly newer than the installed version, and its archive downloaded into a private folder of
// the caches, checked (length and signature) and unpacked. Nothing of a refused archive is
// unpacked or kept. Blocks: not on the main thread.

#include <filesystem>
#include <string>

#include "update_helper/update_feed.h"

namespace upd {

enum class CheckOutcome { kNoUpdate, kReady, kRefused };

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::kRefused;
  UpdateItem item;
  std::filesystem::path workFolder;      // private (0700); holds the archive and the unpacked tree
  std::filesystem::path unpackedFolder;  // inside workFolder
  std::string message;                   // why it was refused, or what was found
};

inline constexpr const char* kNoUpdateMessage = "updater did not find update";

CheckResult checkAndPrepareUpdate(const std::string& feedURL, const std::string& installedVersion,
                                  const std::string& publicKeyBase64,
                                  const std::filesystem::path& cachesFolder);

}  // namespace upd

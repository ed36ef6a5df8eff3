#pragma once

// The update feed and what it offers. The feed is one JSON object:
//   {"version": "1.2.0", "url": "https://.../plugin.tar.gz", "length": 12345,
//    "signature": "<base64 of the archive's Ed25519 detached signature>"}
// Feeds and archives are fetched over https only. A version counts as newer only when its numeric
// parts, compared in order with missing parts as 0, are strictly greater.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace upd {

struct UpdateItem {
  std::string version;
  std::string archiveURL;
  std::uint64_t length = 0;
  std::string signature;  // base64
};

// Archives above this are refused whatever the feed says.
inline constexpr std::uint64_t kMaxArchiveLength = 256ull << 20;

bool isHttpsURL(std::string_view url);

// An error for a feed that is not such an object, has a version that is not numeric parts, an
// archive that is not https, a length of 0 or above the cap, or no signature.
ns::Result<UpdateItem> parseUpdateFeed(std::string_view json);

// True when `candidate` is strictly newer than `installed`; false when either is not made of
// numeric parts separated by dots.
bool isStrictlyNewerVersion(std::string_view candidate, std::string_view installed);

}  // namespace upd

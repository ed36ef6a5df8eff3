#pragma once

// The announcement feed: two seconds after the start, one GET of "/messages/qvl" on the
// announcement host over https (5 seconds, no cache, an answer of at most 1 MiB). The first entry
// of its "messages" that is an object and due is shown in the announcement window, kept as the
// principal instance's messageController until the window closes; a "suppress-infusionsoft-logo"
// member, whatever its value, sets shouldUseBoringNetworkUnavailableIcon and posts the network
// state once. Every failure is silent but for a verbose log line; a larger answer is refused with
// a log line, never read in part. Main thread only.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace qv::core {

inline constexpr const char* kAnnouncementFeedPath = "/messages/qvl";
inline constexpr double kAnnouncementFeedTimeout = 5.0;
inline constexpr std::size_t kAnnouncementFeedCap = std::size_t{1} << 20;

// What an answer of the feed holds for the plug-in.
struct FeedAnswer {
  bool usable = false;                  // a JSON object with at least one member
  std::vector<ns::Dictionary> entries;  // the objects of "messages", in order
  bool suppressLogo = false;            // "suppress-infusionsoft-logo" is present
};

FeedAnswer readFeedAnswer(std::string_view bytes);

// Starts the fetch for the principal instance (also +startForPrincipal: of the runtime class
// "MRPAnnouncementFeed", which the start-up sends), which keeps the feed (the connection's
// delegate, the connection and the bytes so far) until it completes. A second start in the same
// process fetches nothing.
void startAnnouncementFeed(const objc::Id& principal);

}  // namespace qv::core

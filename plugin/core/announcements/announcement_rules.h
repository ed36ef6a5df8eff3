#pragma once

// Which announcement of the feed is due for this user, installation and plug-in version, and the
// address of its page. A member of the wrong type counts as absent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

namespace qv::core {

struct AnnouncementContext {
  std::vector<std::string> displayed;  // the ids already shown
  bool firstRun = false;               // this process performs the first run
  long pluginVersion = 0;              // the leading digits of the bundle version
};

// Not shown before: due when the version bounds and the first-run test pass. Shown before: due
// only when it is persistent and both pass. In the first run, both "show-on-first-run" and
// "show-to-new-install" must be true.
bool announcementIsDue(const ns::Dictionary& entry, const AnnouncementContext& context);

// "message-url" when it is an http or https address with a host; else "message-rel-url" on the
// announcement host over https; nothing when neither gives one.
std::optional<std::string> announcementPageURL(const ns::Dictionary& entry,
                                               std::string_view announcementHost);

// The leading decimal digits of a version text as a number (0 when none).
long leadingVersionNumber(std::string_view version);

}  // namespace qv::core

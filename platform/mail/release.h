#pragma once

// The release of the system the mail client runs on, as its version file states it. The client's
// behaviour differs between releases (how a plug-in's principal class is found, which classes
// exist), and the simulated client lets a person or a test choose the release.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace mail {

struct Release {
  int major = 10;
  int minor = 0;
  int patch = 0;

  // "10.13" or "10.12.6".
  std::string text() const;
};

// Reads "10.N" or "10.N.M"; anything else is an error that says what was expected.
ns::Result<Release> parseRelease(std::string_view text);

// The release that the system version file states, or an error when it cannot be read.
ns::Result<Release> currentRelease();

// Writes a system version file for `release` at `path` (for the simulated client and tests).
ns::Status writeSystemVersionFile(const std::string& path, const Release& release);

}  // namespace mail

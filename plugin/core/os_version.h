#pragma once

// The running system's release, read from its version file ("ProductVersion", such as
// "10.12.6"). Release-dependent choices across the plug-in compare these numbers.

#include <optional>
#include <string_view>

namespace qv::core {

struct ReleaseNumbers {
  long minor = 0;     // 12 for 10.12.6
  double full = 0.0;  // the minor number plus a tenth of the point release: 12.6 for 10.12.6
  friend bool operator==(const ReleaseNumbers&, const ReleaseNumbers&) = default;
};

// Nothing when the text has fewer than two parts separated by ".".
std::optional<ReleaseNumbers> parseProductVersion(std::string_view productVersion);

// "ProductVersion" of the system version file, parsed; nothing when the file cannot be read.
std::optional<ReleaseNumbers> readReleaseNumbers();

// The minor number of the 10.x release. Read once; while the file cannot be read it stays 0 and
// is tried again at the next call.
long MRPOSVersion();

// The minor number plus a tenth of the point release (12.6 for 10.12.6, 13.0 for 10.13).
double MRPOSVersionFull();

}  // namespace qv::core

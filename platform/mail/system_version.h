#pragma once

// Where the system keeps its version file. The desktop system has it at a fixed path; here the
// simulated mail client and tests choose the release by pointing QV_SYSTEM_VERSION_FILE at a
// property list of their own with the same keys ("ProductVersion", "ProductBuildVersion").

#include <string>

namespace mail {

inline constexpr const char* kSystemVersionFileDefault =
    "/System/Library/CoreServices/SystemVersion.plist";
inline constexpr const char* kSystemVersionFileVariable = "QV_SYSTEM_VERSION_FILE";

// The path to read: QV_SYSTEM_VERSION_FILE when set and not empty, else the system's own path.
std::string systemVersionFilePath();

}  // namespace mail

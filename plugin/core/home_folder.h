#pragma once

// The user's home folder: HOME when it is set and not empty, else the home the password database
// gives for the process's user. An error (and one line in the system log) when neither names one,
// so that nothing is ever written under the working folder instead.

#include <filesystem>

#include "platform/foundation/result.h"

namespace qv::core {

ns::Result<std::filesystem::path> userHomeFolder();

}  // namespace qv::core

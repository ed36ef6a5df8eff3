#pragma once

// The identity the sync service knows this user and Mac by: the user digest (SHA-1 of the user's
// e-mail address), the machine identifier and the user-name digest (SHA-1 of the lower-cased CRM
// sign-in name). The machine identifier is the first 32 lower-case hexadecimal digits of a SHA-256
// over an application-specific label, the system's machine id and the user id: stable for one
// Mac and user account, and the raw machine id never leaves the Mac.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::sync {

struct SyncIdentity {
  std::string userDigest;
  std::string machineIdentifier;
  std::string userNameDigest;
};

// Nothing when the file cannot be read or holds no id.
std::optional<std::string> machineIdentifier(
    const std::filesystem::path& machineIdFile = "/etc/machine-id", uid_t uid = ::getuid());

// Nothing without an address or a name.
std::optional<SyncIdentity> makeSyncIdentity(std::string_view email, std::string_view crmUserName,
                                             const std::string& machine);

}  // namespace qv::sync

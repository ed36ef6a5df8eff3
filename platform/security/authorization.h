#pragma once
// Administrator authorisation, scripted: there is no real elevation. A request with a prompt is
// granted or declined by the answer scripted for it (a person's `authorize yes|no`, or a test);
// without one it is declined. The requests asked are kept with their prompts.
// Executable validation: the file is opened without following a link, must be a regular file
// that neither group nor others may write, and its SHA-256 must equal the digest pinned for it.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"

namespace security {

inline constexpr const char* kAdminRight = "system.privilege.admin";

void scriptAuthorization(bool grant);
void resetAuthorization();
// True when granted.
bool requestAuthorization(const std::string& right, const std::string& prompt);
const std::vector<std::string>& authorizationPrompts();

// Lower-case hexadecimal SHA-256 of what the descriptor reads, from its start.
ns::Result<std::string> sha256OfDescriptor(int fd);
// An open descriptor (without close-on-exec, to be executed) of the checked file, or the reason.
ns::Result<int> openValidatedExecutable(const std::string& path, const std::string& pinnedSha256);

}  // namespace security

#pragma once
// The installer's four file functions, shared with its privileged helper. Results are the
// installer's codes: 0 done, -43 source missing, 513 not permitted (try again with the helper),
// else the errno of the failed step.
//
// An item is replaced without a moment in which no working copy exists: the new tree is copied
// into a private staging folder beside the target and synced, then exchanged with the target in
// one rename; the old tree is removed only after that. Staging folders left by an interrupted run
// are removed at the next install into that folder.
//
// In helper mode no symbolic link is followed on the way to the target or as the target, and the
// owner, group and mode are set on descriptors. In user mode the copy must already have the
// user's owner, group and mode 0755, else 513.
#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace installer {

inline constexpr long kResultDone = 0;
inline constexpr long kResultSourceMissing = -43;
inline constexpr long kResultNotPermitted = 513;
inline constexpr long kResultHelperFailed = 1;
inline constexpr long kResultNotAuthorized = 2;

inline constexpr const char* kQuarantineAttribute = "user.com.apple.quarantine";
inline constexpr const char* kStagingMark = ".installing-";

long install(const std::filesystem::path& source, const std::filesystem::path& destinationFolder,
             uid_t uid, gid_t gid);
long uninstall(const std::filesystem::path& path);
// Turns on the mail client's plug-in loading.
void enableBundles();
void setStandAloneInstaller();
bool isStandAloneInstaller();

// For tests of interrupted runs: called after every file step of an install, with its number.
void setFileStepObserver(std::function<void(int step)> observer);

}  // namespace installer

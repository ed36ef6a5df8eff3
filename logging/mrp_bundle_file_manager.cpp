/*
 * Holds the name used for log files behind a mutex, so it can be changed while other threads read
 * it.
 */
#include "logging/mrp_bundle_file_manager.h"

#include <utility>

namespace qvl {

// The base class is built before bundleName_, so its constructor cannot use the name.
MRPBundleFileManager::MRPBundleFileManager(std::optional<std::string> bundleId,
                                           std::optional<std::filesystem::path> logsDirectory,
                                           plog::FileMarks marks)
    : plog::LogFileManager(std::move(logsDirectory), marks),
      bundleName_(bundleId && !bundleId->empty() ? std::move(*bundleId)
                                                 : std::string(kLibraryBundleIdentifier)) {}

std::string MRPBundleFileManager::bundleName() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock; a reference could be overwritten by setBundleName while in
  // use.
  return bundleName_;
}

void MRPBundleFileManager::setBundleName(std::string name) {
  std::lock_guard lock(mutex_);
  bundleName_ = std::move(name);
}

}  // namespace qvl

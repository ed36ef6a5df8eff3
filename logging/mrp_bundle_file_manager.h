#pragma once

// The log-file manager of the library's loggers: the default manager, with the files named (and
// recognised) by `bundleName` instead of the process name.

#include <mutex>
#include <optional>
#include <string>

#include "platform/log/log_file_manager.h"

namespace qvl {

// The library's own bundle identifier, which names the log files when no identifier is given.
inline constexpr std::string_view kLibraryBundleIdentifier = "ca.parlo.QVLArcCode";

class MRPBundleFileManager : public plog::LogFileManager {
 public:
  // A non-empty identifier names the files; none or an empty one, the library's own identifier.
  explicit MRPBundleFileManager(std::optional<std::string> bundleId,
                                std::optional<std::filesystem::path> logsDirectory = std::nullopt,
                                plog::FileMarks marks = plog::FileMarks());

  std::string bundleName() const;
  void setBundleName(std::string name);

  std::string applicationName() const override { return bundleName(); }

 private:
  mutable std::mutex mutex_;
  std::string bundleName_;
};

}  // namespace qvl

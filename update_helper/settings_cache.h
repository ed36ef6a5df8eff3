#pragma once

// The plug-in's settings as the helper reads them during a run: the settings file (inside the mail
// client's container when there, else in Preferences) is read at most once per 10 seconds of the
// process clock; a read more than 10 seconds after the last one reads the file again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace upd {

inline constexpr double kSettingsCacheSeconds = 10.0;

class SettingsCache {
 public:
  // `library` is the user's Library folder; empty when the user has none (then no value is found).
  explicit SettingsCache(std::filesystem::path library) : library_(std::move(library)) {}

  // The value of `key` in the settings of `identifier`, or none.
  std::optional<ns::Value> value(std::string_view key, std::string_view identifier);
  bool boolValue(std::string_view key, std::string_view identifier);

  // The next read reads the file.
  void invalidate();

 private:
  std::filesystem::path library_;
  std::optional<ns::Dictionary> cached_;
  std::string cachedIdentifier_;
  double cacheTime_ = 0;
};

}  // namespace upd

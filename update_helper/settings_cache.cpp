/*
 * Serves plug-in settings from one in-memory dictionary, dropped and read again when it grows too
 * old or another identifier is asked for.
 */
#include "update_helper/settings_cache.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/plist.h"
#include "update_helper/check_plan.h"

namespace upd {

std::optional<ns::Value> SettingsCache::value(std::string_view key, std::string_view identifier) {
  const double now = ns::Clock::shared().now();
  // A single identifier is held, so alternating between two reads a file each time. A read at
  // 100.0 serves until 110.0; a call at 110.5 goes back to the file.
  if (now - cacheTime_ > kSettingsCacheSeconds || identifier != cachedIdentifier_) invalidate();
  if (!cached_) {
    if (library_.empty()) return std::nullopt;
    // Filled before the read, so a missing or malformed file is cached as an empty dictionary and
    // not tried again until expiry.
    cached_.emplace();
    cachedIdentifier_ = std::string(identifier);
    cacheTime_ = now;
    if (auto read = ns::readPlistFile(settingsFilePath(library_, identifier))) {
      if (const auto* d = read->as<ns::Dictionary>()) *cached_ = *d;
    }
  }
  auto it = cached_->find(key);
  if (it == cached_->end()) return std::nullopt;
  return it->second;
}

bool SettingsCache::boolValue(std::string_view key, std::string_view identifier) {
  auto found = value(key, identifier);
  return found && found->boolValue();
}

void SettingsCache::invalidate() {
  cached_.reset();
  cachedIdentifier_.clear();
  cacheTime_ = 0;
}

}  // namespace upd

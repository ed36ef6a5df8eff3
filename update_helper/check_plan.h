#pragma once

// What one start of the update helper checks: the plug-in bundle it lives in, the settings file
// the plug-in wrote, the feed chosen from the bundle's information list and the settings, and
// whether the check runs in the background (automatic checks on) or in the foreground.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"
#include "update_helper/settings_cache.h"

namespace upd {

// Information-list keys of the plug-in bundle.
inline constexpr const char* kFeedURLInfoKey = "SUFeedURL";
inline constexpr const char* kBetaFeedURLInfoKey = "SUBetaFeedURL";
// The settings key of an address the user may set; the plug-in never writes it.
inline constexpr const char* kAlternativeFeedKey = "SUAlternativeFeedURL";

inline constexpr const char* kProductName = "Quorvella";
inline constexpr const char* kBundleFileName = "Quorvella.mailbundle";

// True when the first argument after the program is exactly "-background".
bool isBackgroundStart(const std::vector<std::string>& arguments);

// The nearest folder at or above `start` whose extension is "mailbundle"; none at the root.
std::optional<std::filesystem::path> findPluginBundle(const std::filesystem::path& start);

// The settings file of `identifier` under `library`: inside the mail client's container when that
// file exists, else in Preferences.
std::filesystem::path settingsFilePath(const std::filesystem::path& library,
                                       std::string_view identifier);

// The bundle's feed; its beta feed when beta builds are on and it has one; an alternative feed in
// the settings above both.
std::string chooseFeedURL(const ns::Dictionary& info, const ns::Dictionary& settings);

enum class CheckKind { kNone, kBackground, kForeground };

struct CheckPlan {
  CheckKind kind = CheckKind::kNone;
  std::filesystem::path bundle;
  std::string feedURL;
  std::vector<std::string> log;  // what the helper writes to the system log
};

// `helperBundle` is the helper's own bundle path, `home` the user's home folder. The settings file
// is read directly for the feed; the automatic-check setting is read through `defaults`.
CheckPlan planCheck(const std::vector<std::string>& arguments,
                    const std::filesystem::path& helperBundle, const std::filesystem::path& home,
                    SettingsCache& defaults);

}  // namespace upd

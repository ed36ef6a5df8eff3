#pragma once
// Elevation through the privileged helper "Contents/Resources/ca.parlo.install". After the
// scripted authorisation is granted, the helper is opened without following links, checked
// (regular, not group- or other-writable, SHA-256 equal to the pinned digest) and that very
// descriptor is executed with an argument vector; its standard output is one end of a socket
// pair, so the helper learns its caller's user and group from the socket itself. Its output is
// its result: a decimal integer; empty or other output means it installed nothing (1).
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

inline constexpr const char* kHelperName = "ca.parlo.install";
inline constexpr const char* kInstallPrompt =
    "The Installer requires user authentication to complete the installation";
inline constexpr const char* kUninstallPrompt =
    "The Uninstaller requires user authentication to complete the process";

long helperResult(std::string_view output);

struct HelperRun {
  bool started = false;
  std::string output;
  std::string error;  // why it was not started
};

HelperRun runHelper(const std::filesystem::path& helper, const std::string& pinnedSha256,
                    const std::vector<std::string>& arguments);

struct ElevationSettings {
  std::filesystem::path helper;
  std::string pinnedSha256;
  std::function<std::string(const std::string&)> localize;  // the prompt's text
  std::function<void(const std::string&)> reportError;      // the wizard's error page
};

// authorizeAndInstall (true) or authorizeAndUninstall (false).
long authorizeAndRun(const ElevationSettings& settings, bool installing);

}  // namespace installer

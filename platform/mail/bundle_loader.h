#pragma once

// How the mail client finds and loads plug-ins: when its own defaults domain ("com.apple.mail") has
// EnableBundles on, every "*.mailbundle" folder in ~/Library/Mail/Bundles is opened, its executable
// loaded, the class-load steps of the classes it brought run, and its principal class instantiated
// through `sharedInstance`. From 10.13 on the principal class is the one the bundle's information
// list names (NSPrincipalClass); on earlier releases it is whatever class sent itself
// `registerBundle` while the bundle loaded.

#include <string>
#include <vector>

#include "platform/mail/release.h"

namespace mail {

inline constexpr const char* kMailDefaultsDomain = "com.apple.mail";
inline constexpr const char* kEnableBundlesKey = "EnableBundles";

struct LoadedBundle {
  std::string path;
  std::string identifier;
  std::string version;
  // Empty when the bundle brought no principal class.
  std::string principalClass;
  // Empty when the bundle loaded; otherwise why it did not.
  std::string error;
};

// The folder the client looks in: $HOME/Library/Mail/Bundles.
std::string userBundlesFolder();

// Finds and loads the user's bundles for the given release, in name order. Each bundle is loaded at
// most once per process; a bundle that fails is reported in its entry and the others still load.
std::vector<LoadedBundle> loadUserBundles(const Release& release);

// Loads one bundle folder (used by loadUserBundles, and by tests).
LoadedBundle loadBundle(const std::string& bundlePath, const Release& release);

}  // namespace mail

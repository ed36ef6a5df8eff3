#pragma once

// A home folder with the built plug-in installed as the demo installs it: the bundle in the mail
// client's bundle folder and the client's EnableBundles setting on, plus a scratch folder mailsim
// runs in.

#include <filesystem>
#include <fstream>

namespace qvtest {

inline void installPluginInto(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  const fs::path bundles = home / "Library" / "Mail" / "Bundles";
  fs::create_directories(bundles);
  fs::copy(QV_PLUGIN_BUNDLE, bundles / "Quorvella.mailbundle", fs::copy_options::recursive);
  fs::create_directories(home / "Library" / "Preferences");
  std::ofstream(home / "Library" / "Preferences" / "com.apple.mail.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>EnableBundles</key><true/></dict></plist>\n";
  fs::create_directories(home / "scratch");
}

}  // namespace qvtest

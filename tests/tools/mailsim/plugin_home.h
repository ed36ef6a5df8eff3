#pragma once

// A home folder with the built plug-in installed as the demo installs it: the bundle in the mail
// client's bundle folder and the client's EnableBundles setting on, plus a scratch folder mailsim
// runs in.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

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

// Points an installed bundle's sync host at a stand-in on loopback (so that nothing the plug-in
// sends to the sync service leaves the machine) and writes into `folder` one CA file that trusts
// both the stand-in CRM's and the stand-in sync service's test CAs, for mailsim's --ca.
inline std::filesystem::path pointSyncHostAt(const std::filesystem::path& bundle,
                                             const std::string& syncHost,
                                             const std::filesystem::path& crmCa,
                                             const std::filesystem::path& syncCa,
                                             const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const auto whole = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const fs::path services = bundle / "Contents/Resources/MakerServices.plist";
  std::string plist = whole(services);
  const std::string from = "<key>SyncHost</key>";
  const auto key = plist.find(from);
  const auto open = key == std::string::npos ? key : plist.find("<string>", key);
  const auto close = open == std::string::npos ? open : plist.find("</string>", open);
  if (close == std::string::npos) throw std::runtime_error("no SyncHost in " + services.string());
  plist.replace(open + 8, close - open - 8, syncHost);
  std::ofstream(services, std::ios::trunc | std::ios::binary) << plist;
  const fs::path both = folder / "stand-in-cas.pem";
  std::ofstream(both, std::ios::trunc | std::ios::binary) << whole(crmCa) << whole(syncCa);
  return both;
}

}  // namespace qvtest

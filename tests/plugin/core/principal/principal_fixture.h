#pragma once

// A process with the plug-in's principal class loaded the way the mail client loads it: its own
// HOME, a chosen release, the client's application and bundle, virtual time on the main thread,
// and the built plug-in bundle as the bundle the code belongs to. Fake CRM-client and welcome
// classes stand where those features will be, and count what the start-up asks of them.
//
// The principal class is made once per process, so every test needs a process of its own: CTest
// runs each test on its own; running the whole program in one process is not supported.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "logging/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/mail_app.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/sidebar_module.h"
#include "tests/support/temp_home.h"

namespace qvtest {

struct FakeCounts {
  std::atomic<int> clientsMade{0};
  std::atomic<int> mocsGiven{0};
  std::atomic<int> reloads{0};
  std::atomic<int> welcomesShown{0};
};

inline FakeCounts& fakeCounts() {
  static FakeCounts counts;
  return counts;
}

inline void defineFakeClient() {
  objc::defineClass(
      {.name = "MRPInfusionsoftController", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("init"), objc::imp([](objc::Object& self, objc::SEL) {
           ++fakeCounts().clientsMade;
           return self.self();
         }));
         objc::addMethod(
             &cls, objc::sel("setMoc:"),
             objc::imp([](objc::Object&, objc::SEL, objc::Id) { ++fakeCounts().mocsGiven; }));
         objc::addMethod(
             &cls, objc::sel("reloadApplicationSettings:"),
             objc::imp([](objc::Object&, objc::SEL, objc::Id) { ++fakeCounts().reloads; }));
       }});
}

inline void defineFakeWelcome() {
  objc::defineClass(
      {.name = "QVLWelcomeWindowController", .setup = [](objc::Class& cls) {
         objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                         objc::imp([](objc::Class& self, objc::SEL) {
                           static const auto* const shared = new objc::Id(objc::make(&self));
                           return *shared;
                         }));
         objc::addMethod(&cls, objc::sel("showWelcomeScreen"),
                         objc::imp([](objc::Object&, objc::SEL) { ++fakeCounts().welcomesShown; }));
       }});
}

class PrincipalTest : public ::testing::Test {
 protected:
  void loadPlugin(const std::string& release = "10.13",
                  const std::filesystem::path& bundleFolder = QV_PLUGIN_BUNDLE) {
    const auto parsed = *mail::parseRelease(release);
    const auto versionFile = home_.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(versionFile.string(), parsed));
    setenv(mail::kSystemVersionFileVariable, versionFile.c_str(), 1);
    ASSERT_TRUE(mail::installClientBundle(home_.path() / "client", parsed));
    ns::RunLoop::bindMainToCurrentThread();
    ns::Clock::shared().useVirtualTime(1'800'000'000.0);
    auto bundle = ns::Bundle::open(bundleFolder);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    qv::core::setPluginBundle(*bundle);
    objc::runPendingLoadSteps();
    ASSERT_NE(qv::core::sidebarModuleClass(), nullptr);
  }

  // A copy of the built plug-in bundle whose information list says `version` (CFBundleVersion)
  // and `shortVersion`.
  std::filesystem::path bundleWithVersion(const std::string& version,
                                          const std::string& shortVersion) {
    const auto folder = home_.path() / "copy" / "Quorvella.mailbundle";
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::copy(QV_PLUGIN_BUNDLE, folder, std::filesystem::copy_options::recursive);
    const auto infoFile = folder / "Contents" / "Info.plist";
    auto info = ns::readPlistFile(infoFile);
    EXPECT_TRUE(info.ok());
    auto fields = *info->as<ns::Dictionary>();
    fields["CFBundleVersion"] = version;
    fields["CFBundleShortVersionString"] = shortVersion;
    auto xml = ns::writePlistXml(ns::Value(fields));
    EXPECT_TRUE(xml.ok());
    std::ofstream(infoFile, std::ios::binary | std::ios::trunc) << *xml;
    return folder;
  }

  // Settings as an earlier start left them, so that the migrations keep `extra`.
  void writeMigratedSettings(const std::string& extra) {
    std::filesystem::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile())
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
           "<dict><key>HaveMigratedToQuorvella</key><true/>"
           "<key>hasBeenReconditioned</key><true/>"
           "<key>hasBeenMigratedToOAuth</key><true/>"
        << extra << "</dict></plist>";
  }

  std::filesystem::path settingsFile() const {
    return home_.path() / "Library" / "Preferences" / "com.corvanesoftware.Quorvella.plist";
  }

  // Everything the logging library wrote for this process.
  std::string logFileText() const {
    qvl::flushLogs();
    std::string text;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(home_.path() / "Library" / "Logs", error)) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  TempHome home_;
};

}  // namespace qvtest

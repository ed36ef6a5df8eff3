// The principal class as the client loads it, and its start-up on the run loop's clock.

#include <thread>
#include <vector>

#include "platform/foundation/plist.h"
#include "platform/mail/mail_bundle.h"
#include "platform/security/keychain.h"
#include "plugin/core/principal/product_facts.h"
#include "tests/plugin/core/principal/principal_fixture.h"

namespace {

using qvtest::fakeCounts;

TEST(ProductFacts, BuildVersionIsTheNumberAfterTheFirstB) {
  const struct {
    const char* version;
    long build;
  } cases[] = {{"2.0.1b345", 345}, {"2.0.1", 99999}, {"", 99999}, {"3b7b9", 7}, {"2.0b", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(qv::core::buildVersionFromVersion(c.version), c.build) << c.version;
}

TEST(ProductFacts, SettingsReloadIntervalIsAtLeastHalfAnHour) {
  const struct {
    long timeout;
    double interval;
  } cases[] = {{30, 1800}, {0, 1800}, {1800, 1800}, {3600, 3600}};
  for (const auto& c : cases)
    EXPECT_EQ(qv::core::settingsReloadInterval(c.timeout), c.interval);
}

class StartUp : public qvtest::PrincipalTest {};

TEST_F(StartUp, RunsInOrderWithItsTimedStepsOnTheClock) {
  qvtest::defineFakeClient();
  qvtest::defineFakeWelcome();
  loadPlugin();
  const objc::Id module = qv::core::sidebarModule();
  ASSERT_TRUE(module);
  EXPECT_EQ(objc::className(module.get()), "MRPSidebarModule");

  // Settings written at start, with their types.
  const auto stored = ns::readPlistFile(settingsFile());
  ASSERT_TRUE(stored.ok());
  const auto& domain = *stored->as<ns::Dictionary>();
  EXPECT_EQ(ns::find(domain, "CustomerCacheTimeout")->kind(), ns::Value::Kind::kInteger);
  EXPECT_EQ(ns::find(domain, "SyncMessagesListFrequency")->kind(), ns::Value::Kind::kReal);
  EXPECT_EQ(objc::send<char>(module, "firstRun"), 1);

  // Nothing of the delayed steps has run yet.
  EXPECT_EQ(fakeCounts().clientsMade, 0);
  ns::RunLoop::main().runFor(0.01);
  // Step A: the CRM client is made once and given the cache's context.
  EXPECT_EQ(fakeCounts().clientsMade, 1);
  EXPECT_EQ(fakeCounts().mocsGiven, 1);
  EXPECT_EQ(fakeCounts().welcomesShown, 0);
  ns::RunLoop::main().runFor(4.9);
  EXPECT_EQ(fakeCounts().welcomesShown, 0);
  ns::RunLoop::main().runFor(0.2);
  // Step C at 5 seconds: the welcome once, and the flag stored.
  EXPECT_EQ(fakeCounts().welcomesShown, 1);
  const auto after = ns::readPlistFile(settingsFile());
  EXPECT_TRUE(ns::find(*after->as<ns::Dictionary>(), "Version2WelcomeScreenShown")->boolValue());

  // The settings reload every 1800 seconds with the default cache time-out of 30.
  EXPECT_EQ(fakeCounts().reloads, 0);
  ns::RunLoop::main().runFor(1800);
  EXPECT_EQ(fakeCounts().reloads, 1);
  ns::RunLoop::main().runFor(1800);
  EXPECT_EQ(fakeCounts().reloads, 2);

  // The diagnostic text and the version line reach the log file as feature lines.
  const std::string log = logFileText();
  EXPECT_NE(log.find("(QVLSystemLogging) | \n\t\tLoaded Mail Version 11.5 (3445.9.1)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Loaded ‘Quorvella’"), std::string::npos);
}

TEST_F(StartUp, WelcomeIsNotShownAgainOnceStored) {
  qvtest::defineFakeWelcome();
  std::filesystem::create_directories(settingsFile().parent_path());
  std::ofstream(settingsFile())
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
         "<dict><key>HaveMigratedToQuorvella</key><true/>"
         "<key>hasBeenReconditioned</key><true/>"
         "<key>hasBeenMigratedToOAuth</key><true/>"
         "<key>Version2WelcomeScreenShown</key><true/></dict></plist>";
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());
  ns::RunLoop::main().runFor(6);
  EXPECT_EQ(fakeCounts().welcomesShown, 0);
}

TEST_F(StartUp, TheEarlierProductsTokensGoToTheKeychainNotTheSettings) {
  const auto earlier =
      home_.path() / "Library" / "Preferences" / "com.corvanesoftware.Marrowpane.plist";
  std::filesystem::create_directories(earlier.parent_path());
  std::ofstream(earlier) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                            "<dict><key>ApplicationName</key><string>acme</string>"
                            "<key>Marrowpane: Refresh Token</key><string>old-refresh</string>"
                            "</dict></plist>";
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());
  const auto refresh =
      sec::Keychain::user().password("Marrowpane: Refresh Token", "Marrowpane: Refresh Token");
  ASSERT_TRUE(refresh);
  EXPECT_EQ(*refresh, "old-refresh");
  std::ifstream in(settingsFile());
  const std::string settings(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(settings.find("HaveMigratedToQuorvella"), std::string::npos);
  EXPECT_EQ(settings.find("old-refresh"), std::string::npos);
}

TEST_F(StartUp, RegistersItselfWithTheClientBefore1013) {
  loadPlugin("10.12.6");
  const auto registered = mail::registeredBundleClasses();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0], qv::core::sidebarModuleClass());
}

TEST_F(StartUp, LeavesRegistrationToTheInformationListFrom1013) {
  loadPlugin("10.13");
  EXPECT_TRUE(mail::registeredBundleClasses().empty());
}

TEST_F(StartUp, AnInstanceOfAnotherClassRunsNoStartUp) {
  qvtest::defineFakeClient();
  loadPlugin();
  objc::Class* other = objc::allocateClassPair(qv::core::sidebarModuleClass(), "OtherModule");
  ASSERT_NE(other, nullptr);
  objc::registerClassPair(other);
  const objc::Id instance = objc::make(other);
  ASSERT_TRUE(instance);
  EXPECT_FALSE(objc::send<objc::Id>(instance, "remoteController"));
  EXPECT_FALSE(std::filesystem::exists(settingsFile()));
  EXPECT_EQ(fakeCounts().clientsMade, 0);
}

TEST_F(StartUp, KeepsTheDiagnosticTextAnotherPluginAttached) {
  loadPlugin();
  const objc::Id application = mail::sharedApplication();
  ASSERT_TRUE(application);
  objc::defineClass({.name = "OtherPluginText", .setup = [](objc::Class& cls) {
                       objc::addMethod(&cls, objc::sel("description"),
                                       objc::imp([](objc::Object&, objc::SEL) {
                                         return std::string("text of another plug-in");
                                       }));
                     }});
  const objc::Id theirs = objc::make(objc::getClass("OtherPluginText"));
  objc::setAssociatedObject(*application, objc::sel("CommonMailInfoKey").address(), theirs,
                            {objc::Retention::strong, true});
  ASSERT_TRUE(qv::core::sidebarModule());
  EXPECT_EQ(objc::associatedObject(*application, objc::sel("CommonMailInfoKey").address()), theirs);
  const std::string log = logFileText();
  EXPECT_NE(log.find("text of another plug-in"), std::string::npos) << log;
  EXPECT_EQ(log.find("Loaded Mail Version"), std::string::npos);
}

TEST_F(StartUp, OneCrmClientUnderConcurrentFirstReads) {
  qvtest::defineFakeClient();
  loadPlugin();
  const objc::Id module = qv::core::sidebarModule();
  ASSERT_TRUE(module);
  std::vector<objc::Id> seen(8);
  std::vector<std::thread> readers;
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    readers.emplace_back([&, i] {
      while (!go)
        std::this_thread::yield();
      seen[i] = objc::send<objc::Id>(module, "remoteController");
    });
  }
  go = true;
  for (auto& reader : readers)
    reader.join();
  ASSERT_TRUE(seen[0]);
  for (const auto& client : seen)
    EXPECT_EQ(client, seen[0]);
  EXPECT_EQ(fakeCounts().clientsMade, 1);
  // Replacing and removing go through the same queue.
  objc::send<void(objc::Id)>(module, "setRemoteController:", objc::Id());
  ns::RunLoop::main().runFor(0.01);
  EXPECT_EQ(fakeCounts().clientsMade, 2);
}

}  // namespace

namespace {

std::atomic<int> selectedTab{-1};

void defineFakePreferencesModule() {
  objc::defineClass(
      {.name = "MRPPreferencesModule", .setup = [](objc::Class& cls) {
         objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                         objc::imp([](objc::Class& self, objc::SEL) {
                           static const auto* const shared = new objc::Id(objc::make(&self));
                           return *shared;
                         }));
         objc::addMethod(&cls, objc::sel("selectPrefsTab:"),
                         objc::imp([](objc::Object&, objc::SEL, long tab) { selectedTab = tab; }));
       }});
}

class PreferencesPane : public qvtest::PrincipalTest {};

TEST_F(PreferencesPane, OpensNowOrAfterItsDelayAndSelectsOnlyRealTabs) {
  defineFakePreferencesModule();
  loadPlugin("10.12.6");
  objc::Class* module = qv::core::sidebarModuleClass();
  objc::send<void(long, double)>(module, "showPrefsPanelForTab:afterDelay:", 3, 0.0);
  EXPECT_EQ(mail::preferencesPanelOpenings(), 1);
  EXPECT_EQ(selectedTab, -1);  // tab 3 leaves the selected tab alone

  objc::send<void(double)>(module, "showPrefsPanelAfterDelay:", 1.0);
  EXPECT_EQ(mail::preferencesPanelOpenings(), 1);
  ns::RunLoop::main().runFor(0.9);
  EXPECT_EQ(mail::preferencesPanelOpenings(), 1);
  ns::RunLoop::main().runFor(0.2);
  EXPECT_EQ(mail::preferencesPanelOpenings(), 2);

  objc::send<void(long)>(module, "showPrefsPanelNowForTab:", 1);
  EXPECT_EQ(mail::preferencesPanelOpenings(), 3);
  EXPECT_EQ(selectedTab, 1);
}

TEST_F(PreferencesPane, ACallFromAnotherThreadWaitsForTheMainThread) {
  defineFakePreferencesModule();
  loadPlugin("10.12.6");
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    objc::send<void(long)>(qv::core::sidebarModuleClass(), "showPrefsPanelNowForTab:", 2);
    returned = true;
  });
  EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return returned.load(); }, 5.0));
  caller.join();
  EXPECT_EQ(mail::preferencesPanelOpenings(), 1);
  EXPECT_EQ(selectedTab, 2);
}

}  // namespace

// The principal class as the client loads it, and its start-up on the run loop's clock.

#include <gmock/gmock.h>

#include <mutex>
#include <ostream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "logging/log.h"
#include "platform/appkit/alert.h"
#include "platform/coredata/context.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/mail/mail_bundle.h"
#include "platform/security/keychain.h"
#include "plugin/core/principal/crm_cache.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/principal/startup_seams.h"
#include "tests/plugin/core/principal/principal_fixture.h"

namespace {

using qvtest::fakeCounts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Takes the principal class from loading through start-up to teardown, moving a virtual clock with
// runFor so that steps due within seconds, hours or a day can be checked on either side of their
// moment. Fake classes and settings files are put in place first, then loadPlugin makes the class
// available, and sidebarModule makes the instance and runs the immediate steps; methods to be
// replaced are swapped between those two calls. Results are read from a shared timeline, counters,
// the settings file, logs and the keychain. The preferences pane and the CRM cache are tested the
// same way at the end.
class StartUp : public qvtest::PrincipalTest {};

// What happened during a start-up, in order: the steps as they began, the system log's lines of
// interest and what the fakes standing for later features were asked.
class Timeline {
 public:
  // One timeline for the process, because the fake methods and the log sink have no captures and
  // can reach it only through a static.
  static Timeline& shared() {
    static Timeline timeline;
    return timeline;
  }
  void note(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Reads and empties in one locked step, so no entry is lost between the two and each call
  // returns just what was noted since the last one.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

void noteLogLine(std::string_view line) {
  static const std::string kSkips = "Quorvella start-up skips ";
  // A line containing "Quorvella start-up skips the CRM client: " and a reason is noted as "skips
  // the CRM client". The phrase is searched for anywhere in the line, so a prefix does no harm.
  if (const auto at = line.find(kSkips); at != std::string_view::npos) {
    const std::string_view rest = line.substr(at + kSkips.size());
    // With no colon, find returns npos and substr keeps the rest of the line.
    Timeline::shared().note("skips " + std::string(rest.substr(0, rest.find(':'))));
  } else if (line.find("Loaded Mail Version") != std::string_view::npos) {
    Timeline::shared().note("logs the diagnostic text");
  } else if (line.find("Loaded \u2018Quorvella\u2019") != std::string_view::npos) {
    // The name stands between curly quotation marks, so straight quotes here would never match.
    Timeline::shared().note("logs the version line");
  }
}

// A shared-instance class standing for the error controller.
void defineTimelineFakes() {
  objc::defineClass({.name = "QVLErrorController", .setup = [](objc::Class& cls) {
                       objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                                       objc::imp([](objc::Class& self, objc::SEL) {
                                         // One shared object, so installing and removing observers
                                         // are asked of the same controller.
                                         static const auto* const shared =
                                             new objc::Id(objc::make(&self));
                                         return *shared;
                                       }));
                       objc::addMethod(&cls, objc::sel("installObservers"),
                                       objc::imp([](objc::Object&, objc::SEL) {
                                         Timeline::shared().note("error observers installed");
                                       }));
                       objc::addMethod(&cls, objc::sel("removeObservers"),
                                       objc::imp([](objc::Object&, objc::SEL) {
                                         Timeline::shared().note("error observers removed");
                                       }));
                     }});
}

TEST_F(StartUp, StepsRunInTheirOrderAndTheDelayedOnesOnTheirTurn) {
  defineTimelineFakes();
  loadPlugin();
  // The method can be replaced only once the class exists, and has to be before sidebarModule,
  // which calls it during the start-up. The replacement notes the call and touches no menu, so
  // this test installs none.
  objc::setImplementation(
      objc::ownMethod(qv::core::sidebarModuleClass(), objc::sel("addMenuItems")),
      objc::imp(
          [](objc::Object&, objc::SEL) { Timeline::shared().note("Find Person item added"); }));
  objc::setImplementation(
      objc::ownMethod(qv::core::sidebarModuleClass(), objc::sel("addQuorvellaMenu")),
      objc::imp(
          [](objc::Object&, objc::SEL) { Timeline::shared().note("plug-in submenu added"); }));
  qv::core::setStartupStepObserver(
      [](std::string_view step) { Timeline::shared().note("step: " + std::string(step)); });
  // Installed after loadPlugin, so that lines written during loading stay out of the timeline.
  const ns::LogSink previous = ns::setLogSink(&noteLogLine);
  ASSERT_TRUE(qv::core::sidebarModule());
  // Taken before the run loop turns, which separates the steps that run inside sidebarModule from
  // those it only schedules.
  const auto startUp = Timeline::shared().take();
  // Six seconds passes the last delayed step. No fake client or welcome class is defined here, so
  // those steps report that they skip.
  ns::RunLoop::main().runFor(6);
  const auto delayed = Timeline::shared().take();
  ns::setLogSink(previous);
  qv::core::setStartupStepObserver(nullptr);

  // The match is exact in order and number, so a new, missing or moved step fails. Each step's
  // name is noted as it begins and therefore comes before its effect, as with "step: icon" and
  // whatever that step would note.
  EXPECT_THAT(startUp,
              ElementsAre("step: diagnostic text", "logs the diagnostic text", "step: version line",
                          "logs the version line", "step: logging", "step: icon", "step: utilities",
                          "step: settings migrations", "step: default settings",
                          "step: reachability", "step: transient values and sidebar registry",
                          "step: CRM cache", "step: CRM-client creation queue",
                          "step: UTC date formatter", "step: step A", "step: product facts",
                          "step: steps B and C", "step: error controller's observers",
                          "error observers installed", "step: Find Person menu item",
                          "Find Person item added", "step: About window values"));
  // Step A on the next turn, step B at 2 seconds, step C at 5.
  EXPECT_THAT(delayed, ElementsAre("skips the CRM client", "skips the message-recording controller",
                                   "skips the message sync service", "skips the announcement feed",
                                   "plug-in submenu added", "skips the welcome window"));
}

TEST_F(StartUp, AStoredCacheTimeoutOf3600ReloadsTheSettingsEveryHour) {
  qvtest::defineFakeClient();
  // 3600 acts as seconds here. On the scale of the default, where 30 means a reload after 1800
  // seconds, it would be 60 hours and no reload would be seen.
  writeMigratedSettings("<key>CustomerCacheTimeout</key><integer>3600</integer>");
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());
  // One short turn lets step A make the client. The clock then reads 1800.01, 3600.01 and 7200.01
  // at the checks below, for none, one and two reloads.
  ns::RunLoop::main().runFor(0.01);
  ASSERT_EQ(fakeCounts().clientsMade, 1);
  ns::RunLoop::main().runFor(1800);
  EXPECT_EQ(fakeCounts().reloads, 0) << "not at the default's half hour";
  ns::RunLoop::main().runFor(1800);
  EXPECT_EQ(fakeCounts().reloads, 1);
  ns::RunLoop::main().runFor(3600);
  EXPECT_EQ(fakeCounts().reloads, 2);
}

struct VersionCase {
  // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  const char* version;
  const char* shortVersion;
  const char* productNameWithVersion;
  long buildVersion;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << c.label;
}

// PrincipalTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ProductName : public qvtest::PrincipalTest,
                    public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ProductName, EndsInTheBuildNumberOfTheBundleVersion) {
  const VersionCase& c = GetParam();
  loadPlugin("10.13", bundleWithVersion(c.version, c.shortVersion));
  const objc::Id module = qv::core::sidebarModule();
  ASSERT_TRUE(module);
  EXPECT_EQ(objc::send<std::string>(module, "productNameWithVersion"), c.productNameWithVersion);
  EXPECT_EQ(objc::send<long>(qv::core::sidebarModuleClass(), "bundleBuildVersion"), c.buildVersion);
}

// The build number is what follows the letter b in CFBundleVersion: 2.0.1b345 gives 345, and the
// name is the product, the short version, b and that number. With no b the number is 99999, in the
// name as well.
INSTANTIATE_TEST_SUITE_P(
    Versions, ProductName,
    ::testing::Values(VersionCase{"build345", "2.0.1b345", "2.0.1", "Quorvella 2.0.1b345", 345},
                      VersionCase{"noLetterB", "2.0.1", "2.0.1", "Quorvella 2.0.1b99999", 99999}),
    [](const ::testing::TestParamInfo<VersionCase>& row) { return row.param.label; });

TEST_F(StartUp, TheDailyUpdateCheckIsGivenItsTimer) {
  loadPlugin();
  // Static so that the replacement method, which has no captures, can add to it. It also keeps the
  // timers alive for the comparison a day later.
  static std::vector<objc::Id> timers;
  objc::setImplementation(
      objc::ownMethod(qv::core::sidebarModuleClass(), objc::sel("checkForUpdateWithTimer:")),
      objc::imp([](objc::Object&, objc::SEL, objc::Id timer) { timers.push_back(timer); }));
  ASSERT_TRUE(qv::core::sidebarModule());
  // 1.9 and then 0.2 more, 2.1 in all, places the first call between the two checks.
  ns::RunLoop::main().runFor(1.9);
  EXPECT_TRUE(timers.empty());
  ns::RunLoop::main().runFor(0.2);
  // Called at once with the timer, 2 seconds after start.
  ASSERT_EQ(timers.size(), 1u);
  ASSERT_TRUE(timers[0]);
  EXPECT_EQ(objc::className(timers[0].get()), "MRPTimer");
  EXPECT_TRUE(objc::send<bool>(timers[0], "isValid"));
  EXPECT_EQ(objc::send<double>(timers[0], "timeInterval"), 86400.0);
  // And by the timer itself a day later.
  ns::RunLoop::main().runFor(86400);
  // The clock is now just past 86,402 seconds, one interval after the first call. The same object
  // arrives again, so one repeating timer does the work.
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[1], timers[0]);
}

// The runtime's lines about teardowns that never reached the root class.
class RuntimeLog {
 public:
  // The sink captures this, so it must not outlive the object; the destructor puts the earlier
  // sink back.
  RuntimeLog()
      : previous_(objc::setLogSink([this](std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line);
        })) {}
  ~RuntimeLog() { objc::setLogSink(std::move(previous_)); }
  // Returns a copy made under the lock, so the caller can read it while further lines arrive.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  // Declared last on purpose: its initialiser installs the sink, which uses mutex_ and lines_, and
  // members are built in the order of declaration.
  objc::LogSink previous_;
};

TEST_F(StartUp, TheTeardownReachesTheMailBundlesTeardownForTheModuleAndItsSubclasses) {
  defineTimelineFakes();
  loadPlugin();
  // A subclass instance inherits the module's teardown but not its start-up, so both kinds of
  // instance have to be taken down.
  objc::Class* below = objc::allocateClassPair(qv::core::sidebarModuleClass(), "ModuleBelow");
  ASSERT_NE(below, nullptr);
  objc::registerClassPair(below);
  RuntimeLog runtimeLog;
  // Throws away anything noted so far, so the checks below see only the teardowns.
  Timeline::shared().take();

  { const objc::Id instance = objc::make(below); }
  EXPECT_THAT(runtimeLog.lines(), IsEmpty()) << "an instance of a subclass";
  EXPECT_THAT(Timeline::shared().take(), IsEmpty()) << "it ran no start-up and removes nothing";

  // Shows that the instance was really freed. If a scheduled step or a timer held a strong
  // reference, it would outlive the block and the teardown would not run there.
  objc::WeakId gone;
  {
    // Made directly instead of through sidebarModule, so the test's own reference ends with the
    // block.
    const objc::Id instance = objc::make(qv::core::sidebarModuleClass());
    ASSERT_TRUE(instance);
    gone = instance;
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_THAT(runtimeLog.lines(), IsEmpty()) << "an instance of the module itself";
  const auto timeline = Timeline::shared().take();
  ASSERT_FALSE(timeline.empty());
  // Only the last entry matters here, as this instance ran its start-up and noted other entries
  // first.
  EXPECT_EQ(timeline.back(), "error observers removed");
  // The delayed steps of the freed instance never run.
  ns::RunLoop::main().runFor(6);
  EXPECT_THAT(Timeline::shared().take(), IsEmpty());
}

TEST_F(StartUp, RunsInOrderWithItsTimedStepsOnTheClock) {
  // With both classes defined, step A and step C have something to create and show, instead of
  // being skipped as in the timeline test.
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
  // The test's own home held no settings file before this start.
  EXPECT_EQ(objc::send<char>(module, "firstRun"), 1);

  // Nothing of the delayed steps has run yet.
  EXPECT_EQ(fakeCounts().clientsMade, 0);
  ns::RunLoop::main().runFor(0.01);
  // Step A: the CRM client is made once and given the cache's context.
  EXPECT_EQ(fakeCounts().clientsMade, 1);
  EXPECT_EQ(fakeCounts().mocsGiven, 1);
  EXPECT_EQ(fakeCounts().welcomesShown, 0);
  // The clock reaches 4.91 here and 5.11 after the next run, one check on each side of 5 seconds.
  ns::RunLoop::main().runFor(4.9);
  EXPECT_EQ(fakeCounts().welcomesShown, 0);
  ns::RunLoop::main().runFor(0.2);
  // Step C at 5 seconds: the welcome once, and the flag stored.
  EXPECT_EQ(fakeCounts().welcomesShown, 1);
  // Read from disk again, because the dictionary above is from before the flag was stored.
  const auto after = ns::readPlistFile(settingsFile());
  EXPECT_TRUE(ns::find(*after->as<ns::Dictionary>(), "Version2WelcomeScreenShown")->boolValue());

  // The settings reload every 1800 seconds with the default cache time-out of 30.
  EXPECT_EQ(fakeCounts().reloads, 0);
  // The timer began with step A, so its first reload is due at about 1800 seconds. This run ends
  // at 1805.11 and the next at 3605.11, each passing one reload.
  ns::RunLoop::main().runFor(1800);
  EXPECT_EQ(fakeCounts().reloads, 1);
  ns::RunLoop::main().runFor(1800);
  EXPECT_EQ(fakeCounts().reloads, 2);

  // The diagnostic text and the version line reach the log file as feature lines.
  const std::string log = logFileText();
  // The version is that of the client bundle loadPlugin installs for 10.13. The line break and
  // tabs belong to the text, so the search includes them.
  EXPECT_NE(log.find("(QVLSystemLogging) | \n\t\tLoaded Mail Version 11.5 (3445.9.1)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Loaded ‘Quorvella’"), std::string::npos);
}

TEST_F(StartUp, WelcomeIsNotShownAgainOnceStored) {
  // The fake is defined so that a count of zero means the stored flag held the welcome back, not
  // that its class was absent.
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

// An account connected before OAuth2 sign-in is told, 2 s after start, to sign in again: with no
// preferences window open, an alert of its own.
TEST_F(StartUp, APreOAuthAccountIsAskedToSignInAgainAfterTwoSeconds) {
  std::filesystem::create_directories(settingsFile().parent_path());
  // An account name without hasBeenMigratedToOAuth is what marks the account as older. The welcome
  // flag is set so that no welcome is due in this start.
  std::ofstream(settingsFile())
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
         "<dict><key>HaveMigratedToQuorvella</key><true/>"
         "<key>hasBeenReconditioned</key><true/>"
         "<key>Version2WelcomeScreenShown</key><true/>"
         "<key>ApplicationUserName</key><string>sam@example.com</string>"
         "</dict></plist>";
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());
  ns::RunLoop::main().runFor(1.9);
  EXPECT_TRUE(ui::shownAlerts().empty());
  ns::RunLoop::main().runFor(0.2);
  const auto alerts = ui::shownAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->messageText(), "Please sign in to Infusionsoft again");
  EXPECT_NE(alerts[0]->informativeText().find("sign in once more"), std::string::npos);
  // Only the end is compared, because the bundle's folder depends on where it was built.
  EXPECT_THAT(alerts[0]->iconPath(), ::testing::EndsWith("Quorvella.png"));
  ASSERT_EQ(alerts[0]->buttons().size(), 1u);
  EXPECT_FALSE(alerts[0]->sheetWindow()) << "no preferences window is open";
  // Answering closes the alert, so the list is empty afterwards.
  EXPECT_TRUE(alerts[0]->answer("OK"));
  EXPECT_TRUE(ui::shownAlerts().empty());
}

TEST_F(StartUp, TheEarlierProductsTokensGoToTheKeychainNotTheSettings) {
  const auto earlier =
      home_.path() / "Library" / "Preferences" / "com.corvanesoftware.Marrowpane.plist";
  std::filesystem::create_directories(earlier.parent_path());
  // Only the earlier product's file exists. With no settings of its own there is no
  // HaveMigratedToQuorvella flag, so the migration runs.
  std::ofstream(earlier) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                            "<dict><key>ApplicationName</key><string>acme</string>"
                            "<key>Marrowpane: Refresh Token</key><string>old-refresh</string>"
                            "</dict></plist>";
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());
  // The same text serves as both names under which the keychain entry is stored.
  const auto refresh =
      sec::Keychain::user().password("Marrowpane: Refresh Token", "Marrowpane: Refresh Token");
  ASSERT_TRUE(refresh);
  EXPECT_EQ(*refresh, "old-refresh");
  std::ifstream in(settingsFile());
  const std::string settings(std::istreambuf_iterator<char>(in), {});
  // Finding the flag first proves the settings were written and read; otherwise an empty file
  // would pass the check that the token is absent.
  EXPECT_NE(settings.find("HaveMigratedToQuorvella"), std::string::npos);
  EXPECT_EQ(settings.find("old-refresh"), std::string::npos);
}

TEST_F(StartUp, RegistersItselfWithTheClientBefore1013) {
  loadPlugin("10.12.6");
  // No instance has been made, so the registration must come from the load steps.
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
  // The fake client class is available, so an empty answer means that this instance does not
  // create a client even when asked.
  EXPECT_FALSE(objc::send<objc::Id>(instance, "remoteController"));
  // A start-up would have written its default settings, so a missing file shows that none ran.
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
  // The key is the address of a selector, which is the same for equal names; that is how plug-ins
  // built separately can share the slot. It has to be filled before sidebarModule, whose first
  // step deals with the diagnostic text.
  objc::setAssociatedObject(*application, objc::sel("CommonMailInfoKey").address(), theirs,
                            {objc::Retention::strong, true});
  ASSERT_TRUE(qv::core::sidebarModule());
  EXPECT_EQ(objc::associatedObject(*application, objc::sel("CommonMailInfoKey").address()), theirs);
  const std::string log = logFileText();
  // The log takes the attached object's description instead of the plug-in's own text.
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
  // Holds the threads back until all are started, so that their first reads overlap as much as
  // possible.
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes its own
    // element, so the vector needs no lock.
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
  // The run loop has not turned yet, so step A is still waiting and this one client was made by
  // the readers.
  EXPECT_EQ(fakeCounts().clientsMade, 1);
  // Replacing and removing go through the same queue.
  objc::send<void(objc::Id)>(module, "setRemoteController:", objc::Id());
  // Step A now takes its turn, finds the client removed and has a second one made.
  ns::RunLoop::main().runFor(0.01);
  EXPECT_EQ(fakeCounts().clientsMade, 2);
}

}  // namespace

namespace {

// -1 means that no tab has been selected yet, since 0 is a real tab.
std::atomic<int> selectedTab{-1};

void defineFakePreferencesModule() {
  objc::defineClass(
      {.name = "MRPSidebarPreferences", .setup = [](objc::Class& cls) {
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
  // With a delay of 0.0 the pane opens before the call returns; the run loop is not needed.
  objc::send<void(long, double)>(module, "showPrefsPanelForTab:afterDelay:", 3, 0.0);
  EXPECT_EQ(mail::preferencesPanelOpenings(), 1);
  EXPECT_EQ(selectedTab, -1);  // tab 3 leaves the selected tab alone

  // The count stays at 1 until the delay is over: 0.9 seconds is too early, 1.1 is past it.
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

TEST_F(PreferencesPane, ANegativeTabOpensThePaneWithoutChangingItsTab) {
  defineFakePreferencesModule();
  loadPlugin("10.12.6");
  objc::Class* module = qv::core::sidebarModuleClass();
  // Selects tab 0 first, so that a negative number wrongly passed on would show as a change.
  objc::send<void(long)>(module, "showPrefsPanelNowForTab:", 0);
  ASSERT_EQ(selectedTab, 0);
  // Two values, to show that negative numbers in general are meant and not -1 alone. Both calls
  // still open the pane, which makes three openings with the first.
  for (const long tab : {-1L, -5L}) {
    objc::send<void(long)>(module, "showPrefsPanelNowForTab:", tab);
    EXPECT_EQ(selectedTab, 0) << "tab " << tab;
  }
  EXPECT_EQ(mail::preferencesPanelOpenings(), 3);
}

TEST_F(PreferencesPane, ACallFromAnotherThreadWaitsForTheMainThread) {
  defineFakePreferencesModule();
  loadPlugin("10.12.6");
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    objc::send<void(long)>(qv::core::sidebarModuleClass(), "showPrefsPanelNowForTab:", 2);
    returned = true;
  });
  // The main thread has to keep its run loop going while the other thread waits for it. Joining
  // first would leave each waiting for the other.
  EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return returned.load(); }, 5.0));
  caller.join();
  EXPECT_EQ(mail::preferencesPanelOpenings(), 1);
  EXPECT_EQ(selectedTab, 2);
}

}  // namespace

namespace {

TEST_F(StartUp, TheCrmCacheIsAnInMemoryContextOverTheBundlesModel) {
  qvtest::defineFakeClient();
  loadPlugin();
  const objc::Id module = qv::core::sidebarModule();
  ASSERT_TRUE(module);
  const auto cache = std::dynamic_pointer_cast<cd::Context>(objc::send<objc::Id>(module, "moc"));
  ASSERT_NE(cache, nullptr);
  const auto contact = cache->insert("Contact");
  ASSERT_NE(contact, nullptr) << "the model has the CRM's tables";
  contact->setValue("Email", "Jo@Bloggs.test");
  const auto found = cache->fetch("LoadCustomer", {{"EMAIL_ADDRESS", "jo@bloggs.test"}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->size(), 1u);
  EXPECT_TRUE(cache->save()) << "an in-memory store was added";
}

TEST_F(StartUp, ACrmCacheWhoseModelCannotBeLoadedIsLoggedAndHoldsNothing) {
  qvtest::defineFakeClient();
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());  // the start-up sets up the log files
  // A null model stands for one that failed to load. The caller still gets a context, whose insert
  // returns null, so results of insert have to be checked.
  const auto cache = qv::core::makeCrmCache(nullptr);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->insert("Contact"), nullptr);
  EXPECT_THAT(logFileText(), ::testing::HasSubstr("Error loading Model"));
}

}  // namespace

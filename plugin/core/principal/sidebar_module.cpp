#include "plugin/core/principal/sidebar_module.h"

#include <algorithm>
#include <atomic>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/mail/mail_app.h"
#include "platform/security/keychain.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/os_version.h"
#include "plugin/core/principal/diagnostics.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/principal/sidebar_module_state.h"
#include "plugin/core/principal/startup_seams.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/reachability_host.h"
#include "plugin/core/utilities/settings_defaults.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_migrations.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::Object;
using objc::SEL;

constexpr objc::AssociationPolicy kRetained{objc::Retention::strong, true};

objc::AssociationKey remoteControllerKey() {
  static const SEL key = objc::sel("_remoteController");
  return key.address();
}

objc::AssociationKey commonMailInfoKey() {
  static const SEL key = objc::sel("CommonMailInfoKey");
  return key.address();
}

// The feature table handed to the logging library, built once.
const qvl::FeatureMappings& featureLogMappings() {
  static const qvl::FeatureMappings mappings{{1, "QVLSystemLogging"},
                                             {2, "QVLLogConnection"},
                                             {4, "QVLLogEmailCase"},
                                             {8, "QVLLogCustomerMatch"},
                                             {16, "QVLLogFileBox"}};
  return mappings;
}

// --- Start-up ------------------------------------------------------------------------------

// The diagnostic text, once per process: a text already attached to the application object (by
// this or another plug-in) is kept.
std::string diagnosticText() {
  const Id application = mail::sharedApplication();
  if (!application) return buildDiagnosticText(libraryFolders());
  if (const Id existing = objc::associatedObject(*application, commonMailInfoKey())) {
    return objc::send<std::string>(existing, "description");
  }
  std::string text = buildDiagnosticText(libraryFolders());
  ns::log("%@", text);
  objc::setAssociatedObject(*application, commonMailInfoKey(), BoxedValue::text(text), kRetained);
  return text;
}

void startSettingsReloadTimer(Object& self, SidebarModuleState& state) {
  const long timeout =
      static_cast<long>(SettingsDomain(classBundleID()).integerForKey("CustomerCacheTimeout"));
  const objc::WeakId weakSelf = self.weak_from_this();
  state.appSettingLoadTimer =
      ns::Timer::scheduled(settingsReloadInterval(timeout), true, [weakSelf](ns::Timer& timer) {
        if (const Id instance = weakSelf.lock()) {
          const Id client = objc::send<Id>(instance, "remoteController");
          if (client &&
              objc::respondsToSelector(client.get(), objc::sel("reloadApplicationSettings:"))) {
            objc::send<void(Id)>(client, "reloadApplicationSettings:", Id());
          }
        } else {
          timer.invalidate();
        }
      });
}

// Runs on the next turn of the main queue.
void stepA(const Id& self, SidebarModuleState& state) {
  startupStepNotBuilt("the local message store");
  startupStepNotBuilt("the message-recording controller");
  // Reading the CRM client makes it when nothing has read it before.
  objc::send<Id>(self, "remoteController");
  startSettingsReloadTimer(*self, state);
}

// Runs 2 seconds after the start.
void stepB(const Id& self, SidebarModuleState& state) {
  startupStepNotBuilt("the announcement feed");
  const objc::WeakId weakSelf = self;
  state.updateCheckTimer = ns::Timer::scheduled(86400, true, [weakSelf](ns::Timer& timer) {
    if (const Id instance = weakSelf.lock()) {
      objc::send<void(Id)>(instance, "checkForUpdateWithTimer:", Id());
    } else {
      timer.invalidate();
    }
  });
  objc::send<void(Id)>(self, "checkForUpdateWithTimer:", Id());
  startupStepNotBuilt("the plug-in submenu");
}

// Runs 5 seconds after the start.
void stepC() {
  SettingsDomain domain(classBundleID());
  if (domain.boolForKey("Version2WelcomeScreenShown")) return;
  Class* welcome = MRPClassFromString("QVLWelcomeWindowController");
  if (welcome == nullptr) {
    // Without the window the flag stays unset, so the welcome is shown once the window exists.
    startupStepNotBuilt("the welcome window");
    return;
  }
  objc::send<void>(objc::send<Id>(welcome, "sharedInstance"), "showWelcomeScreen");
  auto written = domain.setObject("Version2WelcomeScreenShown", true);
  if (!written) ns::logLine("Could not store that the welcome was shown: " + written.error());
}

void scheduleDelayedSteps(const Id& self, const std::shared_ptr<SidebarModuleState>& state) {
  const objc::WeakId weakSelf = self;
  const std::weak_ptr<SidebarModuleState> weakState = state;
  const auto later = [weakSelf, weakState](void (*step)(const Id&, SidebarModuleState&)) {
    return [weakSelf, weakState, step] {
      const Id instance = weakSelf.lock();
      const auto held = weakState.lock();
      if (instance && held) step(instance, *held);
    };
  };
  ns::Queue::main().after(0, later(&stepA));
  startupStepNotBuilt("the product facts record");
  ns::Queue::main().after(2, later(&stepB));
  ns::Queue::main().after(5, [] { stepC(); });
}

// Tells a user of a release before OAuth2 sign-in to sign in again; the alert sheet comes with the
// preferences window.
class MigrationAlertSeam final : public OAuthMigrationAlert {
 public:
  void show() override { startupStepNotBuilt("the sign-in-again alert"); }
};

// The earlier product's token entries go straight into the keychain (service and account both the
// entry name, where the OAuth2 client looks), never into the new settings.
void keepTokensInKeychain(const ns::Dictionary& entries) {
  auto keychain = sec::Keychain::user();
  for (const auto& [key, value] : entries) {
    const auto* text = value.as<std::string>();
    if (text == nullptr) continue;
    if (auto stored = keychain.setPassword(key, key, *text); !stored)
      ns::logLine("Could not move " + key + " into the keychain: " + stored.error());
  }
}

void runMigrations(SettingsDomain& domain) {
  const auto report = [](const char* step, const ns::Status& status) {
    if (!status)
      ns::logLine(std::string("Settings migration ") + step + " failed: " + status.error());
  };
  report("to the new identifier", migrateDefaultsToNewIDIfNecessary(domain, &keepTokensInKeychain));
  report("reconditioning", reconditionDefaultsIfNecessary(domain));
  report("to OAuth",
         migrateInfusionsoftAppPrefsToOAuth(domain, std::make_shared<MigrationAlertSeam>()));
  report("of the update-check settings", migrateUpdateCheckSettings(domain));
}

Id startUp(Object& self, SEL) {
  // The base initialisation is the root's, whatever class the instance is of.
  objc::sendSuper<Id>(&self, objc::rootClass(), "init");
  if (objc::className(&self) != externalClassName()) return self.self();
  const Id instance = self.self();

  const std::string diagnostic = diagnosticText();
  const std::string versionLine = buildVersionLine();
  ns::log("%@", versionLine);

  qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(featureLogMappings(), classBundleID());
  qvl::MRPLogSetup::addLogFeature(1);
  QVL_LOG_FEATURE(1, "%@", diagnostic);
  QVL_LOG_FEATURE(1, "%@", versionLine);

  startupStepNotBuilt("the plug-in icon");
  auto& utilities = MRPUtilities::sharedInstance();
  utilities.setBundle(pluginBundle());
  utilities.setScriptPathComponent("CVW");

  SettingsDomain domain(classBundleID());
  runMigrations(domain);
  startupStepNotBuilt("the rename check");
  objc::send<void(char)>(instance, "setFirstRun:", char{0});
  const auto defaults = writeDefaultSettings(domain);
  if (!defaults.written)
    ns::logLine("Could not write the default settings: " + defaults.written.error());
  if (defaults.firstRun) objc::send<void(char)>(instance, "setFirstRun:", char{1});
  utilities.startTrackingReachabilityUsingHostName(reachabilityHostName(domain));

  const auto state = SidebarModuleState::attachTo(self);
  startupStepNotBuilt("the CRM cache");
  state->creationQueue = ns::Queue::serial(kCreationQueueLabel);
  state->utcDateFormatter =
      ns::DateFormatter::make("yyyy-MM-dd HH:mm:ss zzz", ns::DateFormatter::Zone::Gmt);

  scheduleDelayedSteps(instance, state);
  startupStepNotBuilt("the error controller's observers");
  startupStepNotBuilt("the Find Person menu item");
  state->productNameWithVersion = productNameWithVersion();
  objc::send<void(char)>(instance, "setCreditsAreEditable:", char{0});
  return instance;
}

void tearDown(Object& self, SEL) {
  objc::removeAssociatedObject(self, remoteControllerKey());
  if (const auto state = SidebarModuleState::of(self)) {
    std::lock_guard lock(state->mutex);
    state->transientValues.clear();
    state->sidebarList.clear();
    state->creationQueue.reset();
  }
  startupStepNotBuilt("removing the error controller's observers");
  // Only the runtime subclass itself reaches its base's teardown from here.
  const Class* cls = self.cls();
  if (cls != nullptr && cls->name() == externalClassName()) {
    objc::sendSuper<void>(&self, cls->superclass(), "dealloc");
  }
}

// --- The CRM client -----------------------------------------------------------------------

Id remoteController(Object& self, SEL) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !state->creationQueue) return nullptr;
  Id controller;
  const auto ran = state->creationQueue->sync([&] {
    controller = objc::associatedObject(self, remoteControllerKey());
    if (controller) return;
    Class* cls = MRPClassFromString(kRemoteControllerClassName);
    if (cls == nullptr) {
      static std::atomic<bool> said{false};
      if (!said.exchange(true)) startupStepNotBuilt("the CRM client");
      return;
    }
    controller = objc::make(cls);
    if (!controller) return;
    if (objc::respondsToSelector(controller.get(), objc::sel("setMoc:"))) {
      objc::send<void(Id)>(controller, "setMoc:", objc::send<Id>(&self, "moc"));
    }
    objc::setAssociatedObject(self, remoteControllerKey(), controller, kRetained);
  });
  if (!ran) ns::logLine("remoteController: " + ran.error());
  return controller;
}

void setRemoteController(Object& self, SEL, Id controller) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !state->creationQueue) return;
  const auto ran = state->creationQueue->sync(
      [&] { objc::setAssociatedObject(self, remoteControllerKey(), controller, kRetained); });
  if (!ran) ns::logLine("setRemoteController: " + ran.error());
}

// --- Registry and transient values ------------------------------------------------------------

std::string windowKey(const Id& window) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<const void*>(window.get()));
  return text;
}

void addSidebarController(Object& self, SEL, Id controller, Id window) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !window) return;
  std::lock_guard lock(state->mutex);
  state->sidebarList[windowKey(window)] = std::move(controller);
}

Id sidebarControllerForWindow(Object& self, SEL, Id window) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !window) return nullptr;
  std::lock_guard lock(state->mutex);
  const auto found = state->sidebarList.find(windowKey(window));
  return found == state->sidebarList.end() ? nullptr : found->second;
}

Id transientDefaultForKey(Object& self, SEL, std::string key) {
  const auto state = SidebarModuleState::of(self);
  if (!state) return nullptr;
  std::lock_guard lock(state->mutex);
  const auto found = state->transientValues.find(key);
  return found == state->transientValues.end() ? nullptr : found->second;
}

void setTransientDefault(Object& self, SEL, Id value, std::string key) {
  const auto state = SidebarModuleState::of(self);
  if (!state) return;
  std::lock_guard lock(state->mutex);
  if (value) {
    state->transientValues[key] = std::move(value);
  } else {
    state->transientValues.erase(key);
  }
}

void checkForUpdateWithTimer(Object&, SEL, Id) {
  startupStepNotBuilt("the update check");
}

// --- The preferences pane ------------------------------------------------------------------

// Opens the client's preferences window on the plug-in's pane; a tab of 2 or less is selected.
void openPreferencesPane(long tab) {
  objc::send<void(Id)>(mail::sharedApplication(), "showPreferencesPanel:", Id());
  Class* module = MRPClassFromString(preferencesOwnerClassName());
  const Id owner = module ? objc::send<Id>(module, "sharedInstance") : Id();
  if (MRPOSVersion() > 12) {
    startupStepNotBuilt("choosing the plug-in's tab of the preferences window");
  } else if (const Id preferences =
                 objc::send<Id>(MRPClassFromString("NSPreferences"), "sharedPreferences")) {
    objc::send<void(Id)>(preferences, "showPreferencesPanelForOwner:", owner);
  }
  if (tab <= 2 && owner) objc::send<void(long)>(owner, "selectPrefsTab:", tab);
}

void showPrefsPanelForTab(Class&, SEL, long tab, double delay) {
  if (delay >= 0.01) {
    ns::Queue::main().after(delay, [tab] { openPreferencesPane(tab); });
  } else if (ns::RunLoop::isMainThread()) {
    openPreferencesPane(tab);
  } else {
    const auto ran = ns::Queue::main().sync([tab] { openPreferencesPane(tab); });
    if (!ran) ns::logLine("showPrefsPanelForTab: " + ran.error());
  }
}

// --- Class load -------------------------------------------------------------------------------

void loadProvider(Class& provider, SEL) {
  Class* made = makeSubclassOf(provider, MRPClassFromString("MVMailBundle"));
  if (made != nullptr && MRPOSVersion() < 13) objc::send<void>(made, "registerBundle");
  const Id preferences = objc::send<Id>(MRPClassFromString("NSPreferences"), "sharedPreferences");
  if (preferences) {
    if (Class* hook = MRPClassFromString("NSPreferences_MRP")) objc::send<void>(hook, "load");
  }
}

void addProviderMethods(Class& cls) {
  Class* meta = cls.metaclass();
  const auto add = [](Class* target, const char* name, const objc::Imp* imp) {
    objc::addMethod(target, objc::sel(name), imp);
  };
  add(meta, "load", objc::imp(&loadProvider));
  add(&cls, "init", objc::imp(&startUp));
  add(&cls, "dealloc", objc::imp(&tearDown));
  add(&cls, "remoteController", objc::imp(&remoteController));
  add(&cls, "setRemoteController:", objc::imp(&setRemoteController));
  add(&cls, "addSidebarController:forWindow:", objc::imp(&addSidebarController));
  add(&cls, "sidebarControllerForWindow:", objc::imp(&sidebarControllerForWindow));
  add(&cls, "transientDefaultForKey:", objc::imp(&transientDefaultForKey));
  add(&cls, "setTransientDefault:forKey:", objc::imp(&setTransientDefault));
  add(&cls, "checkForUpdateWithTimer:", objc::imp(&checkForUpdateWithTimer));
  add(&cls, "bundleID", objc::imp([](Object&, SEL) { return classBundleID(); }));
  add(&cls, "productNameWithVersion", objc::imp([](Object& self, SEL) {
    const auto state = SidebarModuleState::of(self);
    return state ? state->productNameWithVersion : std::string();
  }));

  add(meta, "externalClassName", objc::imp([](Class&, SEL) { return externalClassName(); }));
  add(meta, "bundleLookupClassName",
      objc::imp([](Class&, SEL) { return bundleLookupClassName(); }));
  add(meta, "classBundleID", objc::imp([](Class&, SEL) { return classBundleID(); }));
  add(meta, "pluginName", objc::imp([](Class&, SEL) { return pluginName(); }));
  add(meta, "longPluginName", objc::imp([](Class&, SEL) { return longPluginName(); }));
  add(meta, "pluginVersion", objc::imp([](Class&, SEL) { return pluginVersion(); }));
  add(meta, "pluginShortVersion", objc::imp([](Class&, SEL) { return pluginShortVersion(); }));
  add(meta, "bundleVersion", objc::imp([](Class&, SEL) { return pluginShortVersion(); }));
  add(meta, "bundleBuildVersion", objc::imp([](Class&, SEL) { return bundleBuildVersion(); }));
  add(meta, "branchName", objc::imp([](Class&, SEL) { return branchName(); }));
  add(meta, "commitHash", objc::imp([](Class&, SEL) { return commitHash(); }));
  add(meta, "pluginMaker", objc::imp([](Class&, SEL) { return pluginMaker(); }));
  add(meta, "pluginCompleteVersionInfo",
      objc::imp([](Class&, SEL) { return pluginCompleteVersionInfo(); }));
  add(meta, "quorvellaHelperFolderPath",
      objc::imp([](Class&, SEL) { return quorvellaHelperFolderPath().string(); }));
  add(meta, "hasPreferencesPanel", objc::imp([](Class&, SEL) { return true; }));
  add(meta, "preferencesPanelName", objc::imp([](Class&, SEL) { return pluginName(); }));
  add(meta, "preferencesOwnerClassName",
      objc::imp([](Class&, SEL) { return preferencesOwnerClassName(); }));

  add(meta, "showPrefsPanelForTab:afterDelay:", objc::imp(&showPrefsPanelForTab));
  add(meta, "showPrefsPanelNow",
      objc::imp([](Class& self, SEL) { showPrefsPanelForTab(self, SEL(), 3, 0.0); }));
  add(meta, "showPrefsPanelNowForTab:", objc::imp([](Class& self, SEL, long tab) {
        showPrefsPanelForTab(self, SEL(), tab, 0.0);
      }));
  add(meta, "showPrefsPanelAfterDelay:", objc::imp([](Class& self, SEL, double delay) {
        showPrefsPanelForTab(self, SEL(), 3, delay);
      }));

  // Flags and objects kept on the instance as attached values.
  for (const char* flag :
       {"firstRun", "creditsAreEditable", "shouldUseBoringNetworkUnavailableIcon"}) {
    objc::addProperty(&cls, flag, std::string("Tc,N,V_") + flag);
  }
  for (const char* object :
       {"pluginImage", "moc", "localISModelMoc", "messageController", "productInfo"}) {
    objc::addProperty(&cls, object, std::string("T@,&,N,V_") + object);
  }
}

const objc::ClassRegistrar kProviderRegistrar{
    {.name = kProviderClassName, .superclass = "MRPSwizzle", .setup = &addProviderMethods}};

}  // namespace

Class* sidebarModuleClass() {
  return objc::getClass(externalClassName());
}

Id sidebarModule() {
  return objc::send<Id>(sidebarModuleClass(), "sharedInstance");
}

double settingsReloadInterval(long customerCacheTimeout) {
  return static_cast<double>(std::max(1800L, customerCacheTimeout));
}

}  // namespace qv::core

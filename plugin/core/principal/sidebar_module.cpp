/*
 * Implements the plug-in's principal runtime object. The registrar at the end adds the methods to
 * a provider class, whose load step makes a subclass of it for the mail program. On an instance of
 * the external class, init runs the start-up in a fixed order, attaches a SidebarModuleState and
 * posts steps A, B and C to the main queue. Messages that need that state answer null, empty or do
 * nothing while it is absent. The creation queue serialises reads and writes of the CRM client,
 * the state's mutex guards the sidebar list and transient values, and dealloc stops the timers and
 * clears the state.
 */
#include "plugin/core/principal/sidebar_module.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/window.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/user_script_task.h"
#include "platform/mail/mail_app.h"
#include "platform/security/keychain.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/os_version.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/attributed_text.h"
#include "plugin/core/principal/crm_cache.h"
#include "plugin/core/principal/diagnostics.h"
#include "plugin/core/principal/local_store.h"
#include "plugin/core/principal/plugin_icon.h"
#include "plugin/core/principal/plugin_menus.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/principal/runtime_wrappers.h"
#include "plugin/core/principal/sidebar_module_state.h"
#include "plugin/core/principal/startup_seams.h"
#include "plugin/core/principal/update_checks.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/swizzle_properties.h"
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

// The selector's address serves as the key. The runtime keeps one selector per name, so each
// caller of this function reaches the same attached client.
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
  // The numbers are separate bits, so a new feature needs an unused power of two. Start-up
  // switches on feature 1 itself.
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
  // With no application object there is nowhere to attach the text, so it is neither attached nor
  // written to the log here, and a later call builds it again.
  if (!application) return buildDiagnosticText(libraryFolders());
  if (const Id existing = objc::associatedObject(*application, commonMailInfoKey())) {
    return objc::send<std::string>(existing, "description");
  }
  std::string text = buildDiagnosticText(libraryFolders());
  ns::log("%@", text);
  // Attaching the text is what makes the next call take the early return above, so the log line is
  // written by whoever attached it first.
  objc::setAssociatedObject(*application, commonMailInfoKey(), BoxedValue::text(text), kRetained);
  return text;
}

void startSettingsReloadTimer(Object& self, SidebarModuleState& state) {
  const long timeout =
      static_cast<long>(SettingsDomain(classBundleID()).integerForKey("CustomerCacheTimeout"));
  // A strong capture would let the repeating timer keep the instance alive, and the teardown that
  // stops the timer would then not be reached.
  const objc::WeakId weakSelf = self.weak_from_this();
  state.appSettingLoadTimer =
      ns::Timer::scheduled(settingsReloadInterval(timeout), true, [weakSelf](ns::Timer& timer) {
        if (const Id instance = weakSelf.lock()) {
          // Asking through the message rather than reading the attached value means that a tick
          // makes the client if it does not exist yet.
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
  // The store is opened first because the instance and the message-recording controller are both
  // given this same object.
  const Id store(openLocalMessageStore(pluginBundle().get(), quorvellaHelperFolderPath()));
  objc::send<void(Id)>(self, "setLocalISModelMoc:", store);
  // Reading the CRM client makes it when nothing has read it before.
  const Id client = objc::send<Id>(self, "remoteController");
  if (Class* recording = MRPClassFromString("QVLMessageDeliveryController")) {
    const Id controller = objc::send<Id>(recording, "sharedController");
    // The controller receives its store and client before setupNotifications, so both are in place
    // when its notifications begin.
    objc::send<void(Id)>(controller, "setMoc:", store);
    objc::send<void(Id)>(controller, "setRemoteController:", client);
    objc::send<void>(controller, "setupNotifications");
  } else {
    startupStepNotBuilt("the message-recording controller");
  }
  // A kept sync token and the message-list timer, and the disconnect observed.
  if (Class* sync = MRPClassFromString("QVLMessageSyncService")) {
    objc::send<void>(objc::send<Id>(sync, "sharedService"), "start");
  } else {
    startupStepNotBuilt("the message sync service");
  }
  startSettingsReloadTimer(*self, state);
}

// Runs 2 seconds after the start.
void stepB(const Id& self, SidebarModuleState& state) {
  if (Class* feed = MRPClassFromString("MRPAnnouncementFeed")) {
    objc::send<void(Id)>(feed, "startForPrincipal:", self);
  } else {
    startupStepNotBuilt("the announcement feed");
  }
  // The interval is one day (86400 seconds) and a repeating timer first fires after a full
  // interval, so the next line sends the same message once by hand to get a check at start-up. The
  // state keeps the timer so that teardown can stop it.
  state.updateCheckTimer = TimerObject::scheduled(86400, self, "checkForUpdateWithTimer:");
  objc::send<void(Id)>(self, "checkForUpdateWithTimer:", Id(state.updateCheckTimer));
  objc::send<void>(self, "addQuorvellaMenu");
}

// Runs 5 seconds after the start.
void stepC() {
  SettingsDomain domain(classBundleID());
  // A flag stored by an earlier run ends the step before the window class is even looked up.
  if (domain.boolForKey("Version2WelcomeScreenShown")) return;
  Class* welcome = MRPClassFromString("QVLWelcomeWindowController");
  if (welcome == nullptr) {
    // Without the window the flag stays unset, so the welcome is shown once the window exists.
    startupStepNotBuilt("the welcome window");
    return;
  }
  objc::send<void>(objc::send<Id>(welcome, "sharedInstance"), "showWelcomeScreen");
  // The flag is written after the window has been shown. If the write fails, the failure is logged
  // and the next start shows the welcome again.
  auto written = domain.setObject("Version2WelcomeScreenShown", true);
  if (!written) ns::logLine("Could not store that the welcome was shown: " + written.error());
}

// Puts `step` on the main queue `delay` seconds from now; it runs only while the instance lives.
void runLater(double delay, const Id& self, const std::shared_ptr<SidebarModuleState>& state,
              void (*step)(const Id&, SidebarModuleState&)) {
  // Both references are weak, so a pending step does not prolong the life of the instance or its
  // state. Inside the block both are locked for the length of the step, and if either is gone the
  // step is dropped silently.
  const objc::WeakId weakSelf = self;
  const std::weak_ptr<SidebarModuleState> weakState = state;
  ns::Queue::main().after(delay, [weakSelf, weakState, step] {
    const Id instance = weakSelf.lock();
    const auto held = weakState.lock();
    if (instance && held) step(instance, *held);
  });
}

// The product facts record, once its class is part of the plug-in.
void makeProductInfo(const Id& self) {
  // Without the class the productInfo property stays unset, and pluginMakerLink then answers an
  // empty address.
  Class* cls = MRPClassFromString("MRPProductInfo");
  if (cls == nullptr) {
    startupStepNotBuilt("the product facts record");
    return;
  }
  objc::send<void(Id)>(self, "setProductInfo:", objc::make(cls));
}

// Sends `selector` to the shared instance of the class named `className`; says which step is
// skipped when the class is not part of the plug-in yet.
void sendToShared(const char* className, const char* selector, std::string_view step) {
  Class* cls = MRPClassFromString(className);
  // A missing class and a class without a shared instance both end up as a null here and are
  // reported the same way.
  const Id shared = cls ? objc::send<Id>(cls, "sharedInstance") : Id();
  if (!shared) {
    startupStepNotBuilt(step);
    return;
  }
  objc::send<void>(shared, selector);
}

// The "AboutInfo" resource read as RTF; none (logged) when it is missing or unreadable.
std::shared_ptr<AttributedText> readAboutInformation() {
  const auto bundle = pluginBundle();
  const auto path = bundle ? bundle->pathForResource("AboutInfo", "rtf") : std::nullopt;
  if (!path) {
    ns::logLine("The About information is missing from the plug-in bundle");
    return nullptr;
  }
  std::ifstream in(*path, std::ios::binary);
  // A file that cannot be opened yields an empty text rather than an error at this point; what
  // happens next is up to readRtf.
  const std::string rtf{std::istreambuf_iterator<char>(in), {}};
  auto read = readRtf(rtf);
  if (!read) {
    ns::logLine("The About information cannot be read: " + read.error());
    return nullptr;
  }
  return *read;
}

// Declared ahead of its definition because the alert below calls it directly as a C++ function.
Id prefsWindow(Class&, SEL);

// Tells a user of a release before OAuth2 sign-in to sign in again: a sheet on the preferences
// window, or an alert of its own while that window is not open (the message is not dropped).
class SignInAgainAlert final : public OAuthMigrationAlert {
 public:
  void show() override {
    const auto& utilities = MRPUtilities::sharedInstance();
    auto alert = ui::Alert::make();
    alert->setIconPath(pluginIconPath());
    alert->setMessageText(utilities.localizedString("QVLS_TO_OAUTH"));
    alert->setInformativeText(utilities.localizedString("DESCRIPTION_OF_MIGRATION"));
    alert->addButton(utilities.localizedString("OK"));
    Class* principal = sidebarModuleClass();
    // The class is needed only to fill the reference parameter, since prefsWindow ignores both of
    // its arguments. A null class is treated like a closed window.
    const auto window =
        principal ? ui::as<ui::Window>(prefsWindow(*principal, objc::sel("prefsWindow"))) : nullptr;
    if (window) {
      // The completion handlers are empty because the alert has a single button and its answer
      // decides nothing.
      alert->beginSheetModalForWindow(window, [](long) {});
    } else {
      alert->run([](long) {});
    }
  }
};

// The earlier product's token entries go straight into the keychain (service and account both the
// entry name, where the OAuth2 client looks), never into the new settings.
void keepTokensInKeychain(const ns::Dictionary& entries) {
  auto keychain = sec::Keychain::user();
  for (const auto& [key, value] : entries) {
    const auto* text = value.as<std::string>();
    // Entries that are not text are passed over. A failed store is logged under the entry's name,
    // and the loop goes on with the remaining entries.
    if (text == nullptr) continue;
    if (auto stored = keychain.setPassword(key, key, *text); !stored)
      ns::logLine("Could not move " + key + " into the keychain: " + stored.error());
  }
}

// Runs the four migrations in sequence on one domain, so each sees the settings as the earlier
// ones left them. A failure is logged with the step's name and does not hold back the next one.
void runMigrations(SettingsDomain& domain) {
  const auto report = [](const char* step, const ns::Status& status) {
    if (!status)
      ns::logLine(std::string("Settings migration ") + step + " failed: " + status.error());
  };
  // The function is handed over as the receiver for the token entries, which keeps them apart from
  // the settings written to the domain.
  report("to the new identifier", migrateDefaultsToNewIDIfNecessary(domain, &keepTokensInKeychain));
  report("reconditioning", reconditionDefaultsIfNecessary(domain));
  report("to OAuth",
         migrateInfusionsoftAppPrefsToOAuth(domain, std::make_shared<SignInAgainAlert>()));
  report("of the update-check settings", migrateUpdateCheckSettings(domain));
}

Id startUp(Object& self, SEL) {
  // The base initialisation is the root's, whatever class the instance is of.
  objc::sendSuper<Id>(&self, objc::rootClass(), "init");
  // An instance of another class, such as the provider itself, gets only the base initialisation.
  // It has no state attached, so remoteController and the other methods that look for the state
  // answer null or do nothing on it.
  if (objc::className(&self) != externalClassName()) return self.self();
  const Id instance = self.self();

  startupStepBegins("diagnostic text");
  // The text is kept in a variable because the plug-in's own loggers do not exist yet; it is
  // logged again once they do.
  const std::string diagnostic = diagnosticText();
  startupStepBegins("version line");
  const std::string versionLine = buildVersionLine();
  ns::log("%@", versionLine);

  startupStepBegins("logging");
  // The loggers and feature 1 have to be in place before the two feature log lines below. These
  // also cover the case where diagnosticText found an attached text and wrote nothing.
  qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(featureLogMappings(), classBundleID());
  qvl::MRPLogSetup::addLogFeature(1);
  QVL_LOG_FEATURE(1, "%@", diagnostic);
  QVL_LOG_FEATURE(1, "%@", versionLine);

  startupStepBegins("icon");
  objc::send<void(Id)>(instance, "setPluginImage:", Id(loadPluginImage()));
  startupStepBegins("utilities");
  auto& utilities = MRPUtilities::sharedInstance();
  // The utilities get their bundle before the migrations run, because the sign-in alert that a
  // migration may show takes its texts from them.
  utilities.setBundle(pluginBundle());
  utilities.setScriptPathComponent("CVW");

  startupStepBegins("settings migrations");
  SettingsDomain domain(classBundleID());
  // Migrating before the defaults are written lets writeDefaultSettings, and the first-run answer
  // it gives, work from the migrated settings.
  runMigrations(domain);
  objc::send<void>(instance, "restartForRenameIfNecessary");
  startupStepBegins("default settings");
  // The flag is set to 0 first and raised to 1 only on a first run, so it holds a definite value
  // even while the defaults are being written.
  objc::send<void(char)>(instance, "setFirstRun:", char{0});
  const auto defaults = writeDefaultSettings(domain);
  if (!defaults.written)
    ns::logLine("Could not write the default settings: " + defaults.written.error());
  if (defaults.firstRun) objc::send<void(char)>(instance, "setFirstRun:", char{1});
  startupStepBegins("reachability");
  // The host name is read from the domain, so this comes after the migrations and the defaults.
  utilities.startTrackingReachabilityUsingHostName(reachabilityHostName(domain));

  startupStepBegins("transient values and sidebar registry");
  // From here on the methods that look up the state find it. The queue and formatter below are
  // stored in it, and the delayed steps receive it.
  const auto state = SidebarModuleState::attachTo(self);
  startupStepBegins("CRM cache");
  // The cache has to be set before anything reads remoteController, because a new client is given
  // whatever moc holds at that moment.
  objc::send<void(Id)>(instance, "setMoc:", Id(makeCrmCache(pluginBundle().get())));
  startupStepBegins("CRM-client creation queue");
  // Until this queue exists remoteController answers null and setRemoteController: does nothing,
  // so it precedes step A, which reads the client.
  state->creationQueue = ns::Queue::serial(kCreationQueueLabel);
  startupStepBegins("UTC date formatter");
  // The pattern prints the zone after the time: 0 seconds since 1970 reads 1970-01-01 00:00:00
  // followed by the zone's short name.
  state->utcDateFormatter =
      DateFormatterObject::make("yyyy-MM-dd HH:mm:ss zzz", ns::DateFormatter::Zone::Gmt);

  startupStepBegins("step A");
  // A delay of 0 still goes through the queue, so the step does not run inside this call.
  runLater(0, instance, state, &stepA);
  startupStepBegins("product facts");
  makeProductInfo(instance);
  startupStepBegins("steps B and C");
  runLater(2, instance, state, &stepB);
  // Step C uses neither the instance nor its state, so it is posted directly and runs even if the
  // instance has gone by then.
  ns::Queue::main().after(5, [] { stepC(); });
  startupStepBegins("error controller's observers");
  // Teardown sends the matching removeObservers, also only for an instance that has state.
  sendToShared("QVLErrorController", "installObservers", "the error controller's observers");
  startupStepBegins("Find Person menu item");
  objc::send<void>(instance, "addMenuItems");
  startupStepBegins("About window values");
  state->productNameWithVersion = productNameWithVersion();
  state->aboutInformation = readAboutInformation();
  objc::send<void(char)>(instance, "setCreditsAreEditable:", char{0});
  return instance;
}

void tearDown(Object& self, SEL) {
  objc::removeAssociatedObject(self, remoteControllerKey());
  // These names repeat the object properties declared in addProviderMethods; an object property
  // added there needs its name here too if teardown is to release it.
  for (const char* property :
       {"pluginImage", "moc", "localISModelMoc", "messageController", "productInfo"}) {
    objc::removeAssociatedObject(self, propertyKey(property).address());
  }
  // Only an instance that ran the start-up holds state and installed the observers.
  if (const auto state = SidebarModuleState::of(self)) {
    // The lock keeps the sidebar and transient-value methods out while their maps are emptied and
    // the timers and other held objects are dropped.
    std::unique_lock lock(state->mutex);
    state->transientValues.clear();
    state->sidebarList.clear();
    // Each timer is invalidated before its pointer is dropped, because a scheduled timer can live
    // on in the run loop without this reference.
    if (state->appSettingLoadTimer) state->appSettingLoadTimer->invalidate();
    state->appSettingLoadTimer.reset();
    if (state->updateCheckTimer) state->updateCheckTimer->invalidate();
    state->updateCheckTimer.reset();
    state->utcDateFormatter.reset();
    state->creationQueue.reset();
    state->aboutInformation.reset();
    // The mutex is released before the message goes out, since code reached from there could call
    // a method here that takes the same mutex.
    lock.unlock();
    sendToShared("QVLErrorController", "removeObservers",
                 "removing the error controller's observers");
  }
  // The base call of a grafted method reaches the engine's class, which goes on with the teardown
  // of the class the runtime subclass was made from, whatever class the instance is of.
  objc::sendSuper<void>(&self, swizzleClass(), "dealloc");
}

// --- The CRM client -----------------------------------------------------------------------

Id remoteController(Object& self, SEL) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !state->creationQueue) return nullptr;
  Id controller;
  // Lookup and creation happen in one block on the serial queue, so two threads asking at once get
  // the same client and not one each. Code called inside the block must not read remoteController
  // again, as that would wait on the queue it is already running on.
  const auto ran = state->creationQueue->sync([&] {
    controller = objc::associatedObject(self, remoteControllerKey());
    if (controller) return;
    Class* cls = MRPClassFromString(kRemoteControllerClassName);
    if (cls == nullptr) {
      // The client is asked for repeatedly, for instance by the settings timer, so a missing class
      // is reported once per process.
      static std::atomic<bool> said{false};
      if (!said.exchange(true)) startupStepNotBuilt("the CRM client");
      return;
    }
    controller = objc::make(cls);
    if (!controller) return;
    // The client receives the cache before it is attached, so a later reader finds it already set
    // up. A client that does not answer setMoc: is attached without one.
    if (objc::respondsToSelector(controller.get(), objc::sel("setMoc:"))) {
      objc::send<void(Id)>(controller, "setMoc:", objc::send<Id>(&self, "moc"));
    }
    objc::setAssociatedObject(self, remoteControllerKey(), controller, kRetained);
  });
  if (!ran) ns::logLine("remoteController: " + ran.error());
  return controller;
}

// Uses the same queue as the getter, so a replacement cannot fall between its lookup and its
// attaching. After a null is set, the next read finds nothing attached and makes a new client.
void setRemoteController(Object& self, SEL, Id controller) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !state->creationQueue) return;
  const auto ran = state->creationQueue->sync(
      [&] { objc::setAssociatedObject(self, remoteControllerKey(), controller, kRetained); });
  if (!ran) ns::logLine("setRemoteController: " + ran.error());
}

// --- Registry and transient values ------------------------------------------------------------

std::string windowKey(const Id& window) {
  // The key is the window's address as text, so windows are told apart by identity and an entry
  // does not keep its window alive. A 64-bit address in the form 0x plus 16 digits takes 18
  // characters, well within the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<const void*>(window.get()));
  return text;
}

void addSidebarController(Object& self, SEL, Id controller, Id window) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !window) return;
  std::lock_guard lock(state->mutex);
  // A second controller for the same window replaces the first. A null controller is stored as it
  // is and reads back the same as no entry.
  state->sidebarList[windowKey(window)] = std::move(controller);
}

Id sidebarControllerForWindow(Object& self, SEL, Id window) {
  const auto state = SidebarModuleState::of(self);
  if (!state || !window) return nullptr;
  std::lock_guard lock(state->mutex);
  const auto found = state->sidebarList.find(windowKey(window));
  // The result is copied while the lock is held, so the caller keeps its own reference even if the
  // entry is replaced right after.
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
  // A null value removes the key instead of storing a null, so the map holds only real values.
  if (value) {
    state->transientValues[key] = std::move(value);
  } else {
    state->transientValues.erase(key);
  }
}

// The timer argument is ignored, which is why step B can send this message itself. The true asks
// for a background check, where the checkForUpdates: command passes false.
void checkForUpdateWithTimer(Object&, SEL, Id) {
  checkForUpdatesInBackground(pluginBundle(), true);
}

// --- The preferences pane ------------------------------------------------------------------

// From 10.13: the plug-in's tab of the preferences window, when it is there and not the first.
void selectPluginTab() {
  const Id controller = objc::send<Id>(mail::sharedApplication(), "preferencesController");
  // A missing controller at either level ends the search without changing the selection.
  const Id tabs = controller ? objc::send<Id>(controller, "contentViewController") : Id();
  if (!tabs) return;
  const auto items = ns::objectsOf(objc::send<Id>(tabs, "tabViewItems"));
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (objc::send<std::string>(items[index], "identifier") != "quorvellaprefs") continue;
    // With the identifiers general, junk, quorvellaprefs the match is at index 2 and that tab is
    // selected. A match at index 0 is left alone, and the search stops at the first match either
    // way.
    if (index > 0)
      objc::send<void(long)>(tabs, "setSelectedTabViewItemIndex:", static_cast<long>(index));
    return;
  }
}

// Opens the client's preferences window on the plug-in's pane; a tab from 0 to 2 is selected.
void openPreferencesPane(long tab) {
  // The window is opened first because the code below selects a pane or tab inside it.
  objc::send<void(Id)>(mail::sharedApplication(), "showPreferencesPanel:", Id());
  Class* module = MRPClassFromString(preferencesOwnerClassName());
  const Id owner = module ? objc::send<Id>(module, "sharedInstance") : Id();
  // Above 12 the pane is a tab found by its identifier; up to 12 the shared preferences object is
  // told to show the pane's owner.
  if (MRPOSVersion() > 12) {
    selectPluginTab();
  } else if (const Id preferences =
                 objc::send<Id>(MRPClassFromString("NSPreferences"), "sharedPreferences")) {
    objc::send<void(Id)>(preferences, "showPreferencesPanelForOwner:", owner);
  }
  // Below 0 is no tab, like 3 and above.
  if (tab >= 0 && tab <= 2 && owner) objc::send<void(long)>(owner, "selectPrefsTab:", tab);
}

void showPrefsPanelForTab(Class&, SEL, long tab, double delay) {
  // Delays below 0.01 seconds, zero and negative ones included, count as now: 0.005 opens the pane
  // during the call, while 0.5 queues it and returns at once.
  if (delay >= 0.01) {
    ns::Queue::main().after(delay, [tab] { openPreferencesPane(tab); });
  } else if (ns::RunLoop::isMainThread()) {
    // Already on the main thread the pane is opened directly, because a synchronous wait on the
    // main queue from there could not finish.
    openPreferencesPane(tab);
  } else {
    // From another thread the call waits until the pane has been opened. If the queue refuses the
    // block, the pane stays closed and the reason is logged.
    const auto ran = ns::Queue::main().sync([tab] { openPreferencesPane(tab); });
    if (!ran) ns::logLine("showPrefsPanelForTab: " + ran.error());
  }
}

// --- Class operations ------------------------------------------------------------------------

// The bundle that holds the provider class, the plug-in bundle.
Id bundleOfProvider(Class&, SEL) {
  // The lookup only tests that the provider class is present; the class found is not used to
  // locate the bundle.
  if (MRPClassFromString(bundleLookupClassName()) == nullptr) return nullptr;
  return BundleObject::make(pluginBundle());
}

// The product web-site address of the instance's product facts; empty without them.
std::string pluginMakerLink(Class& cls, SEL) {
  const Id instance = objc::send<Id>(&cls, "sharedInstance");
  const Id info = instance ? objc::send<Id>(instance, "productInfo") : Id();
  // The record is made from a class looked up by name, so it is asked whether it knows the message
  // before it is sent.
  if (!info || !objc::respondsToSelector(info.get(), objc::sel("productWebsiteURLString"))) {
    return std::string();
  }
  return objc::send<std::string>(info, "productWebsiteURLString");
}

// The window of the preferences module's view.
Id prefsWindow(Class&, SEL) {
  // The window is reached through the module's shared instance and its view. A null at any link
  // ends in a null window, which the sign-in alert takes as closed.
  Class* module = MRPClassFromString(preferencesOwnerClassName());
  const Id owner = module ? objc::send<Id>(module, "sharedInstance") : Id();
  const Id view = owner ? objc::send<Id>(owner, "prefView") : Id();
  return view ? objc::send<Id>(view, "window") : nullptr;
}

// --- Class load -------------------------------------------------------------------------------

void loadProvider(Class& provider, SEL) {
  Class* made = makeSubclassOf(provider, MRPClassFromString("MVMailBundle"));
  // Versions before 13 need the new class to register itself as a mail bundle; from 13 on the
  // message is not sent.
  if (made != nullptr && MRPOSVersion() < 13) objc::send<void>(made, "registerBundle");
  const Id preferences = objc::send<Id>(MRPClassFromString("NSPreferences"), "sharedPreferences");
  if (preferences) {
    // The preferences hook is loaded only once a shared preferences object exists.
    if (Class* hook = MRPClassFromString("NSPreferences_MRP")) objc::send<void>(hook, "load");
  }
}

// Fills the provider class as its registrar's setup. Instance methods go on the class and class
// methods on its metaclass, where the runtime looks up messages sent to the class itself, so
// adding one to the wrong target leaves it unreachable for its callers.
void addProviderMethods(Class& cls) {
  Class* meta = cls.metaclass();
  const auto add = [](Class* target, const char* name, const objc::Imp* imp) {
    objc::addMethod(target, objc::sel(name), imp);
  };
  addLoadStep(cls, objc::imp(&loadProvider));
  addPluginMenuMethods(cls);
  add(&cls, "init", objc::imp(&startUp));
  add(&cls, "dealloc", objc::imp(&tearDown));
  add(&cls, "remoteController", objc::imp(&remoteController));
  add(&cls, "setRemoteController:", objc::imp(&setRemoteController));
  add(&cls, "addSidebarController:forWindow:", objc::imp(&addSidebarController));
  add(&cls, "sidebarControllerForWindow:", objc::imp(&sidebarControllerForWindow));
  add(&cls, "transientDefaultForKey:", objc::imp(&transientDefaultForKey));
  add(&cls, "setTransientDefault:forKey:", objc::imp(&setTransientDefault));
  add(&cls, "checkForUpdateWithTimer:", objc::imp(&checkForUpdateWithTimer));
  add(&cls, "checkForUpdatesInBackground:", objc::imp([](Object&, SEL, bool background) {
    checkForUpdatesInBackground(pluginBundle(), background);
  }));
  add(&cls, "checkForUpdates:", objc::imp([](Object&, SEL, Id) {
    checkForUpdatesInBackground(pluginBundle(), false);
  }));
  add(&cls, "restartForRenameIfNecessary", objc::imp([](Object&, SEL) {
    restartForRenameIfNecessary(pluginBundle(), pluginName(), &ns::launchProcess);
  }));
  add(&cls, "bundleID", objc::imp([](Object&, SEL) { return classBundleID(); }));
  add(&cls, "productNameWithVersion", objc::imp([](Object& self, SEL) {
    const auto state = SidebarModuleState::of(self);
    return state ? state->productNameWithVersion : std::string();
  }));
  add(&cls, "aboutInformation", objc::imp([](Object& self, SEL) -> Id {
    const auto state = SidebarModuleState::of(self);
    return state ? state->aboutInformation : nullptr;
  }));
  add(&cls, "utcDateFormatter", objc::imp([](Object& self, SEL) -> Id {
    const auto state = SidebarModuleState::of(self);
    return state ? state->utcDateFormatter : nullptr;
  }));

  add(meta, "externalClassName", objc::imp([](Class&, SEL) { return externalClassName(); }));
  add(meta, "bundleLookupClassName",
      objc::imp([](Class&, SEL) { return bundleLookupClassName(); }));
  add(meta, "classBundleID", objc::imp([](Class&, SEL) { return classBundleID(); }));
  add(meta, "pluginName", objc::imp([](Class&, SEL) { return pluginName(); }));
  add(meta, "longPluginName", objc::imp([](Class&, SEL) { return longPluginName(); }));
  add(meta, "pluginVersion", objc::imp([](Class&, SEL) { return pluginVersion(); }));
  add(meta, "pluginShortVersion", objc::imp([](Class&, SEL) { return pluginShortVersion(); }));
  // Answers the short version, the same as pluginShortVersion; the build version has its own
  // method next to it.
  add(meta, "bundleVersion", objc::imp([](Class&, SEL) { return pluginShortVersion(); }));
  add(meta, "bundleBuildVersion", objc::imp([](Class&, SEL) { return bundleBuildVersion(); }));
  add(meta, "branchName", objc::imp([](Class&, SEL) { return branchName(); }));
  add(meta, "commitHash", objc::imp([](Class&, SEL) { return commitHash(); }));
  add(meta, "pluginMaker", objc::imp([](Class&, SEL) { return pluginMaker(); }));
  add(meta, "pluginCompleteVersionInfo",
      objc::imp([](Class&, SEL) { return pluginCompleteVersionInfo(); }));
  add(meta, "bundle", objc::imp(&bundleOfProvider));
  add(meta, "pluginCompleteVersionFormatted", objc::imp([](Class&, SEL) -> Id {
        return AttributedText::make(pluginCompleteVersionFormatted());
      }));
  add(meta, "pluginMakerLink", objc::imp(&pluginMakerLink));
  add(meta, "prefsWindow", objc::imp(&prefsWindow));
  add(meta, "quorvellaHelperFolderPath", objc::imp([](Class&, SEL) {
        const auto folder = quorvellaHelperFolderPath();
        return folder ? folder->string() : std::string();
      }));
  add(meta, "hasPreferencesPanel", objc::imp([](Class&, SEL) { return true; }));
  add(meta, "preferencesPanelName", objc::imp([](Class&, SEL) { return pluginName(); }));
  add(meta, "preferencesOwnerClassName",
      objc::imp([](Class&, SEL) { return preferencesOwnerClassName(); }));

  add(meta, "showPrefsPanelForTab:afterDelay:", objc::imp(&showPrefsPanelForTab));
  // Tab 3 is outside 0 to 2, so the pane opens without a tab being chosen. The empty selector is
  // harmless because showPrefsPanelForTab does not read it.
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
    // The attribute text follows the runtime's encoding: firstRun becomes Tc,N,V_firstRun, a
    // nonatomic char. The char type is why start-up sends char{0} and char{1} to the setters.
    objc::addProperty(&cls, flag, std::string("Tc,N,V_") + flag);
  }
  for (const char* object :
       {"pluginImage", "moc", "localISModelMoc", "messageController", "productInfo"}) {
    // The same encoding for a retained object: moc becomes T@,&,N,V_moc. Start-up depends on the
    // setters that come with these, such as setMoc: and setPluginImage:.
    objc::addProperty(&cls, object, std::string("T@,&,N,V_") + object);
  }
}

// Names MRPSwizzle as the superclass, the engine whose dealloc tearDown goes on to.
const objc::ClassRegistrar kProviderRegistrar{
    {.name = kProviderClassName, .superclass = "MRPSwizzle", .setup = &addProviderMethods}};

}  // namespace

Class* sidebarModuleClass() {
  // Looks up the external class, not the provider the registrar creates, so the result depends on
  // the load step having made it.
  return objc::getClass(externalClassName());
}

Id sidebarModule() {
  return objc::send<Id>(sidebarModuleClass(), "sharedInstance");
}

double settingsReloadInterval(long customerCacheTimeout) {
  // Half an hour is the lower bound in seconds: 600, 0 or a negative setting gives 1800.0, while
  // 7200 stays 7200.0.
  return static_cast<double>(std::max(1800L, customerCacheTimeout));
}

}  // namespace qv::core

#pragma once

// The mail client's preferences window, as each release builds it.
//
// Up to 10.12 the window belongs to "NSPreferences": modules (instances of subclasses of
// "NSPreferencesModule") are added under a title; the panel, made the first time it is shown, has
// a toolbar with one item per title known then, and shows one module's view at a time. The class
// answers sharedPreferences with nil until the client made its preferences object
// (makeSharedPreferences), as the client does late in its start.
//   +sharedPreferences, -addPreferenceNamed:owner:, -_preferenceModules → "NSArray",
//   -_preferenceTitles → "MCStringList", -_preferencesPanel → window or nil,
//   -showPreferencesPanel, -showPreferencesPanelForOwner:
// A module shown for the first time is asked viewForPreferenceNamed: and then gets
// moduleWasInstalled; leaving it for another sends it saveChanges.
//
// From 10.13 "MailPreferences" makes the tab items (+makePreferenceTabViewItems → "NSArray" of
// "NSTabViewItem"), and the application's preferencesController holds the window and, as its
// contentViewController, an "NSTabViewController" with those items.
//
// "NSPreferencesModule": +sharedInstance (one per class), -preferencesNibName, -prefView,
// -setPrefView:, -viewForPreferenceNamed:, -imageForPreferenceNamed:, -moduleWasInstalled,
// -saveChanges (the last two do nothing here). Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/tab_view.h"
#include "platform/appkit/window.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kPreferencesClassName = "NSPreferences";
inline constexpr const char* kPreferencesModuleClassName = "NSPreferencesModule";
inline constexpr const char* kMailPreferencesClassName = "MailPreferences";
inline constexpr const char* kPreferencesControllerClassName = "MailPreferencesWindowController";

class PreferencesModule : public objc::Object {
 public:
  explicit PreferencesModule(objc::Class* cls) : Object(cls) {}

  const std::shared_ptr<ui::View>& prefView() const { return prefView_; }
  void setPrefView(std::shared_ptr<ui::View> view) { prefView_ = std::move(view); }

 private:
  std::shared_ptr<ui::View> prefView_;
};

class Preferences final : public objc::Object {
 public:
  explicit Preferences(objc::Class* cls) : Object(cls) {}

  // The instance sharedPreferences answers from now on.
  static std::shared_ptr<Preferences> makeShared();
  // The instance, or null before makeShared (without the hooks the plug-in puts on the class).
  static std::shared_ptr<Preferences> shared();
  // Forgets the shared instance (for tests).
  static void resetShared();

  void addModule(std::string title, objc::Id owner);
  const std::vector<std::string>& titles() const { return titles_; }
  const std::vector<objc::Id>& modules() const { return modules_; }

  // The panel, or null before it was first shown.
  const std::shared_ptr<ui::Window>& panel() const { return panel_; }
  // Makes the panel with a toolbar of the titles known now.
  const std::shared_ptr<ui::Window>& makePanel();
  // Shows the module's view in the panel (the first module when the owner is unknown).
  void showPanelForOwner(const objc::Id& owner);
  const objc::Id& shownModule() const { return shown_; }

 private:
  std::vector<std::string> titles_;
  std::vector<objc::Id> modules_;
  std::shared_ptr<ui::Window> panel_;
  objc::Id shown_;
  std::vector<const objc::Object*> installed_;
};

class PreferencesController final : public objc::Object {
 public:
  explicit PreferencesController(objc::Class* cls) : Object(cls) {}

  // Builds the window with MailPreferences' tab items (asked through the runtime).
  static std::shared_ptr<PreferencesController> make();

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<ui::TabViewController>& tabController() const { return tabs_; }

 private:
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::TabViewController> tabs_;
};

// The application's preferences controller from 10.13, made on first use.
std::shared_ptr<PreferencesController> preferencesController();
// Forgets it (for tests).
void resetPreferencesController();

// What the application's showPreferencesPanel: does on the running release: up to 10.12 the
// NSPreferences panel (made shared first when the client had none), from 10.13 the tab window.
void showPreferencesWindow();
// The window showPreferencesWindow shows, or null before it was made.
std::shared_ptr<ui::Window> preferencesWindow();

}  // namespace mail

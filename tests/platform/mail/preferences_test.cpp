// The client's preferences window on each release: up to 10.12 the NSPreferences panel with its
// modules and toolbar, from 10.13 the tab window built from MailPreferences' tab items.

#include "platform/mail/preferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/toolbar.h"
#include "platform/foundation/collections.h"
#include "platform/mail/lists.h"
#include "platform/mail/mail_app.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "tests/support/temp_dir.h"

namespace {

using objc::Id;
using objc::Object;
using objc::SEL;

// One log for the whole test program, built on first use. Entries keep the order of the client's
// calls, so a test can compare sequence as well as content.
std::vector<std::string>& calls() {
  static std::vector<std::string> seen;
  return seen;
}

// A module that says what the client asks of it.
objc::Class* moduleClass() {
  // The static makes the class once; later calls hand back the same one, so its name is defined a
  // single time. Its setup adds methods over those of the module superclass, each of which writes
  // to the log.
  static objc::Class* const cls = objc::defineClass(
      {.name = "PreferencesTestModule",
       .superclass = mail::kPreferencesModuleClassName,
       .setup = [](objc::Class& c) {
         objc::addMethod(&c, objc::sel("viewForPreferenceNamed:"),
                         objc::imp([](mail::PreferencesModule& self, SEL, std::string name) -> Id {
                           calls().push_back("view " + name);
                           // The view is made on the first request and kept. The log line above is
                           // written on every request, so a repeated "view" entry does not mean a
                           // new view.
                           if (!self.prefView()) self.setPrefView(ui::View::make({0, 0, 500, 300}));
                           return self.prefView();
                         }));
         objc::addMethod(&c, objc::sel("moduleWasInstalled"),
                         objc::imp([](Object&, SEL) { calls().push_back("installed"); }));
         objc::addMethod(&c, objc::sel("saveChanges"),
                         objc::imp([](Object&, SEL) { calls().push_back("save"); }));
       }});
  return cls;
}

class PreferencesWindow : public ::testing::Test {
 protected:
  // The log, the shared preferences object and the preferences controller all outlive a test, so
  // each is put back to its empty state before the next one starts.
  void SetUp() override {
    calls().clear();
    mail::Preferences::resetShared();
    mail::resetPreferencesController();
  }
  // Makes the client see release 10.minor by writing a version file and pointing the environment
  // variable at it. A second call rewrites the same file, so one test can move from release to
  // release.
  void useRelease(int minor) {
    const auto file = folder.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), {10, minor, 0}));
    setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
  }
  qvtest::TempDir folder;
};

TEST_F(PreferencesWindow, ThereIsNoPreferencesObjectUntilTheClientMadeIt) {
  const auto cls = objc::getClass(mail::kPreferencesClassName);
  // Asking for the shared object doesn't create it: the answer is null until makeShared has run.
  // The object in turn has no panel until one is made.
  EXPECT_EQ(objc::send<Id>(cls, "sharedPreferences"), nullptr);
  const auto made = mail::Preferences::makeShared();
  EXPECT_EQ(objc::send<Id>(cls, "sharedPreferences"), made);
  EXPECT_EQ(objc::send<Id>(Id(made), "_preferencesPanel"), nullptr);
}

TEST_F(PreferencesWindow, APanelHasAToolbarOfTheTitlesKnownWhenItWasMade) {
  const auto prefs = mail::Preferences::makeShared();
  const Id general = objc::send<Id>(moduleClass(), "sharedInstance");
  EXPECT_EQ(objc::send<Id>(moduleClass(), "sharedInstance"), general) << "one per class";
  objc::send<void(std::string, Id)>(Id(prefs), "addPreferenceNamed:owner:", std::string("General"),
                                    general);
  prefs->makePanel();
  // A second instance, separate from the shared one, is added after the panel was made. Titles and
  // modules then count two, while the toolbar keeps only "General", the one title present at
  // makePanel.
  objc::send<void(std::string, Id)>(Id(prefs), "addPreferenceNamed:owner:", std::string("Later"),
                                    objc::make(moduleClass()));
  EXPECT_EQ(mail::stringsOf(objc::send<Id>(Id(prefs), "_preferenceTitles")),
            (std::vector<std::string>{"General", "Later"}));
  EXPECT_EQ(ns::objectsOf(objc::send<Id>(Id(prefs), "_preferenceModules")).size(), 2u);
  EXPECT_EQ(prefs->panel()->toolbar()->identifiers(), std::vector<std::string>{"General"});
}

// The module being left saves before the next is asked for its view. Showing Two, One, Two logs
// "installed" once per module, and the last switch gives only "save" and "view Two", as Two was
// installed before.
TEST_F(PreferencesWindow, AModuleIsInstalledWhenFirstShownAndSavesWhenLeft) {
  const auto prefs = mail::Preferences::makeShared();
  const Id first = objc::make(moduleClass());
  const Id second = objc::make(moduleClass());
  prefs->addModule("One", first);
  prefs->addModule("Two", second);
  prefs->showPanelForOwner(second);
  prefs->showPanelForOwner(first);
  prefs->showPanelForOwner(second);
  EXPECT_EQ(calls(), (std::vector<std::string>{"view Two", "installed", "save", "view One",
                                               "installed", "save", "view Two"}));
  EXPECT_EQ(prefs->panel()->title(), "Two");
  EXPECT_TRUE(prefs->panel()->isVisible());
}

TEST_F(PreferencesWindow, TheApplicationShowsEachReleasesWindow) {
  useRelease(12);
  // SetUp left no shared preferences, so the object found below must have been made by this
  // action.
  objc::send<void(Id)>(mail::sharedApplication(), "showPreferencesPanel:", Id());
  ASSERT_TRUE(mail::Preferences::shared()) << "up to 10.12 the panel of NSPreferences";
  EXPECT_EQ(mail::preferencesWindow(), mail::Preferences::shared()->panel());

  // Nothing is reset between the two releases: the same action must now lead to the controller's
  // window, and preferencesWindow must follow.
  useRelease(13);
  objc::send<void(Id)>(mail::sharedApplication(), "showPreferencesPanel:", Id());
  const Id controller = objc::send<Id>(mail::sharedApplication(), "preferencesController");
  ASSERT_TRUE(controller);
  const Id tabs = objc::send<Id>(controller, "contentViewController");
  const auto items = ns::objectsOf(objc::send<Id>(tabs, "tabViewItems"));
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(objc::send<std::string>(items[0], "identifier"), "General");
  EXPECT_EQ(mail::preferencesWindow(), objc::send<Id>(controller, "window"));
  EXPECT_TRUE(mail::preferencesWindow()->isVisible());
  // The variable belongs to the process, not to the fixture; left set, it would go on choosing the
  // release for later tests.
  unsetenv(mail::kSystemVersionFileVariable);
}

}  // namespace

// Up to 10.12: the page goes into the client's NSPreferences object once, on the first call that
// finds one, and its toolbar item into a panel built before it.

#include <gtest/gtest.h>

#include "platform/appkit/toolbar.h"
#include "platform/mail/lists.h"
#include "platform/mail/preferences.h"
#include "plugin/core/preferences/sidebar_preferences.h"
#include "tests/plugin/core/preferences/hosting_fixture.h"

namespace {

using objc::Id;

class Hosting1012 : public qvtest::HostingTest {
 protected:
  static void SetUpTestSuite() {
    useRelease(12);
    loadHook("NSPreferences_MRP");
    loadHook("MailPreferences_MRP");
  }
  static Id shared() {
    return objc::send<Id>(objc::getClass(mail::kPreferencesClassName), "sharedPreferences");
  }
};

TEST_F(Hosting1012, ThePageIsAddedOnceIntoTheFirstPreferencesObjectAndItsBuiltToolbar) {
  EXPECT_EQ(shared(), nullptr) << "the client has no preferences object yet";
  const auto prefs = mail::Preferences::makeShared();
  prefs->addModule("General", objc::make(objc::getClass(mail::kPreferencesModuleClassName)));
  prefs->makePanel();
  ASSERT_EQ(prefs->panel()->toolbar()->identifiers(), std::vector<std::string>{"General"});

  EXPECT_EQ(shared(), prefs) << "the next call adds the page";
  const auto page = qv::core::SidebarPreferences::shared();
  ASSERT_TRUE(page);
  EXPECT_EQ(prefs->titles(), (std::vector<std::string>{"General", "Quorvella"}));
  EXPECT_EQ(prefs->modules().back(), page);
  EXPECT_EQ(prefs->panel()->toolbar()->identifiers(),
            (std::vector<std::string>{"General", "Quorvella"}));

  shared();
  shared();
  EXPECT_EQ(prefs->titles().size(), 2u);
  EXPECT_EQ(prefs->panel()->toolbar()->identifiers().size(), 2u);

  // The client shows the page in its panel and installs it.
  prefs->showPanelForOwner(page);
  EXPECT_EQ(prefs->panel()->contentView(), page->prefView());
  EXPECT_TRUE(page->values().moduleOpened);
}

TEST_F(Hosting1012, TheTabItemsOfLaterReleasesAreLeftAlone) {
  const Id items =
      objc::send<Id>(objc::getClass(mail::kMailPreferencesClassName), "makePreferenceTabViewItems");
  EXPECT_EQ(objc::send<unsigned long>(items, "count"), 8ul);
}

}  // namespace

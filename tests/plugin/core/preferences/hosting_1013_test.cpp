// From 10.13: the plug-in's tab among the client's preferences tabs, hosted by
// QVLPrefsViewController: pinned into its container on appearing, titled, saved on leaving.

#include <gtest/gtest.h>

#include "platform/appkit/visual_format.h"
#include "platform/foundation/collections.h"
#include "platform/mail/preferences.h"
#include "plugin/core/preferences/prefs_view_controller.h"
#include "plugin/core/preferences/sidebar_preferences.h"
#include "tests/plugin/core/preferences/hosting_fixture.h"

namespace {

using objc::Id;
using objc::SEL;

// Builds the client's preferences controller as on release 13 and checks that the plug-in's page
// becomes its last tab, is pinned and titled when selected, and is saved when another tab is
// chosen. The suite sets the release before it loads the hooks, because the release is read once
// per process. It also gives the page's class a saveChanges that does nothing but raise this
// counter, which the tests of the process share.
int saves = 0;

class Hosting1013 : public qvtest::HostingTest {
 protected:
  static void SetUpTestSuite() {
    useRelease(13);
    // Loaded as well, so the first test can show that this hook does nothing on release 13.
    loadHook("NSPreferences_MRP");
    loadHook("MailPreferences_MRP");
    objc::addMethod(objc::getClass(qv::core::kSidebarPreferencesClassName),
                    objc::sel("saveChanges"), objc::imp([](objc::Object&, SEL) { ++saves; }));
  }
};

TEST_F(Hosting1013, ThePluginsTabIsAddedAfterTheClientsOwn) {
  const auto controller = mail::PreferencesController::make();
  ASSERT_TRUE(controller);
  const auto& items = controller->tabController()->tabView()->items();
  ASSERT_EQ(items.size(), 9u);
  const auto& ours = items.back();
  EXPECT_EQ(ours->identifier(), "quorvellaprefs");
  EXPECT_EQ(ours->label(), "Quorvella");
  const auto host =
      std::dynamic_pointer_cast<qv::core::PrefsViewController>(ours->viewController());
  ASSERT_TRUE(host);
  const auto page = qv::core::SidebarPreferences::shared();
  EXPECT_EQ(host->module(), page);
  EXPECT_EQ(ours->view(), page->prefView());
  EXPECT_TRUE(page->values().moduleOpened) << "the controller installed the module";
  EXPECT_EQ(host->preferredContentSize(), page->prefView()->frame().size);
  EXPECT_EQ(objc::send<Id>(objc::getClass(mail::kPreferencesClassName), "sharedPreferences"),
            nullptr)
      << "the earlier releases' hook stays off";
}

TEST_F(Hosting1013, AppearingPinsAndTitlesAndLeavingSaves) {
  const auto controller = mail::PreferencesController::make();
  const auto tabs = controller->tabController();
  const auto container = tabs->tabView();
  // A view with a constraint of its own, left in the container to show that appearing removes old
  // constraints before it pins the page.
  const auto stale = ui::View::make();
  container->addSubview(stale);
  const auto formats = ui::constraintsWithVisualFormat("H:|-5-[stale]", {}, {{"stale", stale}});
  ASSERT_TRUE(formats);
  container->addConstraints(*formats);

  // Reset after the setup, so just the two selections below are counted.
  saves = 0;
  // Index 8 is the last of the nine tabs, the plug-in's own.
  ASSERT_TRUE(tabs->setSelectedIndex(8));
  EXPECT_EQ(controller->window()->title(), "Quorvella");
  const auto page = qv::core::SidebarPreferences::shared();
  const auto& pinned = container->constraints();
  EXPECT_EQ(pinned.size(), 5u) << "three across (with the width), two down; the stale one gone";
  EXPECT_TRUE(container->constraintsFor(*stale).empty());
  // The same number as the container's total, so each constraint left there involves the page's
  // view.
  EXPECT_EQ(container->constraintsFor(*page->prefView()).size(), 5u);
  EXPECT_EQ(saves, 0);
  ASSERT_TRUE(tabs->setSelectedIndex(0));
  EXPECT_EQ(saves, 1);
}

}  // namespace

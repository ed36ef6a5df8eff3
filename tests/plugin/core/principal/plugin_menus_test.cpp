// The plug-in's submenu, the Find Person item, the About window and the product facts, with the
// principal class loaded as the client loads it and the client's main menu installed.

#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "platform/mail/main_menu.h"
#include "platform/mail/message_viewer.h"
#include "plugin/core/principal/product_info.h"
#include "plugin/core/utilities/plugin_menu.h"
#include "tests/plugin/core/principal/principal_fixture.h"

namespace {

using objc::Id;
using ::testing::ElementsAre;

// Title and action of each item; a separator reads "-".
std::vector<std::string> describe(const ui::Menu& menu) {
  std::vector<std::string> lines;
  for (const auto& item : menu.items()) {
    // An item titled Quorvella Support gives "Quorvella Support showSupport:". Targets and key
    // equivalents are not part of the line, so the tests check those separately.
    lines.push_back(item->isSeparatorItem() ? std::string("-")
                                            : item->title() + " " + item->action().name());
  }
  return lines;
}

// Keeps the client's main menu for the length of a test. startPlugin has to come before findMenu,
// which follows mainMenu_ without a null check.
class PluginMenus : public qvtest::PrincipalTest {
 protected:
  // Installs the client's menu, loads the plug-in and runs the start-up past its 2-second step.
  Id startPlugin() {
    // The menu has to be there first: Find Person is added while sidebarModule runs, and the
    // submenu about 2 seconds later.
    mainMenu_ = mail::installMainMenu();
    // A failed assertion in loadPlugin returns from loadPlugin alone, so the tests check the
    // module they get back before using it.
    loadPlugin();
    const Id module = qv::core::sidebarModule();
    // 2.1 seconds is past the submenu's step but short of the welcome step at 5.
    ns::RunLoop::main().runFor(2.1);
    return module;
  }
  std::shared_ptr<ui::Menu> findMenu() const {
    // Found by position: the client's third top-level menu holds the Find item.
    return mainMenu_->items()[2]->submenu()->itemWithTitle("Find")->submenu();
  }
  std::shared_ptr<ui::Menu> mainMenu_;
};

TEST_F(PluginMenus, TheSubmenuSitsBelowTheFirstItemOfTheApplicationMenuOnce) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  const auto appMenu = qv::core::applicationMenu();
  ASSERT_TRUE(appMenu);
  ASSERT_GE(appMenu->items().size(), 2u);
  const auto holder = appMenu->items()[1];
  EXPECT_EQ(appMenu->items()[0]->title(), "About Mail");
  EXPECT_EQ(holder->title(), "Quorvella");
  ASSERT_TRUE(holder->submenu());
  const auto& submenu = *holder->submenu();
  EXPECT_EQ(submenu.title(), "Quorvella");
  EXPECT_THAT(
      describe(submenu),
      ElementsAre(
          "About Quorvella aboutQuorvella:", "-",
          "Quorvella Preferences… showQuorvellaPrefs:", "Check for Updates… checkForUpdates:", "-",
          "Visit the Quorvella Web Site showWebsite:", "Quorvella Support showSupport:"));
  // Each command names the module as its target, so it does not depend on which window or view is
  // active.
  for (const auto& item : submenu.items()) {
    if (item->isSeparatorItem()) continue;
    EXPECT_EQ(item->target(), module) << item->title();
    EXPECT_TRUE(item->keyEquivalent().empty()) << item->title();
  }

  // The start-up has already added the submenu, so sending the message again must leave the count
  // as it is now.
  const std::size_t before = appMenu->items().size();
  objc::send<void>(module, "addQuorvellaMenu");
  EXPECT_EQ(appMenu->items().size(), before) << "added once per process";
}

TEST_F(PluginMenus, FindPersonFollowsJumpToSelectionAfterASeparator) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  const auto find = findMenu();
  EXPECT_THAT(
      describe(*find),
      ElementsAre("Find… performFindPanelAction:", "Find Next performFindPanelAction:",
                  "Jump to Selection jumpToSelection:", "-", "Find Person searchForPerson:"));
  const auto& item = find->items().back();
  // The letter is lower case and Shift is given in the mask, so both must be checked to know the
  // full shortcut.
  EXPECT_EQ(item->keyEquivalent(), "i");
  EXPECT_EQ(item->keyEquivalentModifierMask(), ui::modifier::kCommand | ui::modifier::kShift);
  EXPECT_EQ(item->target(), module);
}

// At namespace scope because the method body that counts has no captures. It is never reset and
// relies on each test having its own process.
std::atomic<int> personSearches{0};

TEST_F(PluginMenus, FindPersonOpensThePersonSearchOfTheFrontmostViewer) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  // Gives the client's viewer class a counting method in place of the real search, before the menu
  // item is performed.
  objc::addMethod(objc::getClass("MessageViewer"), objc::sel("showQuorvellaPersonSearch"),
                  objc::imp([](objc::Object&, objc::SEL) { ++personSearches; }));
  const auto find = findMenu();
  // perform still reports success with no viewer open: the item has a target and an action, and
  // the action finds nothing to search.
  EXPECT_TRUE(find->items().back()->perform());
  EXPECT_EQ(personSearches, 0) << "no viewer window";

  const auto viewer = mail::MessageViewer::open({}, "Inbox", {10, 13, 0});
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(find->items().back()->perform());
  EXPECT_EQ(personSearches, 1);
  // The test still holds the viewer, so only its window has gone from the screen. The search must
  // therefore depend on shown windows, not on viewers that exist.
  viewer->window()->orderOut();
  EXPECT_TRUE(find->items().back()->perform());
  EXPECT_EQ(personSearches, 1) << "its window is no longer shown";
}

TEST_F(PluginMenus, AboutIsLoadedOnceAndClosedByCloseAbout) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  const auto about = qv::core::applicationMenu()->items()[1]->submenu()->items()[0];
  static std::vector<std::string> lines;
  // Collects the system log just while the window is first loaded; a single line, such as a
  // complaint about loading, fails the test.
  const ns::LogSink previous =
      ns::setLogSink([](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(about->perform());
  ns::setLogSink(previous);
  EXPECT_THAT(lines, ::testing::IsEmpty());
  const auto window = std::dynamic_pointer_cast<ui::Window>(objc::send<Id>(module, "aboutWindow"));
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  const Id credits = objc::send<Id>(module, "creditTextView");
  ASSERT_TRUE(credits);
  EXPECT_FALSE(objc::send<bool>(credits, "isEditable"));
  EXPECT_FALSE(objc::send<std::string>(credits, "stringValue").empty());

  objc::send<void(Id)>(module, "closeAbout:", Id());
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(about->perform());
  // The local pointer keeps the first window alive, so a newly loaded one could not have the same
  // address and pass as the old one. Closing therefore hides the window and keeps it.
  EXPECT_EQ(objc::send<Id>(module, "aboutWindow"), window) << "loaded once and reused";
  EXPECT_TRUE(window->isVisible());
}

TEST_F(PluginMenus, TheCreditsAreEditableOnlyWhenTheInstanceSaysSo) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  // Set before the window is first opened, because the credits view does not exist until then.
  // Left alone the flag is 0, which gives the read-only credits of the test before.
  objc::send<void(char)>(module, "setCreditsAreEditable:", char{1});
  objc::send<void(Id)>(module, "aboutQuorvella:", Id());
  const Id credits = objc::send<Id>(module, "creditTextView");
  ASSERT_TRUE(credits);
  EXPECT_TRUE(objc::send<bool>(credits, "isEditable"));
}

TEST_F(PluginMenus, WebSiteAndSupportOpenTheMakersAddresses) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  ui::Workspace::shared().clearOpenedURLs();
  const auto& items = qv::core::applicationMenu()->items()[1]->submenu()->items();
  // Separators count as items: 0 is About, 1 and 4 are separators, 2 and 3 are preferences and
  // updates, so 5 is the web site and 6 is support.
  ASSERT_TRUE(items[5]->perform());
  ASSERT_TRUE(items[6]->perform());
  EXPECT_THAT(ui::Workspace::shared().openedURLs(),
              ElementsAre("https://www.corvanesoftware.test/quorvella",
                          "https://www.corvanesoftware.test/quorvella/support"));
}

TEST_F(PluginMenus, TheProductFactsComeFromTheFixedTable) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  const Id info = objc::send<Id>(module, "productInfo");
  ASSERT_TRUE(info);
  EXPECT_EQ(objc::className(info.get()), "MRPProductInfo");
  // Compared with the table by key, so the object and the table cannot drift apart; the class's
  // link is then checked against the literal address.
  EXPECT_EQ(objc::send<std::string>(info, "productWebsiteURLString"),
            qv::core::productFact("product-url"));
  EXPECT_EQ(objc::send<std::string>(info, "supportEmail"), "support@corvanesoftware.test");
  EXPECT_EQ(objc::send<std::string>(info, "companyLegalName"), "Corvane Software, Inc.");
  EXPECT_EQ(objc::send<std::string>(qv::core::sidebarModuleClass(), "pluginMakerLink"),
            "https://www.corvanesoftware.test/quorvella");
}

TEST_F(PluginMenus, TheIconIsTheBundleImageNamedLikeThePlugin) {
  const Id module = startPlugin();
  ASSERT_TRUE(module);
  const Id image = objc::send<Id>(module, "pluginImage");
  ASSERT_TRUE(image);
  EXPECT_EQ(objc::className(image.get()), "NSImage");
  EXPECT_EQ(objc::send<std::string>(image, "name"), "Quorvella");
  // A width above zero says more than the name does: the image has real dimensions.
  EXPECT_GT(objc::send<double>(image, "width"), 0.0);
}

}  // namespace

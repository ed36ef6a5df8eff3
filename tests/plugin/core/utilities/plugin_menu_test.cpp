// The menu builder and the Find Person placement, on the client's main menu.

#include "plugin/core/utilities/plugin_menu.h"

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/mail/main_menu.h"

namespace {

using ::testing::ElementsAre;

// Relies on the layout of the installed menu: the third top-level item must have a submenu holding
// "Find". Nothing is checked on the way, so a changed layout fails here by a bad access and not by
// an expectation.
std::shared_ptr<ui::Menu> findMenu(const ui::Menu& mainMenu) {
  return mainMenu.items()[2]->submenu()->itemWithTitle("Find")->submenu();
}

class PluginMenu : public ::testing::Test {
 protected:
  // Each test installs a main menu anew, because tests here remove items from it or take it away
  // altogether. The assertion stops before a failed bundle result is dereferenced.
  void SetUp() override {
    mainMenu_ = mail::installMainMenu();
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    utilities_.setBundle(*bundle);
  }
  std::shared_ptr<ui::Menu> mainMenu_;
  qv::core::MRPUtilities utilities_;
};

// Each entry pairs a selector with a string key, and "-" asks for a separator. "CLOSE" is found in
// the bundle and reads "Close", while the unknown key is shown as it is.
TEST_F(PluginMenu, AMissingStringShowsItsKeyAndAnExistingTitleIsNotAddedAgain) {
  const objc::Id target = objc::make(objc::getClass("NSObject"));
  const auto added = qv::core::addPluginMenu(
      utilities_, {{"first:", "NO_SUCH_TITLE_KEY"}, {"-", ""}, {"second:", "CLOSE"}}, "Tools",
      target);
  ASSERT_TRUE(added);
  const auto appMenu = qv::core::applicationMenu();
  ASSERT_EQ(appMenu->items()[1], added);
  ASSERT_TRUE(added->submenu());
  const auto& items = added->submenu()->items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->title(), "NO_SUCH_TITLE_KEY");
  EXPECT_TRUE(items[1]->isSeparatorItem());
  EXPECT_EQ(items[2]->title(), "Close");
  EXPECT_EQ(items[2]->action(), objc::sel("second:"));
  EXPECT_EQ(items[2]->target(), target);

  const std::size_t before = appMenu->items().size();
  // The title "Tools" is taken by now, so the call answers the existing item and drops the new
  // "third:" entry: the submenu keeps its three items.
  EXPECT_EQ(qv::core::addPluginMenu(utilities_, {{"third:", "CLOSE"}}, "Tools", target), added);
  EXPECT_EQ(appMenu->items().size(), before);
  EXPECT_EQ(added->submenu()->items().size(), 3u);
}

// With no main menu, both functions must answer something false instead of reaching through a null
// menu.
TEST_F(PluginMenu, WithoutAnApplicationMenuNothingIsBuilt) {
  ui::Application::shared().setMainMenu(nullptr);
  EXPECT_FALSE(qv::core::addPluginMenu(utilities_, {{"first:", "CLOSE"}}, "Tools", nullptr));
  EXPECT_FALSE(qv::core::addItemAfterJumpToSelection(ui::MenuItem::make("Find Person")));
}

// One starting state of the "jump to selection" item, and whether the new item is expected to be
// added then.
struct JumpCase {
  const char* label;
  enum { asInstalled, removed, withTarget } jump;
  bool added;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const JumpCase& c, std::ostream* out) {
  *out << c.label;
}

class FindPersonPlacement : public PluginMenu, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(FindPersonPlacement, GoesAfterATargetlessJumpToSelectionOnly) {
  const JumpCase& c = GetParam();
  const auto find = findMenu(*mainMenu_);
  // Fetched before the menu is altered, since index 2 no longer means this item once it has been
  // removed.
  const auto jump = find->items()[2];
  ASSERT_EQ(jump->action(), objc::sel("jumpToSelection:"));
  const objc::Id someTarget = objc::make(objc::getClass("NSObject"));
  if (c.jump == JumpCase::removed) find->removeItem(*jump);
  if (c.jump == JumpCase::withTarget) jump->setTarget(someTarget);
  // Counted after the removal, so the difference below comes from the tested call alone.
  const std::size_t before = find->items().size();

  const auto item = ui::MenuItem::make("Find Person", objc::sel("searchForPerson:"), "i");
  EXPECT_EQ(qv::core::addItemAfterJumpToSelection(item), c.added);
  // A refusal must leave no trace: no stray separator in the menu, and an item that belongs to no
  // menu.
  if (!c.added) {
    EXPECT_EQ(find->items().size(), before);
    EXPECT_FALSE(item->menu());
    return;
  }
  // Two entries arrive together, a separator at index 3 and the item at index 4, directly after
  // the jump item at index 2.
  ASSERT_EQ(find->items().size(), before + 2);
  EXPECT_EQ(find->items()[2], jump);
  EXPECT_TRUE(find->items()[3]->isSeparatorItem());
  EXPECT_EQ(find->items()[4], item);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindPersonPlacement,
                         ::testing::Values(JumpCase{"targetless", JumpCase::asInstalled, true},
                                           JumpCase{"absent", JumpCase::removed, false},
                                           JumpCase{"withATarget", JumpCase::withTarget, false}),
                         [](const ::testing::TestParamInfo<JumpCase>& row) {
                           // The label becomes part of the test's name, where GoogleTest allows no
                           // spaces, hence "withATarget".
                           return row.param.label;
                         });

}  // namespace

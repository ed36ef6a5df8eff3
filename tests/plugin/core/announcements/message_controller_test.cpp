// The announcement window: its page address, the first-run record, how its window is filled, the
// record of ids shown, and its buttons.

#include "plugin/core/announcements/message_controller.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/workspace.h"
#include "platform/foundation/json.h"
#include "plugin/core/utilities/settings_domain.h"
#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/support/temp_home.h"

namespace {

using qv::core::AnnouncementContext;
using qv::core::MessageController;

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. Text that is no JSON object fails or gives an empty dictionary, so the caller never
// dereferences null. The dictionary is returned as a copy and outlives the parsed value.
ns::Dictionary entryOf(const std::string& json) {
  const auto parsed = ns::readJson(json);
  EXPECT_TRUE(parsed) << json;
  return parsed && parsed->as<ns::Dictionary>() ? *parsed->as<ns::Dictionary>() : ns::Dictionary{};
}

class MessageControllerTest : public qvtest::MainThreadTest {
 protected:
  // The workspace is shared by the process, so addresses opened by an earlier test are cleared
  // before the button tests compare the whole list.
  void SetUp() override {
    MainThreadTest::SetUp();
    ui::Workspace::shared().clearOpenedURLs();
  }
  void TearDown() override {
    // The page loads started against the unreachable host end on later turns.
    loop.runFor(6);
    // The base is torn down last, after the pending loads have had their time on the loop.
    MainThreadTest::TearDown();
  }

  std::shared_ptr<MessageController> make(const std::string& json,
                                          const AnnouncementContext& context = {}) {
    return MessageController::make(qv::core::kMessageWindowInterface, entryOf(json), context,
                                   "messages.maker.test");
  }

  // Reads the settings and not the controller, so the tests see what was stored. With no record
  // yet the list is empty.
  std::vector<std::string> displayed() const {
    std::vector<std::string> ids;
    if (const auto stored = qv::core::SettingsDomain().objectForKey("DisplayedMessages"))
      for (const auto& id : *stored->as<ns::Array>())
        ids.push_back(*id.as<std::string>());
    return ids;
  }

  // GoogleTest builds a new fixture for each test, so each has its own home. The exact comparisons
  // of the displayed ids rely on starting without a record.
  qvtest::TempHome home;
};

// A file address, an unparsable one and a missing one each give null when no relative address can
// take their place. The last entry has a file address too, but its relative address is used. It
// also has no id and may still be displayed.
TEST_F(MessageControllerTest, AnEntryWithoutAWebAddressMakesNoController) {
  EXPECT_FALSE(make(R"({"message-id": "a", "message-url": "file:///etc/passwd"})"));
  EXPECT_FALSE(make(R"({"message-id": "a", "message-url": "not an address"})"));
  EXPECT_FALSE(make(R"({"message-id": "a"})"));
  const auto relative = make(R"({"message-url": "file:///x", "message-rel-url": "n/1.html"})");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->messageURLString(), "https://messages.maker.test/n/1.html");
  EXPECT_TRUE(relative->shouldDisplay());
}

// Both entries ask to be shown on the first run and differ in the switch for new installs. The
// refused one still gets a controller, and making it is enough to store its id. Persistence does
// not overrule the refusal.
TEST_F(MessageControllerTest, TheFirstRunRecordsAnEntryNotMeantForNewInstallsAtOnce) {
  AnnouncementContext firstRun;
  firstRun.firstRun = true;
  const auto hidden = make(
      R"({"message-id": "old-news", "message-rel-url": "a.html", "show-on-first-run": true,
          "show-to-new-install": false, "message-is-persistent": true})",
      firstRun);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->shouldDisplay());
  EXPECT_EQ(displayed(), std::vector<std::string>{"old-news"});

  const auto welcome = make(
      R"({"message-id": "hello", "message-rel-url": "a.html", "show-on-first-run": true,
          "show-to-new-install": true})",
      firstRun);
  ASSERT_TRUE(welcome);
  EXPECT_TRUE(welcome->shouldDisplay());
  // Just the refused entry is in the record so far: "hello" has been made but its window has not
  // been loaded.
  EXPECT_EQ(displayed(), std::vector<std::string>{"old-news"}) << "recorded when shown, not made";
}

struct FillCase {
  const char* label;
  // Placed directly after the page address, so a non-empty string begins with a comma. An empty
  // one leaves the entry without titles.
  const char* members;  // JSON members after the page address
  const char* windowTitle;
  const char* okTitle;
  const char* otherTitle;
  // True in the rows where the other button gets no usable title. The OK button has a default
  // title instead and has no such field.
  bool otherHidden;
};

void PrintTo(const FillCase& row, std::ostream* out) {
  *out << row.label;
}

// The fixture already derives from the GoogleTest base, so just the parameter interface is added.
class MessageWindowFill : public MessageControllerTest,
                          public ::testing::WithParamInterface<FillCase> {};

TEST_P(MessageWindowFill, TitlesTheWindowAndButtonsAndLoadsThePage) {
  const auto& row = GetParam();
  const auto controller =
      make(std::string(R"({"message-id": "m1", "message-rel-url": "p.html")") + row.members + "}");
  ASSERT_TRUE(controller);
  // Loading the window is what fills it, starts the page and records the id; the checks below pass
  // without the window ever being shown.
  ASSERT_TRUE(controller->loadWindow());
  EXPECT_EQ(controller->window()->title(), row.windowTitle);
  EXPECT_EQ(controller->defaultButton()->title(), row.okTitle);
  EXPECT_EQ(controller->otherButton()->title(), row.otherTitle);
  EXPECT_EQ(controller->otherButton()->isHidden(), row.otherHidden);
  // Checked before the loop runs again, while the load that was just started cannot yet have
  // ended.
  EXPECT_TRUE(controller->messageView()->mainFrame().isLoading());
  EXPECT_EQ(displayed(), std::vector<std::string>{"m1"});
}

// Empty, missing and wrongly typed titles lead to the same result: "Quorvella" for the window,
// "OK" for the default button and a hidden other button. A number or a boolean is not turned into
// text.
INSTANTIATE_TEST_SUITE_P(
    Entries, MessageWindowFill,
    ::testing::Values(FillCase{"all titles",
                               R"(, "window-title": "News", "ok-button-title": "Thanks",
                 "other-button-title": "Later")",
                               "News", "Thanks", "Later", false},
                      FillCase{"empty titles", R"(, "window-title": "", "ok-button-title": "",
                 "other-button-title": "")",
                               "Quorvella", "OK", "", true},
                      FillCase{"no titles", "", "Quorvella", "OK", "", true},
                      FillCase{"titles of the wrong type",
                               R"(, "window-title": 5, "ok-button-title": true,
                 "other-button-title": ["x"])",
                               "Quorvella", "OK", "", true}),
    [](const auto& testCase) {
      std::string name = testCase.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The ids share a settings domain with unrelated values, so adding one must leave the others in
// place. The cache timeout is stored first to show that.
TEST_F(MessageControllerTest, EachIdIsRecordedOnceBesideTheOtherSettings) {
  ASSERT_TRUE(qv::core::SettingsDomain().setObject("CustomerCacheTimeout", 3600));
  MessageController::addMessageKeyToDefaults("a");
  MessageController::addMessageKeyToDefaults("b");
  // The repeated "a" is neither added again nor moved behind "b", and the empty key after it is
  // ignored, which leaves "a", "b".
  MessageController::addMessageKeyToDefaults("a");
  MessageController::addMessageKeyToDefaults("");
  EXPECT_EQ(displayed(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(qv::core::SettingsDomain().integerForKey("CustomerCacheTimeout"), 3600);
}

struct ButtonCase {
  const char* label;
  bool otherButton;
  // Inserted into the entry as it stands, so a string carries its own quotes and 42 remains a
  // number.
  const char* url;  // JSON value of the button's address
  // The complete list expected from the workspace; it is empty when the address is refused.
  std::vector<std::string> opened;
};

void PrintTo(const ButtonCase& row, std::ostream* out) {
  *out << row.label;
}

class MessageButtons : public MessageControllerTest,
                       public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(MessageButtons, OpenOnlyWebAndMailAddressesAndCloseTheWindow) {
  const auto& row = GetParam();
  const std::string key = row.otherButton ? "other-button-url" : "ok-button-url";
  // The other button is given a title because it is hidden without one. The entry has no id, which
  // does not stop its window from loading.
  const auto controller =
      make(std::string(R"({"message-rel-url": "p.html", "other-button-title": "More", ")") + key +
           "\": " + row.url + "}");
  ASSERT_TRUE(controller && controller->loadWindow());
  controller->showWindow();
  ASSERT_TRUE(controller->window()->isVisible());
  auto button = row.otherButton ? controller->otherButton() : controller->defaultButton();
  // The click itself must succeed even for a refused address: refusal affects what is opened, not
  // the button.
  ASSERT_TRUE(button->performClick());
  EXPECT_EQ(ui::Workspace::shared().openedURLs(), row.opened);
  // The window closes in each row, so an unusable address cannot leave the user with a window that
  // will not go away.
  EXPECT_FALSE(controller->window()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MessageButtons,
    ::testing::Values(ButtonCase{"OK opens https",
                                 false,
                                 R"("https://maker.test/buy")",
                                 {"https://maker.test/buy"}},
                      ButtonCase{"the other opens mailto",
                                 true,
                                 R"("mailto:help@maker.test")",
                                 {"mailto:help@maker.test"}},
                      ButtonCase{"a file address is refused", false, R"("file:///etc/passwd")", {}},
        ButtonCase{"a mail address with a blank is refused", true, R"("mailto:a b@x.test")", {}},
                      ButtonCase{"an address that does not parse", true, R"("not an address")", {}},
                      ButtonCase{"an empty address", false, R"("")", {}},
                      ButtonCase{"an address of the wrong type", true, "42", {}}),
    [](const auto& testCase) {
      // Blanks and other characters not allowed in test names become underscores, so "OK opens
      // https" is listed as "OK_opens_https".
      std::string name = testCase.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace

// The controls the preferences page is built from: tab views and their controller, checkboxes,
// toolbars, sheets, alerts answered by a script or a person, and the workspace.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/control.h"
#include "platform/appkit/event.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/tab_view.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/objc/runtime.h"
#include "tests/support/temp_dir.h"

namespace {

using objc::Id;
using objc::Object;
using objc::SEL;

// What the test classes below were sent, in order.
std::vector<std::string>& calls() {
  // One list for the whole program, made on first use. It outlives each test, which is why SetUp
  // clears it.
  static std::vector<std::string> seen;
  return seen;
}

// The static makes the definition run once, however many tests ask for the class. Its methods
// write to calls(), so one class can serve as tab delegate, click target and tab item controller.
objc::Class* recorderClass() {
  static objc::Class* const cls = objc::defineClass(
      {.name = "PreferencesControlsRecorder", .setup = [](objc::Class& c) {
         objc::addMethod(
             &c, objc::sel("tabView:didSelectTabViewItem:"),
             objc::imp([](Object&, SEL, Id, Id item) {
               calls().push_back("didSelect " + objc::send<std::string>(item, "identifier"));
             }));
         // Reads the sender's state while the action is running, so the entry shows whether the
         // state changed before or after the action was sent.
         objc::addMethod(&c, objc::sel("clicked:"), objc::imp([](Object&, SEL, Id sender) {
           calls().push_back("clicked state=" + std::to_string(objc::send<long>(sender, "state")));
         }));
         for (const char* name : {"viewWillAppear", "viewDidAppear", "viewWillDisappear"}) {
           // The name is captured by value. It points to a string literal, so it stays valid after
           // the loop has ended.
           objc::addMethod(&c, objc::sel(name), objc::imp([name](Object& self, SEL) {
             // Keeps what follows the last space of the description: "Named a" gives "a". With no
             // space, rfind returns npos, adding 1 wraps to 0, and the whole description is used.
             calls().push_back(std::string(name) + " " +
                               self.description().substr(self.description().rfind(' ') + 1));
           }));
         }
       }});
  return cls;
}

// Carries a name in its description so that the inherited appearance methods can tell one
// controller from another in the log.
class Named final : public Object {
 public:
  explicit Named(objc::Class* cls) : Object(cls) {}
  std::string name;
  std::string description() const override { return "Named " + name; }
};

Id named(const std::string& name) {
  // The comma expression runs recorderClass() first, because the new class names its superclass by
  // string and that class has to exist by then.
  static objc::Class* const cls =
      (recorderClass(), objc::defineClass({.name = "PreferencesControlsNamed",
                                           .superclass = "PreferencesControlsRecorder",
                                           .factory = objc::instanceFactory<Named>()}));
  // The cast succeeds because the class was defined with a factory for Named. Without that factory
  // the next line could dereference null.
  auto made = std::dynamic_pointer_cast<Named>(objc::make(cls));
  made->name = name;
  return made;
}

class ControlsTest : public ::testing::Test {
 protected:
  // Recorded calls and alert state are shared by the whole program, so both are reset before each
  // test. Otherwise an entry or alert left by one test could show up in the next.
  void SetUp() override {
    recorderClass();
    calls().clear();
    ui::resetAlerts();
  }
};

TEST_F(ControlsTest, ATabViewShowsOnlyTheSelectedItemAndTellsItsDelegateOfChangesOnly) {
  const auto tabs = ui::TabView::make({0, 0, 300, 200});
  const Id delegate = objc::make(recorderClass());
  tabs->setDelegate(delegate);
  std::vector<std::shared_ptr<ui::View>> views;
  // The item added first becomes the selection, and adding the others leaves it at 0. None of this
  // reaches the delegate, although it is set beforehand.
  for (const char* id : {"0", "1", "2"}) {
    views.push_back(ui::View::make());
    tabs->addItem(ui::TabViewItem::make(id, id, views.back()));
  }
  EXPECT_EQ(tabs->indexOfSelectedItem(), 0);
  EXPECT_TRUE(calls().empty()) << "the first item is selected without a delegate call";

  // The result says whether the selection changed. Of the four attempts, the repeat of 2 and the
  // indexes 3 and -1 are refused, so the delegate hears of one change.
  EXPECT_TRUE(tabs->selectItemAtIndex(2));
  EXPECT_FALSE(tabs->selectItemAtIndex(2));
  EXPECT_FALSE(tabs->selectItemAtIndex(3));
  EXPECT_FALSE(tabs->selectItemAtIndex(-1));
  EXPECT_EQ(calls(), std::vector<std::string>{"didSelect 2"});
  EXPECT_EQ(tabs->indexOfSelectedItem(), 2);
  // The views of unselected items are not in the tree at all. The selected view was made without a
  // frame and takes the tab view's bounds.
  ASSERT_EQ(tabs->subviews().size(), 1u);
  EXPECT_EQ(tabs->subviews()[0], views[2]);
  EXPECT_EQ(views[2]->frame(), tabs->bounds());
}

TEST_F(ControlsTest, ATabViewControllerTellsTheLeavingAndTheArrivingControllers) {
  const auto controller = ui::TabViewController::make();
  const auto first = ui::TabViewItem::make("a", "A", ui::View::make());
  first->setViewController(named("a"));
  const auto second = ui::TabViewItem::make("b", "B", ui::View::make());
  second->setViewController(named("b"));
  // Adding the first item selects it, so its controller is told it appears. Adding the second
  // sends nothing.
  controller->addItem(first);
  controller->addItem(second);
  EXPECT_EQ(calls(), (std::vector<std::string>{"viewWillAppear a", "viewDidAppear a"}));
  calls().clear();

  ASSERT_TRUE(controller->setSelectedIndex(1));
  // The leaving controller is told before the arriving one. The recorder class implements no
  // viewDidDisappear, so this list cannot show whether one was sent.
  EXPECT_EQ(calls(), (std::vector<std::string>{"viewWillDisappear a", "viewWillAppear b",
                                               "viewDidAppear b"}));
  EXPECT_EQ(second->view()->superview(), controller->tabView());
  calls().clear();
  // Choosing the current tab again or an index past the end returns false, and neither controller
  // hears of it.
  EXPECT_FALSE(controller->setSelectedIndex(1));
  EXPECT_FALSE(controller->setSelectedIndex(5));
  EXPECT_TRUE(calls().empty());
}

TEST_F(ControlsTest, ACheckboxTurnsOverBeforeItsActionAndNotWhileDisabled) {
  const Id target = objc::make(recorderClass());
  const auto box = ui::Button::checkbox("Send", objc::sel("clicked:"), target);
  // Two clicks take the state from 0 to 1 and back to 0, and the action sees the new value each
  // time. The third click comes after disabling: it returns false and changes nothing.
  EXPECT_TRUE(box->performClick());
  EXPECT_TRUE(box->performClick());
  box->setEnabled(false);
  EXPECT_FALSE(box->performClick());
  EXPECT_EQ(calls(), (std::vector<std::string>{"clicked state=1", "clicked state=0"}));
  EXPECT_EQ(box->state(), 0);
  // The place of the tick is kept as a blank, hence two spaces before the title. A ticked box
  // shows an x there.
  EXPECT_EQ(box->outlineDetail(), "[  Send (disabled)]");

  const auto plain = ui::Button::make("Go", objc::sel("clicked:"), target);
  plain->performClick();
  EXPECT_EQ(plain->state(), 0) << "a push button keeps its state";
}

// A button's key equivalent, asked through its window content's performKeyEquivalent:.
struct KeyCase {
  const char* label;
  std::string key;
  unsigned long keyMask;
  std::string pressed;
  unsigned long pressedFlags;
  // With hidden, decides whether the button may be clicked at all. A matching key is not enough if
  // the button is disabled or hidden.
  bool enabled;
  bool hidden;
  // Used twice: as the expected answer of performKeyEquivalent: and as the expected number of
  // recorded clicks, one or none.
  bool clicks;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.label;
}
// ControlsTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ButtonKeys : public ControlsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ButtonKeys, AMatchingPressClicksAShownEnabledButton) {
  const auto& c = GetParam();
  const Id target = objc::make(recorderClass());
  const auto content = ui::View::make({{0, 0}, {200, 100}});
  const auto button = ui::Button::make("Add", objc::sel("clicked:"), target);
  content->addSubview(button);
  button->setKeyEquivalent(c.key);
  button->setKeyEquivalentModifierMask(c.keyMask);
  button->setEnabled(c.enabled);
  button->setHidden(c.hidden);
  EXPECT_EQ(objc::send<std::string>(Id(button), "keyEquivalent"), c.key);
  // The press is sent to the content view, not to the button, so it has to be passed down to the
  // subviews to reach it.
  const bool taken = objc::send<bool>(
      Id(content), "performKeyEquivalent:", Id(ui::Event::keyDown(c.pressed, c.pressedFlags)));
  EXPECT_EQ(taken, c.clicks);
  EXPECT_EQ(calls().size(), c.clicks ? 1u : 0u);
}

// The modifiers must match exactly: a Return key with mask 0 ignores Command-Return. An empty key
// equivalent means none, so even a press with empty characters does not match it.
INSTANTIATE_TEST_SUITE_P(
    Keys, ButtonKeys,
    ::testing::Values(KeyCase{"return", "\r", 0, "\r", 0, true, false, true},
                      KeyCase{"return_with_command", "\r", 0, "\r", ui::modifier::kCommand, true,
                              false, false},
                      KeyCase{"command_d", "d", ui::modifier::kCommand, "d", ui::modifier::kCommand,
                              true, false, true},
                      KeyCase{"another_key", "\r", 0, "a", 0, true, false, false},
                      KeyCase{"no_key_equivalent", "", 0, "", 0, true, false, false},
                      KeyCase{"disabled", "\r", 0, "\r", 0, false, false, false},
                      KeyCase{"hidden", "\r", 0, "\r", 0, true, true, false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(ControlsTest, AToolbarInsertsAtTheIndexOrAtTheEnd) {
  const auto toolbar = ui::Toolbar::make({"General", "Accounts"});
  // Index 1 goes between the two existing items. Index 99 is past the end and appends, and
  // removing index 7 does nothing because there are four items by then.
  toolbar->insertItem("Quorvella", 1);
  toolbar->insertItem("Rules", 99);
  toolbar->removeItemAtIndex(7);
  EXPECT_EQ(toolbar->identifiers(),
            (std::vector<std::string>{"General", "Quorvella", "Accounts", "Rules"}));
  const Id items = objc::send<Id>(Id(toolbar), "items");
  EXPECT_EQ(objc::send<unsigned long>(items, "count"), 4ul);
}

TEST_F(ControlsTest, ASheetEndsOnceWithItsCodeAndAParentHoldsOneSheet) {
  const auto parent = ui::Window::make({0, 0, 400, 300});
  const auto sheet = ui::Window::make({0, 0, 200, 100});
  const auto other = ui::Window::make({0, 0, 200, 100});
  std::vector<long> codes;
  // Returns false if the parent already has a sheet or the sheet already has a parent. The next
  // two attempts cover one case each.
  ASSERT_TRUE(ui::beginSheet(sheet, parent, [&](long code) { codes.push_back(code); }));
  EXPECT_FALSE(ui::beginSheet(other, parent));
  EXPECT_FALSE(ui::beginSheet(sheet, other)) << "a sheet is shown on one parent";
  EXPECT_EQ(ui::attachedSheet(*parent), sheet);
  EXPECT_EQ(ui::sheetParent(*sheet), parent);
  EXPECT_TRUE(sheet->isVisible());

  ui::endSheet(*sheet, 7);
  // The sheet was detached by the first call, so this one finds nothing to end. The handler ran
  // once, with 7, and code 8 is dropped.
  ui::endSheet(*sheet, 8);
  EXPECT_EQ(codes, std::vector<long>{7});
  EXPECT_EQ(ui::attachedSheet(*parent), nullptr);
  EXPECT_TRUE(sheet->isVisible()) << "an ended sheet stays until it is ordered out";
  // The parent is free as soon as its sheet has ended, even though that sheet is still on screen.
  EXPECT_TRUE(ui::beginSheet(other, parent));
  ui::endSheet(*other);
}

TEST_F(ControlsTest, AnAlertWaitsForAnAnswerThatNamesOneOfItsButtons) {
  const auto alert = ui::Alert::make();
  alert->setMessageText("Missing");
  alert->addButton("Download");
  alert->addButton("Cancel");
  alert->setShowsSuppressionButton(true);
  std::vector<long> responses;
  // Returns without a response. The callback runs later, when answer() is given the title of one
  // of the buttons.
  alert->run([&](long response) { responses.push_back(response); });
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  // A title that no button has is refused and the alert keeps waiting, so "Cancel" can still
  // answer it below.
  EXPECT_FALSE(alert->answer("OK"));
  alert->suppressionButton()->performClick();
  EXPECT_NE(alert->text().find("[x Do not show this message again]"), std::string::npos);
  EXPECT_TRUE(alert->answer("Cancel"));
  EXPECT_FALSE(alert->answer("Cancel"));
  // The response is the first button's code plus the position of the button: "Download" is 0 and
  // "Cancel" is 1.
  EXPECT_EQ(responses, std::vector<long>{ui::kAlertFirstButtonReturn + 1});
  EXPECT_TRUE(ui::shownAlerts().empty());
}

TEST_F(ControlsTest, AScriptedAnswerAnswersTheNextAlertWithItsBoxTicked) {
  // Must be queued before the alert runs. The alert then takes the answer inside run(), so the
  // response is already set when run() returns and no alert is left showing.
  ui::scriptAlertAnswer("Download", true);
  const auto alert = ui::Alert::make();
  alert->addButton("Download");
  alert->addButton("Cancel");
  alert->setShowsSuppressionButton(true);
  long response = 0;
  alert->run([&](long r) { response = r; });
  EXPECT_EQ(response, ui::kAlertFirstButtonReturn);
  EXPECT_EQ(alert->suppressionButton()->state(), 1);
  EXPECT_TRUE(ui::shownAlerts().empty());

  // An answer naming no button of the alert is dropped and the alert waits.
  ui::scriptAlertAnswer("Nope");
  const auto next = ui::Alert::make();
  next->addButton("OK");
  next->run([&](long r) { response = r; });
  EXPECT_EQ(ui::shownAlerts().size(), 1u);
  // Answering by hand shows that the alert was still waiting, and leaves none open for later
  // tests.
  EXPECT_TRUE(next->answer("OK"));
}

TEST(Workspace, FindsRegisteredApplicationsThenThoseAtTheTopOfTheApplicationsFolder) {
  qvtest::TempDir folder;
  const auto app = folder.path() / "Tool.app";
  std::filesystem::create_directories(app / "Contents");
  std::ofstream(app / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
         "<string>com.example.tool</string></dict></plist>";
  // Points the workspace at the temporary folder instead of the real one. Tool.app is found there
  // by the identifier in its Info.plist, not by its file name.
  setenv(ui::kApplicationsFolderVariable, folder.path().c_str(), 1);
  auto& workspace = ui::Workspace::shared();
  EXPECT_EQ(workspace.fullPathForApplication("com.example.tool"), app);
  EXPECT_EQ(workspace.fullPathForApplication("com.example.other"), std::nullopt);
  // Nothing exists at this path. A registered application is returned as it was given, without a
  // bundle in the folder.
  workspace.registerApplication("com.example.other", "/elsewhere/Other.app");
  EXPECT_EQ(workspace.fullPathForApplication("com.example.other"),
            std::filesystem::path("/elsewhere/Other.app"));
  // The workspace is shared by the whole program, so the test takes back its registration, the
  // variable and the recorded URLs. The default folder comes back as soon as the variable is gone,
  // so the earlier value was not kept.
  workspace.unregisterApplications();
  unsetenv(ui::kApplicationsFolderVariable);
  EXPECT_EQ(workspace.applicationsFolder(), std::filesystem::path("/Applications"));

  // An empty URL is refused and leaves no record, which is why the list below holds a single
  // entry.
  EXPECT_FALSE(workspace.openURL(""));
  EXPECT_TRUE(workspace.openURL("https://example.test/"));
  EXPECT_EQ(workspace.openedURLs(), std::vector<std::string>{"https://example.test/"});
  workspace.clearOpenedURLs();
}

}  // namespace

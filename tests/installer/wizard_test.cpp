// The wizard's stage machine: clicks move through the stages of the information list, and each
// stage shows its page, label and buttons.

#include "installer/wizard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "tests/installer/installer_bundle.h"

namespace installer {
namespace {

using testing::InstallerBundle;
using testing::stage;

// A wizard over a bundle, counting the work it asks for.
struct WizardRun {
  // Writes the pages into the bundle, then opens a wizard whose services count their calls. The
  // lambdas capture this, so a run must stay where it was built: a copied or moved run would leave
  // them counting in the old object.
  explicit WizardRun(ns::Dictionary info, std::vector<long> installResults = {0})
      : bundle(std::move(info)), results(std::move(installResults)) {
    bundle.page("welcome.html",
                "<p>Welcome to $PRODUCT_NAME$ <img src=\"$PRODUCT_ICON_NAME$\"></p>");
    bundle.page("license.html", "<p>Licence</p>");
    bundle.page("done.html", "<p>Done $PRODUCT_NAME$</p>");
    bundle.page("failed.html", "<p>Failed</p>");
    bundle.page("after.html", "<p>After</p>");
    WizardServices services;
    // Hands out the results in order and then repeats the last one: with {2, 0} the first install
    // gives 2, the second 0, and a third would give 0 again. The list must hold at least one
    // entry, because size() - 1 wraps on an empty one and the index 0 would then read past its
    // end.
    services.install = [this] {
      long result = results[std::min(installs, results.size() - 1)];
      ++installs;
      return result;
    };
    // Reads uninstallResult when it is called, so a test can set the result after the run is
    // built.
    services.uninstall = [this] {
      ++uninstalls;
      return uninstallResult;
    };
    services.launchMail = [this] { ++launches; };
    wizard = std::make_shared<Wizard>(bundle.open(), std::move(services));
  }
  // Drives the wizard by name. The three licence answers call the wizard directly, without looking
  // for the sheet; a name not listed here is taken as a button title. ASSERT_TRUE leaves only this
  // function, so after an unknown title the test is marked failed but the caller goes on with its
  // next step.
  void step(const std::string& name) {
    if (name == "Agree") return wizard->licenseAgree();
    if (name == "Disagree") return wizard->licenseDisagree();
    if (name == "ReadAgain") return wizard->licenseReadAgain();
    // Goes by the button's action and not its title, so the same step works while the button reads
    // NEXT, Launch Mail or Quit.
    if (name == "Continue") return wizard->press(ButtonAction::kContinue);
    if (name == "Back") return wizard->press(ButtonAction::kGoBack);
    ASSERT_TRUE(wizard->clickButton(name)) << "no button " << name;
  }
  // A sheet is looked up on the wizard's window, so this tells whether the licence question is
  // open at this moment, not whether it was ever shown.
  bool sheetShown() const { return ui::attachedSheet(*wizard->window()) != nullptr; }

  InstallerBundle bundle;
  std::vector<long> results;
  // Has the type of results.size(), since std::min needs both arguments to be of one type.
  std::size_t installs = 0;
  int uninstalls = 0;
  long uninstallResult = 0;
  int launches = 0;
  // Declared last and so released first, while the counters and the bundle that its services refer
  // to are still alive.
  std::shared_ptr<Wizard> wizard;
};

// An information list holding only these stages.
ns::Dictionary stagesOnly(ns::Array stages) {
  // Leaves out the product name, icon and window name, so a test built on it sees the wizard with
  // nothing but stages.
  ns::Dictionary info;
  info["InstallerStages"] = std::move(stages);
  return info;
}

// Gives the stages the table below counts by index: 0 welcome, 1 licence, 2 install, 3 the closing
// page. Stages 1 and 3 carry no label on purpose: the rows expect the label of the stage before to
// stay, such as "Welcome to Demo" on the licence page.
ns::Dictionary fourStages() {
  ns::Dictionary welcome = stage("Display", "welcome.html", "Welcome");
  // The rows expect this as "NEXT", so the title on the button is not the raw text of the list.
  welcome["ContinueLabel"] = "Next";
  // Has no page of its own. The install result picks one of the two resources below, and coming
  // back to the stage without installing leaves the page that was already showing.
  ns::Dictionary install = stage("Install", nullptr, "Installing");
  install["SuccessResource"] = "done.html";
  install["FailureResource"] = "failed.html";
  return {{"ProductName", "Demo"},
          {"ProductIconFile", "demo.png"},
          {"WindowName", "Window"},
          {"InstallerStages", ns::Array{welcome, stage("DisplayLicense", "license.html"), install,
                                        stage("Display", "after.html")}}};
}

// One row: the steps to take from the first stage, then what the wizard must show once they are
// done. Rows are filled by position, so a new field has to be added at the same place in every
// row.
struct WizardCase {
  // Also becomes the test's name suffix, so it must be unique and made of letters, digits and
  // underscores.
  std::string label;
  std::vector<std::string> steps;
  // In these rows 0 means installed, 2 means declined and sends the wizard back a stage, and 7
  // stands for a failure.
  std::vector<long> installResults;
  // Index into the stage list, counted from 0.
  long stage;
  // Only a part of the page, so a row need not repeat the whole markup.
  std::string pageHas;
  std::string labelText;
  std::string continueTitle;
  bool backEnabled;
  bool uninstallShown;
  // Tells a stage that was merely shown again from one that ran its install a second time.
  std::size_t installs;
  bool sheet;
  bool ended;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WizardCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const WizardCase& row, std::ostream* out) {
  *out << row.label;
}

class WizardSteps : public ::testing::TestWithParam<WizardCase> {};

// Checks the state only after the last step, so a row about a passing state, such as the open
// sheet, must stop right there.
TEST_P(WizardSteps, ShowStageAndButtons) {
  const WizardCase& c = GetParam();
  WizardRun run(fourStages(), c.installResults);
  // Shows stage 0 before any step is taken; a row with no steps checks just this.
  run.wizard->start();
  for (const std::string& name : c.steps)
    run.step(name);
  const Wizard& w = *run.wizard;
  EXPECT_EQ(w.stage(), c.stage);
  EXPECT_NE(w.page().find(c.pageHas), std::string::npos) << w.page();
  EXPECT_EQ(w.label(), c.labelText);
  EXPECT_EQ(w.continueButton().title, c.continueTitle);
  EXPECT_EQ(w.backButton().enabled, c.backEnabled);
  // The button stores hidden while the row says shown, hence the negation.
  EXPECT_EQ(!w.uninstallButton().hidden, c.uninstallShown);
  EXPECT_EQ(run.installs, c.installs);
  EXPECT_EQ(run.sheetShown(), c.sheet);
  EXPECT_EQ(w.ended(), c.ended);
}

// Take declinedGoesBackAndAgreementHolds: Continue reaches stage 1, Continue opens the sheet,
// Agree enters stage 2, where result 2 sends the wizard back to 1. The last Continue opens no
// sheet, because the agreement is remembered, and the second install gives 0: stage 2, two
// installs. In backOntoInstallInstallsNothing, result 7 lets Continue reach stage 3, and Back
// returns to stage 2 with the count still 1 and the page "After" still showing.
INSTANTIATE_TEST_SUITE_P(
    Wizard, WizardSteps,
    ::testing::Values(WizardCase{"firstStageWithReplacedNames",
                                 {},
                                 {0},
                                 0,
                                 "Welcome to Demo <img src=\"demo.png\">",
                                 "Welcome to Demo",
                                 "NEXT",
                                 false,
                                 true,
                                 0,
                                 false,
                                 false},
                      WizardCase{"licenceStageShowsItsPage",
                                 {"Continue"},
                                 {0},
                                 1,
                                 "Licence",
                                 "Welcome to Demo",
                                 "Continue",
                                 true,
                                 false,
                                 0,
                                 false,
                                 false},
                      WizardCase{"continueBeforeAgreeingShowsTheSheet",
                                 {"Continue", "Continue"},
                                 {0},
                                 1,
                                 "Licence",
                                 "Welcome to Demo",
                                 "Continue",
                                 true,
                                 false,
                                 0,
                                 true,
                                 false},
                      WizardCase{"agreeingMovesOnAndInstalls",
                                 {"Continue", "Continue", "Agree"},
                                 {0},
                                 2,
                                 "Done Demo",
                                 "All done",
                                 "Launch Mail",
                                 true,
                                 false,
                                 1,
                                 false,
                                 false},
                      WizardCase{"readAgainStays",
                                 {"Continue", "Continue", "ReadAgain"},
                                 {0},
                                 1,
                                 "Licence",
                                 "Welcome to Demo",
                                 "Continue",
                                 true,
                                 false,
                                 0,
                                 false,
                                 false},
                      WizardCase{"disagreeingEnds",
                                 {"Continue", "Continue", "Disagree"},
                                 {0},
                                 1,
                                 "Licence",
                                 "Welcome to Demo",
                                 "Continue",
                                 true,
                                 false,
                                 0,
                                 false,
                                 true},
                      WizardCase{"declinedGoesBackAndAgreementHolds",
                                 {"Continue", "Continue", "Agree", "Continue"},
                                 {2, 0},
                                 2,
                                 "Done Demo",
                                 "All done",
                                 "Launch Mail",
                                 true,
                                 false,
                                 2,
                                 false,
                                 false},
                      WizardCase{"failureShowsItsPage",
                                 {"Continue", "Continue", "Agree"},
                                 {7},
                                 2,
                                 "Failed",
                                 "Not done",
                                 "Quit",
                                 true,
                                 false,
                                 1,
                                 false,
                                 false},
                      WizardCase{"backOntoInstallInstallsNothing",
                                 {"Continue", "Continue", "Agree", "Continue", "Back"},
                                 {7},
                                 2,
                                 "After",
                                 "INSTALLING",
                                 "Continue",
                                 true,
                                 false,
                                 1,
                                 false,
                                 false},
                      WizardCase{"continueOnTheLastStageDoesNothing",
                                 {"Continue", "Continue", "Agree", "Continue", "Continue"},
                                 {7},
                                 3,
                                 "After",
                                 "Not done",
                                 "Continue",
                                 true,
                                 false,
                                 1,
                                 false,
                                 false},
                      WizardCase{"backToTheFirstStage",
                                 {"Continue", "Back"},
                                 {0},
                                 0,
                                 "Welcome to Demo",
                                 "Welcome to Demo",
                                 "NEXT",
                                 false,
                                 true,
                                 0,
                                 false,
                                 false}),
    [](const auto& row) { return row.param.label; });

// The error takes the place of the page and names the resource on a second line after a tab; the
// wizard itself still starts.
TEST(WizardPages, MissingStagePageShowsTheConfigurationError) {
  WizardRun run(stagesOnly({stage("Display", "gone.html")}));
  run.wizard->start();
  EXPECT_EQ(run.wizard->page(), "INSTALLER CONFIGURATION ERROR: RESOURCE NOT FOUND:\n\tgone.html");
}

// With no ProductName in the list the placeholder is left in the text instead of being replaced by
// nothing, in the label and in the window title alike. Labels spell it $PRODUCTNAME$, while the
// pages use $PRODUCT_NAME$.
TEST(WizardPages, LabelWithoutProductNameStaysAsItIs) {
  WizardRun run({{"WindowName", "Window"},
                 {"InstallerStages", ns::Array{stage("Display", "after.html", "Welcome")}}});
  run.wizard->start();
  EXPECT_EQ(run.wizard->label(), "Welcome to $PRODUCTNAME$");
  EXPECT_EQ(run.wizard->window()->title(), "$PRODUCTNAME$ Installer");
}

// A declined install normally goes back one stage, but stage 0 has none before it. The count of 1
// shows that staying does not start the install again, which would otherwise repeat, since this
// run answers 2 every time.
TEST(WizardInstall, DeclinedOnTheFirstStageStaysThere) {
  WizardRun run(stagesOnly({stage("Install"), stage("Display", "after.html")}), {2});
  run.wizard->start();
  EXPECT_EQ(run.installs, 1u);
  EXPECT_EQ(run.wizard->stage(), 0);
}

// The capture is created before the run so that it is in place when start() installs. A negative
// code must keep its sign in the log.
TEST(WizardInstall, FailureIsLoggedWithItsCode) {
  ns::LogCapture log;
  WizardRun run(stagesOnly({stage("Install")}), {-43});
  run.wizard->start();
  EXPECT_TRUE(log.contains("installResult -43"));
  // No failure page named: the configuration error names the empty resource.
  EXPECT_EQ(run.wizard->page().rfind("INSTALLER CONFIGURATION ERROR", 0), 0u);
}

// Launch Mail does two things in one click: it calls the service once and ends the installer.
TEST(WizardInstall, SuccessOffersLaunchMailAndQuit) {
  WizardRun run(stagesOnly({stage("Install")}), {0});
  run.wizard->start();
  ASSERT_TRUE(run.wizard->clickButton("Launch Mail"));
  EXPECT_EQ(run.launches, 1);
  EXPECT_TRUE(run.wizard->ended());
}

// Moving onto a Quit stage is enough to end the installer; no further click is needed.
TEST(WizardInstall, QuitStageEndsTheInstaller) {
  WizardRun run(stagesOnly({stage("Display", "after.html"), stage("Quit")}));
  run.wizard->start();
  run.wizard->press(ButtonAction::kContinue);
  EXPECT_TRUE(run.wizard->ended());
}

// Shown alerts are kept in one list for the process, so it is emptied on both sides of a test; a
// leftover alert would break the count of 1 and be the one front() returns.
class WizardUninstall : public ::testing::Test {
 protected:
  void SetUp() override { ui::resetAlerts(); }
  void TearDown() override { ui::resetAlerts(); }
};

TEST_F(WizardUninstall, FailureAlertEndsWithTheErrorAndTheWindowStays) {
  WizardRun run(stagesOnly({stage("Display", "after.html")}));
  // Set before the click, and still seen by the service, which reads the member when it runs.
  run.uninstallResult = 13;
  run.wizard->start();
  ASSERT_TRUE(run.wizard->clickButton("UNINSTALL"));
  // Stops the test unless there is exactly one alert, as front() on an empty list is undefined.
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  auto alert = ui::shownAlerts().front();
  EXPECT_EQ(alert->messageText(), "UNINSTALLATION NOT SUCCESSFUL.");
  const std::string info = alert->informativeText();
  // The tail is 12 characters: the carriage return and the 11 of "(error: 13)". For a text shorter
  // than that the subtraction would wrap and substr would throw.
  EXPECT_EQ(info.substr(info.size() - 12), "\r(error: 13)");
  // Answering the alert closes only the alert when the uninstall failed; the installer goes on.
  ASSERT_TRUE(alert->answer("Quit"));
  EXPECT_FALSE(run.wizard->ended());
}

// The installer ends in two steps: the click uninstalls and shows the alert, and only the answer
// to it ends the run, hence the check on both sides of answer().
TEST_F(WizardUninstall, SuccessEndsTheInstallerAfterTheAlert) {
  WizardRun run(stagesOnly({stage("Display", "after.html")}));
  run.wizard->start();
  run.wizard->press(ButtonAction::kUninstall);
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  EXPECT_EQ(ui::shownAlerts().front()->informativeText(), "");
  EXPECT_FALSE(run.wizard->ended());
  ASSERT_TRUE(ui::shownAlerts().front()->answer("Quit"));
  EXPECT_TRUE(run.wizard->ended());
  EXPECT_EQ(run.uninstalls, 1);
}

TEST(WizardLinks, AClickedLinkGoesToTheDefaultBrowser) {
  // The workspace is shared by the process, so addresses opened earlier are dropped before the
  // list is compared as a whole.
  ui::Workspace::shared().clearOpenedURLs();
  WizardRun run(stagesOnly({stage("Display", "after.html")}));
  run.wizard->start();
  // Kept to show that the link is handed over and not loaded in place of the page.
  const std::string before = run.wizard->page();
  EXPECT_TRUE(run.wizard->clickLink("https://example.com/terms"));
  EXPECT_EQ(ui::Workspace::shared().openedURLs(),
            std::vector<std::string>{"https://example.com/terms"});
  EXPECT_EQ(run.wizard->page(), before);
}

}  // namespace
}  // namespace installer

// Quitting the running mail client, on the platform clock in virtual time: the progress sheet
// from one second on, the still-running sheet after ten seconds, and the pending action at the end.

#include "installer/quit_mail.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/sheet.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "tests/installer/installer_bundle.h"

namespace installer {
namespace {

// Virtual time starts here; the fixture's now() subtracts it, so the tests count in seconds from
// 0.
constexpr double kStart = 1'800'000'000;
// Added to a clock time it stays infinite, so "now is before the end" holds for ever.
constexpr double kNever = std::numeric_limits<double>::infinity();

// A client that runs until a moment on the clock, counted from its quit request.
class ScriptedApps final : public RunningApps {
 public:
  bool running = true;
  double quitsAfter = 0;  // seconds after the request; kNever refuses
  int requests = 0;
  // Empty until the first request, so a running client does not end by itself.
  std::optional<double> endsAt;

  bool isRunning(const std::string& identifier) override {
    if (identifier != kMailIdentifier || !running) return false;
    // The client counts as ended from the exact moment on. Asked at second 0 with quitsAfter 3, it
    // runs at 2.99 and is gone at 3.
    return !endsAt || ns::Clock::shared().now() < *endsAt;
  }
  void requestQuit(const std::string&) override {
    ++requests;
    // Another request would count the time afresh from its own moment, which is why the tests
    // check `requests`.
    endsAt = ns::Clock::shared().now() + quitsAfter;
  }
};

class QuitMailFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is switched before the flow exists, so that whatever it schedules runs in virtual
    // time.
    ns::Clock::shared().useVirtualTime(kStart);
    window = ui::Window::make(ui::Rect({0, 0}, {600, 400}));
    flow = std::make_shared<QuitMail>(
        window, apps, [this](PendingAction action) { performed.push_back(action); },
        [this] { ++stagesBack; });
  }
  void TearDown() override {
    // The flow goes first; the extra second then lets remaining scheduled work run without it,
    // before real time returns for the next test.
    flow.reset();
    loop().runFor(1);
    ns::Clock::shared().useRealTime();
  }
  static ns::RunLoop& loop() { return ns::RunLoop::main(); }
  double now() const { return ns::Clock::shared().now() - kStart; }
  std::shared_ptr<ui::Window> shownSheet() const { return ui::attachedSheet(*window); }
  // Runs the clock until the progress sheet shows; the seconds from the start, or -1.
  double progressShownAt(double limit) {
    // Moves in steps of 0.01 s, so the answer may be late by about one step. The clock stays where
    // the search stopped, and later runFor calls go on from there.
    while (now() < limit) {
      if (shownSheet() == flow->quitProgressSheet()) return now();
      loop().runFor(0.01);
    }
    return -1;
  }

  ScriptedApps apps;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<QuitMail> flow;
  std::vector<PendingAction> performed;
  int stagesBack = 0;
};

TEST_F(QuitMailFlow, NotRunningRunsTheActionAtOnce) {
  apps.running = false;
  flow->ask(PendingAction::kUninstall);
  EXPECT_EQ(performed, std::vector<PendingAction>{PendingAction::kUninstall});
  EXPECT_EQ(shownSheet(), nullptr);
  EXPECT_EQ(apps.requests, 0);
}

TEST_F(QuitMailFlow, EndingWithinASecondShowsNoProgress) {
  apps.quitsAfter = 0.5;
  flow->ask(PendingAction::kInstall);
  ASSERT_EQ(shownSheet(), flow->quitMailSheet());
  EXPECT_TRUE(performed.empty());
  flow->quitMail();
  // The search also drives the clock to second 3, past the client's end at 0.5, and this is what
  // lets the pending action run.
  EXPECT_EQ(progressShownAt(3), -1);
  EXPECT_EQ(performed, std::vector<PendingAction>{PendingAction::kInstall});
  EXPECT_EQ(apps.requests, 1);
  // The code stays at -1 because the progress sheet was never shown and so never ended.
  EXPECT_EQ(flow->progressEndCode(), -1);
}

TEST_F(QuitMailFlow, EndingAfterThreeSecondsShowsProgressFromTheFirstSecond) {
  apps.quitsAfter = 3;
  flow->ask(PendingAction::kInstall);
  flow->quitMail();
  const double shown = progressShownAt(3);
  EXPECT_GT(shown, 1.0);
  EXPECT_LT(shown, 1.1);
  EXPECT_TRUE(performed.empty());
  EXPECT_DOUBLE_EQ(flow->progressMaximum(), kQuitTimeout);
  // From just after second 1 to about 3.5, which is past the client's end at 3.
  loop().runFor(2.5);
  // Code 1 means the client ended while progress was showing; the timeout gives 2.
  EXPECT_EQ(flow->progressEndCode(), 1);
  EXPECT_EQ(shownSheet(), nullptr);
  EXPECT_FALSE(flow->quitProgressSheet()->isVisible());
  EXPECT_EQ(performed, std::vector<PendingAction>{PendingAction::kInstall});
}

TEST_F(QuitMailFlow, RefusingClientGetsTheStillRunningSheetAtTenSeconds) {
  apps.quitsAfter = kNever;
  flow->ask(PendingAction::kInstall);
  flow->quitMail();
  // The two runs stop at 9.9 and 10.1, one on each side of the ten-second limit, so the change of
  // sheets must fall between them.
  loop().runFor(9.9);
  EXPECT_EQ(shownSheet(), flow->quitProgressSheet());
  loop().runFor(0.2);
  EXPECT_EQ(flow->progressEndCode(), 2);
  ASSERT_EQ(shownSheet(), flow->mailStillActiveSheet());
  // Proceeding while the client still runs answers 2: one stage back, nothing performed.
  flow->manuallyQuitMailProceed();
  EXPECT_EQ(stagesBack, 1);
  EXPECT_TRUE(performed.empty());
  EXPECT_EQ(shownSheet(), nullptr);
}

TEST_F(QuitMailFlow, ProceedingAfterTheClientEndedRunsTheAction) {
  apps.quitsAfter = 12;
  flow->ask(PendingAction::kUninstall);
  flow->quitMail();
  // At 11 the limit has passed but the client, due to end at 12, still runs. Two seconds more
  // bring the clock to 13, so proceeding finds it gone.
  loop().runFor(11);
  ASSERT_EQ(shownSheet(), flow->mailStillActiveSheet());
  loop().runFor(2);
  flow->manuallyQuitMailProceed();
  EXPECT_EQ(performed, std::vector<PendingAction>{PendingAction::kUninstall});
  EXPECT_EQ(stagesBack, 0);
}

TEST_F(QuitMailFlow, DismissingTheProgressSheetGoesBackOnce) {
  apps.quitsAfter = 5;
  flow->ask(PendingAction::kInstall);
  flow->quitMail();
  ASSERT_GT(progressShownAt(2), 0);
  flow->cancelQuitMail();
  // Runs on past the client's own end at 5: that late end must neither perform the action nor go
  // back a second time.
  loop().runFor(6);
  EXPECT_EQ(stagesBack, 1);
  EXPECT_TRUE(performed.empty());
}

// Through the wizard: an "Install" first stage with the client running.
class QuitThroughWizard : public QuitMailFlow {
 protected:
  void SetUp() override {
    QuitMailFlow::SetUp();
    ns::Dictionary info;
    info["InstallerStages"] = ns::Array{testing::stage("Install")};
    bundle.emplace(std::move(info));
    WizardServices services;
    services.mailRunning = [this] { return apps.isRunning(kMailIdentifier); };
    // `quit` is still null here, because QuitMail needs the wizard's window and is built after it.
    // The lambda reads the member when called, so start() must wait until both exist.
    services.quitMailThen = [this](PendingAction action) { quit->ask(action); };
    services.install = [this] {
      ++installs;
      return 0L;
    };
    wizard = std::make_shared<Wizard>(bundle->open(), std::move(services));
    quit = std::make_shared<QuitMail>(
        wizard->window(), apps,
        [this](PendingAction action) { wizard->performPendingAction(action); },
        [this] { wizard->oneStageBack(); });
  }
  void TearDown() override {
    // Released in the reverse order of their making, before the base class drains the loop and
    // restores the clock.
    quit.reset();
    wizard.reset();
    QuitMailFlow::TearDown();
  }
  std::optional<testing::InstallerBundle> bundle;
  std::shared_ptr<Wizard> wizard;
  std::shared_ptr<QuitMail> quit;
  int installs = 0;
};

TEST_F(QuitThroughWizard, CancellingOnTheFirstStageStaysThereAndInstallsNothing) {
  wizard->start();
  // Starting on an "Install" stage asks at once, with no click needed, and the running client
  // brings up the sheet.
  ASSERT_EQ(ui::attachedSheet(*wizard->window()), quit->quitMailSheet());
  quit->cancelQuitMail();
  // There is no stage before the first, so going one back leaves it at 0.
  EXPECT_EQ(wizard->stage(), 0);
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(apps.requests, 0);
}

TEST_F(QuitThroughWizard, InstallsOnceTheClientHasQuit) {
  apps.quitsAfter = 0.2;
  wizard->start();
  quit->quitMail();
  // The request alone installs nothing; the loop has to run past the client's end at 0.2 s first.
  EXPECT_EQ(installs, 0);
  loop().runFor(1);
  EXPECT_EQ(installs, 1);
  // The service's 0 counts as success, and the continue button then offers to launch mail.
  EXPECT_EQ(wizard->continueButton().action, ButtonAction::kLaunchMail);
}

}  // namespace
}  // namespace installer

// The debug-information road: the reason sheet on the view's window, cancelling runs nothing,
// sending runs the helper script with "-debug", the title and the text as one argument each, and a
// failing script is shown.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/appkit/alert.h"
#include "platform/appkit/sheet.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/preferences/debug_reason_sheet.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Drives the debug sheet from the call that opens it to the script's result. The fixture installs
// a recording helper script under a temporary home and builds a window with a view; a test opens
// the sheet, presses a button and then looks at the arguments left in args.bin or at the shown
// alerts. The script's result arrives later, so tests run the main loop through waitFor.
// Environment variables and alerts outlive a test, which is why SetUp resets them.
class DebugRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle.ok());
    qv::core::setPluginBundle(*bundle);
    qv::core::MRPUtilities::sharedInstance().setScriptPathComponent("CVW");
    const auto scripts = home.path() / "Library/Application Scripts/com.apple.mail/CVW";
    fs::create_directories(scripts);
    fs::copy_file(std::string(QV_STANDINS_DIR) + "/helper_script.sh", scripts / "HelperScript.sh");
    std::ofstream(scripts / "GetCompleteDebugInfo.applescript") << "script";
    setenv("QV_HELPER_RECORD", (home.path() / "args.bin").c_str(), 1);
    // The failing-script test sets this and leaves it set; without the reset a later test's script
    // would inherit the exit status 3.
    unsetenv("QV_HELPER_EXIT");
    ui::resetAlerts();
    window = ui::Window::make({0, 0, 600, 400});
    view = ui::View::make({0, 0, 600, 378});
    window->setContentView(view);
  }
  // Gives work still queued on the main loop a chance to run while this test's window and home
  // exist, instead of during the next test.
  void TearDown() override { ns::RunLoop::main().runFor(0.1); }

  // Arguments are split at NUL bytes, so a newline inside one survives; the closing "--end--" mark
  // is dropped. A file not yet written gives an empty list, which lets waitFor poll this.
  std::vector<std::string> recorded() const {
    std::ifstream in(home.path() / "args.bin", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');)
      if (arg != "--end--\n") args.push_back(arg);
    return args;
  }
  // Runs the main loop for up to `seconds` of real time or until `done`.
  template <class F>
  bool waitFor(F done, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done() && std::chrono::steady_clock::now() < until) {
      ns::RunLoop::main().runFor(0.01);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more after the deadline, so a condition met in the last round still counts.
    return done();
  }
  std::shared_ptr<ui::Button> button(const std::shared_ptr<ui::Window>& sheet, const char* title) {
    for (const auto& sub : sheet->contentView()->subviews())
      if (auto found = std::dynamic_pointer_cast<ui::Button>(sub); found && found->title() == title)
        return found;
    return nullptr;
  }
  // The sheet is looked up right after the call, with no loop run between. EXPECT is used because
  // ASSERT cannot return from a function with a result.
  std::shared_ptr<ui::Window> openSheet(const std::string& text) {
    qv::core::runDebugInfoScriptUsingView(view);
    auto sheet = ui::attachedSheet(*window);
    EXPECT_TRUE(sheet);
    if (!sheet) return nullptr;
    std::dynamic_pointer_cast<ui::TextField>(sheet->contentView()->findView("problemText"))
        ->setStringValue(text);
    return sheet;
  }

  qvtest::TempHome home;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> view;
};

TEST_F(DebugRoad, CancellingRunsNothing) {
  const auto sheet = openSheet("never sent");
  button(sheet, "Cancel")->performClick();
  EXPECT_EQ(ui::attachedSheet(*window), nullptr);
  // Waits half a second, since a script started by mistake would record its arguments only after a
  // delay.
  EXPECT_FALSE(waitFor([&] { return !recorded().empty(); }, 0.5));
}

TEST_F(DebugRoad, SendingRunsTheHelperWithTheTitleAndTheTextAsOneArgumentEach) {
  // The shell characters, quotes and newline would change or split the recorded arguments if the
  // text went through a shell unquoted.
  const std::string text = "It broke; $(rm -rf ~) \"quoted\"\nsecond line";
  const auto sheet = openSheet(text);
  button(sheet, "Send")->performClick();
  ASSERT_TRUE(waitFor([&] { return recorded().size() == 3; }));
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{"-debug", "Debug information for Quorvella", text}));
  EXPECT_TRUE(ui::shownAlerts().empty());
}

TEST_F(DebugRoad, AFailingScriptIsShownOnTheWindow) {
  // Set before the click, so that the script process inherits it.
  setenv("QV_HELPER_EXIT", "3", 1);
  const auto sheet = openSheet("x");
  button(sheet, "Send")->performClick();
  ASSERT_TRUE(waitFor([&] { return !ui::shownAlerts().empty(); }));
  EXPECT_NE(ui::shownAlerts()[0]->messageText().find("status 3"), std::string::npos);
}

TEST_F(DebugRoad, WithoutAViewNothingIsShown) {
  qv::core::runDebugInfoScriptUsingView(nullptr);
  EXPECT_EQ(ui::attachedSheet(*window), nullptr);
}

}  // namespace

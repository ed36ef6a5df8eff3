// The helper-script runner, the update checks, the rename check and the requests to the plug-in
// manager's tool, with the recording stand-in helper script and the stand-in tool.

#include "plugin/core/principal/update_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "plugin/core/utilities/helper_script.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/plugin_manager_request.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the NUL bytes that helperCalls() splits on. A file that is missing gives an
// empty string, not an error, so a script that never ran reads as an empty record.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Each test gets a fresh home folder, while the log folder lasts for the whole suite because
// logging is set up once. Tests therefore look at log text through newLogs(), which cuts off what
// earlier tests wrote.
class HelperTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite, and the fixtures derived from this one inherit it, so
  // each of those suites gets a log folder of its own.
  static void SetUpTestSuite() {
    logHome = std::make_unique<qvtest::TempHome>();
    qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(
        {}, std::string("com.corvanesoftware.Quorvella"));
    qvl::flushLogs();
  }
  static void TearDownTestSuite() { logHome.reset(); }

  // The home comes first because the paths below are built from it. The log mark comes last, so
  // that nothing logged during the setup counts as the test's own output.
  void SetUp() override {
    home = std::make_unique<qvtest::TempHome>();
    // Work queued for the main loop runs only when this thread runs it; the alert tests do so with
    // runFor().
    ns::RunLoop::bindMainToCurrentThread();
    qv::core::MRPUtilities::sharedInstance().setScriptPathComponent("CVW");
    // The client's own folder is there; the tool's folder inside it is made when needed.
    fs::create_directories(home->path() / "Library" / "Mail");
    apps = home->path() / "Applications";
    fs::create_directories(apps);
    // Points the search for applications at the temporary folder, so that what is installed on the
    // machine cannot change a result.
    setenv(ui::kApplicationsFolderVariable, apps.c_str(), 1);
    setenv("QV_HELPER_RECORD", (home->path() / "helper-args.bin").c_str(), 1);
    // One test sets this to 3, and the environment belongs to the process, so it has to be cleared
    // for the tests that follow.
    unsetenv("QV_HELPER_EXIT");
    // The alerts and the workspace are shared by the whole process and would otherwise carry over
    // from the test before.
    ui::resetAlerts();
    ui::Workspace::shared().clearOpenedURLs();
    ui::Workspace::shared().unregisterApplications();
    logStart = logText().size();
  }
  // Gives work still queued on the main loop a moment to run while the home folder exists, and
  // only then removes the folder.
  void TearDown() override {
    ns::RunLoop::main().runFor(0.1);
    unsetenv(ui::kApplicationsFolderVariable);
    home.reset();
  }

  // Only names the folder. Tests that need it create it, since its absence is a case of its own.
  fs::path scripts() const {
    return home->path() / "Library" / "Application Scripts" / "com.apple.mail" / "CVW";
  }
  // Copies the script where a link would be shorter, because the runner refuses a script linked
  // from outside its folder.
  void installHelper() {
    fs::create_directories(scripts());
    fs::copy_file(std::string(QV_STANDINS_DIR) + "/helper_script.sh",
                  scripts() / "HelperScript.sh");
  }
  // The calls the helper script recorded, each its argument vector.
  std::vector<std::vector<std::string>> helperCalls() const {
    const std::string text = readFile(home->path() / "helper-args.bin");
    // Starts with one open call that collects words. The bytes "-mail", NUL, "relaunch", NUL,
    // "--end--", newline push two words; the end mark then opens a new, empty call.
    std::vector<std::vector<std::string>> calls(1);
    std::string word;
    for (const char c : text) {
      if (c == '\0') {
        calls.back().push_back(word);
        word.clear();
      } else {
        word += c;
        // The mark has no NUL after it, so the word is compared after each character and not only
        // at a separator.
        if (word == "--end--\n") {
          calls.emplace_back();
          word.clear();
        }
      }
    }
    // Drops the call still open: the empty one after the last mark, or a record the script is
    // still writing. An empty file leaves just the first empty call, so the result is no calls.
    calls.pop_back();
    return calls;
  }
  static std::string logText() {
    qvl::flushLogs();
    std::string all;
    for (const auto& file : fs::recursive_directory_iterator(logHome->path()))
      if (file.is_regular_file()) all += readFile(file.path());
    return all;
  }
  // Logs from earlier tests of the suite stay in the folder; without the cut a search could find
  // their lines.
  std::string newLogs() const { return logText().substr(logStart); }

  // Runs the helper and waits for its completion (up to 20 seconds); nothing when none came.
  std::optional<std::optional<ns::ErrorValue>> runHelper(std::vector<std::string> arguments,
                                                         double waitSeconds = 20) {
    // Shared with the completion, which may still run after the wait has given up and this
    // function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<std::optional<ns::ErrorValue>>();
    // The completion stores the error before it sets the atomic flag, so once the waiting thread
    // sees the flag, the error is there to read.
    qv::core::runHelperScriptWithArguments(std::move(arguments),
                                           [done, result](std::optional<ns::ErrorValue> error) {
                                             *result = std::move(error);
                                             *done = true;
                                           });
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(waitSeconds * 1000));
    // This sleeps without running the main loop, so it only sees completions that arrive on
    // another thread.
    while (!*done && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!*done) return std::nullopt;
    return *result;
  }

  // A bundle named `name` with the plug-in's resources.
  std::shared_ptr<ns::Bundle> bundleNamed(const std::string& name) {
    // The blank in the folder name is wanted: it gives the helper's path a space, which the
    // argument test depends on.
    const auto folder = home->path() / "bundles dir" / (name + ".mailbundle");
    fs::create_directories(folder.parent_path());
    // A full copy lets a test overwrite resources without touching the built bundle.
    fs::copy(QV_PLUGIN_BUNDLE, folder, fs::copy_options::recursive);
    auto bundle = ns::Bundle::open(folder);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(bundle.ok());
    return bundle.ok() ? *bundle : nullptr;
  }
  void installTool() {
    const auto result =
        qvtest::runProgram("/usr/bin/python3",
                           {std::string(QV_STANDINS_DIR) + "/plugin_manager.py", "--home",
                            home->path().string(), "--once", "--install-app", apps.string()},
                           "", home->path());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }
  std::vector<ns::Dictionary> actionFiles() const {
    std::vector<ns::Dictionary> files;
    std::error_code error;
    // A folder that does not exist sets the error code and throws nothing, so the loop is skipped
    // and the list is empty, just as when no action was written.
    for (fs::directory_iterator it(home->path() / "Library/Mail/TSK", error), end;
         !error && it != end; it.increment(error)) {
      EXPECT_EQ(it->path().extension(), ".tskperform") << "no half-written file is left";
      const auto read = ns::readPlistFile(it->path(), ns::PlistSource::kOwnFile);
      if (read && read->as<ns::Dictionary>()) files.push_back(*read->as<ns::Dictionary>());
    }
    return files;
  }

  static inline std::unique_ptr<qvtest::TempHome> logHome;
  std::unique_ptr<qvtest::TempHome> home;
  fs::path apps;
  std::size_t logStart = 0;
};

TEST_F(HelperTest, WithoutTheScriptsFolderTheRunnerSaysSoAndCompletesNothing) {
  // No completion is expected, so the wait always runs its full length; half a second keeps that
  // short.
  EXPECT_EQ(runHelper({"x"}, 0.5), std::nullopt);
  EXPECT_NE(newLogs().find("HelperScript was not found!!!"), std::string::npos);
}

TEST_F(HelperTest, AScriptThatCannotBeOpenedRunsNothingAndSaysNothing) {
  fs::create_directories(scripts());
  // The folder is there but the script is not. Unlike a missing folder, this leaves no log line,
  // which the last check confirms.
  EXPECT_EQ(runHelper({"x"}, 0.5), std::nullopt);
  // A script linked from outside its folder is refused the same way.
  fs::create_symlink(std::string(QV_STANDINS_DIR) + "/helper_script.sh",
                     scripts() / "HelperScript.sh");
  EXPECT_EQ(runHelper({"x"}, 0.5), std::nullopt);
  EXPECT_TRUE(helperCalls().empty());
  EXPECT_EQ(newLogs().find("HelperScript"), std::string::npos);
}

TEST_F(HelperTest, AFailingScriptIsLoggedThenCompletedWithItsError) {
  installHelper();
  setenv("QV_HELPER_EXIT", "3", 1);
  const auto result = runHelper({"-mail", "relaunch"});
  ASSERT_TRUE(result) << "the completion ran";
  // The first assertion was for the completion, this one is for the error inside it.
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->code, 3);
  EXPECT_NE(newLogs().find("Error executing script:"), std::string::npos);
  // The script ran and recorded its arguments before it failed, so the error comes from its exit
  // status and not from a failed start.
  EXPECT_EQ(helperCalls(), (std::vector<std::vector<std::string>>{{"-mail", "relaunch"}}));
}

TEST_F(HelperTest, ADescriptionStaysOneArgumentWhateverItHolds) {
  installHelper();
  // Quotes, substitutions, a pipe and a newline would be split or carried out if the arguments
  // were joined into a shell command. Passed as a vector, they arrive unchanged.
  const std::string description = "it's \"odd\"; $(touch x) `id`\nand | more";
  const auto result = runHelper({"-debug", "Debug information for Quorvella", description});
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(helperCalls(), (std::vector<std::vector<std::string>>{
                               {"-debug", "Debug information for Quorvella", description}}));
}

TEST_F(HelperTest, AMenuCheckPassesThreeArgumentsATimedOneFourAndAPathWithBlanksIsOne) {
  installHelper();
  const auto bundle = bundleNamed("Quorvella");
  // One after the other: two scripts at once would write their records into each other.
  const auto waitForCalls = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (helperCalls().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  qv::core::checkForUpdatesInBackground(bundle, false);
  waitForCalls(1);
  qv::core::checkForUpdatesInBackground(bundle, true);
  waitForCalls(2);
  const std::string helper =
      (bundle->bundlePath() / "Contents/Resources/QVLUpdateHelper.app").string();
  // Makes sure the path really holds a blank; without one the test would prove nothing about
  // splitting.
  ASSERT_NE(helper.find(' '), std::string::npos);
  auto calls = helperCalls();
  // Orders the calls by length, three arguments before four, so the comparison does not depend on
  // the order of recording.
  std::sort(calls.begin(), calls.end(),
            [](const auto& a, const auto& b) { return a.size() < b.size(); });
  EXPECT_EQ(calls,
            (std::vector<std::vector<std::string>>{{"-updater", "check", helper},
                                                   {"-updater", "check", helper, "-background"}}));
}

struct RenameCase {
  const char* label;
  const char* bundleName;
  bool scriptPresent;
  const char* action;  // the action file written, or null
  bool launched;       // osascript started with the script
};
// GoogleTest finds this by argument lookup and prints the label in place of the raw bytes of the
// struct.
void PrintTo(const RenameCase& c, std::ostream* out) {
  *out << c.label;
}

class RenameCheck : public HelperTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameCheck, RemovesPlacesOrRunsTheRenameScript) {
  // The tool has to be installed before the check, since without it no action file is written and
  // the missing-tool alert is queued instead.
  installTool();
  const auto script =
      home->path() / "Library/Application Scripts/com.apple.mail/CVW/RenamePlugin.scpt";
  if (GetParam().scriptPresent) {
    fs::create_directories(script.parent_path());
    // The content does not matter: the launcher passed in below only records the command, so
    // osascript is never started.
    std::ofstream(script) << "script";
  }
  const auto bundle = bundleNamed(GetParam().bundleName);
  std::vector<std::vector<std::string>> launched;
  qv::core::restartForRenameIfNecessary(
      bundle, "Quorvella", [&](const fs::path& program, const std::vector<std::string>& args) {
        std::vector<std::string> call{program.string()};
        call.insert(call.end(), args.begin(), args.end());
        launched.push_back(call);
        return ns::Status{};
      });
  const auto files = actionFiles();
  // Null has to be ruled out first, as the other branch builds a string from the action.
  if (GetParam().action == nullptr) {
    EXPECT_TRUE(files.empty());
  } else {
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(*ns::find(files[0], "action")->as<std::string>(), GetParam().action);
    EXPECT_EQ(*ns::find(files[0], "plugin-path")->as<std::string>(), bundle->bundlePath().string());
    const auto& values = *ns::find(files[0], "other-values")->as<ns::Dictionary>();
    // The two actions give script-path different meanings: for an install it is the source inside
    // the bundle, for a removal the script already placed in the scripts folder.
    if (std::string(GetParam().action) == "-install-script") {
      EXPECT_EQ(*ns::find(values, "script-path")->as<std::string>(),
                (bundle->bundlePath() / "Contents/Resources/RenamePlugin.scpt").string());
      // Tests the pointer before the value, so a missing key is not mistaken for false.
      EXPECT_EQ(ns::find(values, "should-run-script")->as<bool>() != nullptr &&
                    !*ns::find(values, "should-run-script")->as<bool>(),
                true);
      EXPECT_EQ(*ns::find(values, "script-folder-name")->as<std::string>(), "CVW");
    } else {
      EXPECT_EQ(*ns::find(values, "script-path")->as<std::string>(), script.string());
    }
  }
  EXPECT_EQ(launched.empty(), !GetParam().launched);
  if (GetParam().launched) {
    EXPECT_EQ(launched[0], (std::vector<std::string>{"/usr/bin/osascript", script.string()}));
  }

  // The tool acts on the file: the next start finds the script placed, or gone.
  installTool();
  EXPECT_TRUE(actionFiles().empty());
  if (GetParam().action != nullptr) {
    // After "-install-script" the script must exist, after "-remove-script" it must not. Rows
    // without an action are left out because the tool had nothing to do.
    EXPECT_EQ(fs::exists(script), std::string(GetParam().action) == "-install-script");
  }
}

// The rows cross two questions: does the bundle already have the wanted name, and is the script in
// place. With the right name a leftover script is removed. With another name a script in place is
// run, and a missing one is only requested, not launched in the same start.
INSTANTIATE_TEST_SUITE_P(
    Starts, RenameCheck,
    ::testing::Values(RenameCase{"SameNameScriptLeft", "Quorvella", true, "-remove-script", false},
                      RenameCase{"SameNameNoScript", "Quorvella", false, nullptr, false},
                      RenameCase{"EarlierNameScriptPlaced", "Marrowpane", true, nullptr, true},
                      RenameCase{"EarlierNameNoScript", "Marrowpane", false, "-install-script",
                                 false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(HelperTest, TheToolIsFoundInTheManagerInApplicationsOrByEitherIdentifier) {
  EXPECT_EQ(qv::core::locatePluginManagerTool(), std::nullopt);
  installTool();
  EXPECT_EQ(qv::core::locatePluginManagerTool(),
            apps / "Vellarin.app/Contents/Resources/Tessick.app");

  // Moves the manager out of the Applications folder, so that only its registered identifier can
  // lead to it.
  const auto elsewhere = home->path() / "Elsewhere" / "Vellarin.app";
  fs::create_directories(elsewhere.parent_path());
  fs::rename(apps / "Vellarin.app", elsewhere);
  EXPECT_EQ(qv::core::locatePluginManagerTool(), std::nullopt);
  ui::Workspace::shared().registerApplication(qv::core::kManagerIdentifier, elsewhere);
  EXPECT_EQ(qv::core::locatePluginManagerTool(), elsewhere / "Contents/Resources/Tessick.app");

  // Clears the manager's entry so that the tool's own identifier alone has to give the answer.
  // That path is returned as registered, with nothing added to it.
  ui::Workspace::shared().unregisterApplications();
  ui::Workspace::shared().registerApplication(qv::core::kToolIdentifier, "/opt/Tessick.app");
  EXPECT_EQ(qv::core::locatePluginManagerTool(), fs::path("/opt/Tessick.app"));
}

// The tick alone decides suppressedAfter and the button alone decides opened; the four rows cover
// each combination.
struct AlertCase {
  const char* label;
  const char* button;
  bool tick;
  bool suppressedAfter;
  bool opened;
};
void PrintTo(const AlertCase& c, std::ostream* out) {
  *out << c.label;
}

class MissingTool : public HelperTest, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(MissingTool, LogsAndAsksAndATickedBoxSuppressesWhicheverButton) {
  const auto bundle = bundleNamed("Quorvella");
  // No tool was installed in this test, so the lookup fails and no path comes back. The two names
  // passed here form the "[class method]" prefix of the first log line.
  EXPECT_EQ(qv::core::launchToolCommand({"MRPSidebarModule", "restartForRenameIfNecessary"}, bundle,
                                        "-install-script", ns::Dictionary{}),
            std::nullopt);
  const std::string logs = newLogs();
  EXPECT_NE(logs.find("[MRPSidebarModule restartForRenameIfNecessary] "
                      "Macro(TSKLaunchCommandForBundle): ERROR in TSKLaunchCommandForBundle() "
                      "Macro: Tessick application wasn't found anywhere"),
            std::string::npos);
  EXPECT_NE(logs.find("Macro(TSKPresentDialogForMissingPluginManager): Vellarin or the tool are "
                      "not available during update."),
            std::string::npos);
  EXPECT_TRUE(ui::shownAlerts().empty()) << "the alert comes on the main queue";
  ns::RunLoop::main().runFor(0.1);
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  const auto alert = ui::shownAlerts()[0];
  EXPECT_NE(alert->messageText().find("The Plugin \u2018Quorvella\u2019 is trying to update"),
            std::string::npos);
  EXPECT_NE(alert->messageText().find("It is required by 'Quorvella'"), std::string::npos);
  EXPECT_EQ(alert->buttons(), (std::vector<std::string>{"Download", "Cancel"}));
  EXPECT_TRUE(alert->showsSuppressionButton());
  if (GetParam().tick) alert->suppressionButton()->performClick();
  ASSERT_TRUE(alert->answer(GetParam().button));
  const auto mail = ns::UserDefaults::standard().persistentDomain("com.apple.mail");
  // A missing domain and a missing key both give null, which counts as not suppressed.
  const ns::Value* flag = mail ? ns::find(*mail, "TSKSuppressMissingVLNAlert") : nullptr;
  EXPECT_EQ(flag != nullptr && flag->boolValue(), GetParam().suppressedAfter);
  EXPECT_EQ(ui::Workspace::shared().openedURLs(),
            GetParam().opened
                ? std::vector<std::string>{"https://www.corvanesoftware.test/vellarin/download"}
                : std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home->path() / "Library/Mail/TSK")) << "nothing is written";

  // Once suppressed, a missing tool only logs.
  if (GetParam().suppressedAfter) {
    qv::core::launchToolCommand({"A", "b"}, bundle, "-remove-script", std::nullopt);
    ns::RunLoop::main().runFor(0.1);
    // The answered alert is no longer listed as shown, so an empty list means that no second one
    // appeared.
    EXPECT_TRUE(ui::shownAlerts().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MissingTool,
    ::testing::Values(AlertCase{"DownloadTicked", "Download", true, true, true},
                      AlertCase{"CancelTicked", "Cancel", true, true, false},
                      AlertCase{"DownloadOnly", "Download", false, false, true},
                      AlertCase{"CancelOnly", "Cancel", false, false, false}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace

namespace {

TEST_F(HelperTest, ADownloadPageThatIsNotHttpsIsNotOpened) {
  const auto bundle = bundleNamed("Quorvella");
  // Replaces the property list in this test's copy of the bundle. The temporary stream closes at
  // the end of the statement, so the file is complete before the alert code reads it.
  std::ofstream(bundle->bundlePath() / "Contents/Resources/MakerServices.plist", std::ios::trunc)
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PluginManagerDownloadPage</key>"
         "<string>http://www.corvanesoftware.test/vellarin/download</string></dict></plist>";
  qv::core::presentMissingPluginManagerAlert(bundle);
  ns::RunLoop::main().runFor(0.1);
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  // Download is pressed on purpose: with Cancel no page would open anyway, and the refusal of the
  // address would go untested.
  ASSERT_TRUE(ui::shownAlerts()[0]->answer("Download"));
  EXPECT_TRUE(ui::Workspace::shared().openedURLs().empty());
  EXPECT_NE(newLogs().find("not an https address"), std::string::npos);
}

}  // namespace

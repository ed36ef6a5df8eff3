// Uninstalling from the preferences page: the confirmation sheet, the removal of the bundle's
// "UninstallPaths" (home-relative entries, absent entries, links, refused entries and a removal
// that really fails), the failure sheet and the file viewer, the relaunch through the helper
// script; and the hand-over of Send Debug Information to the debug road.

#include <gmock/gmock.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/appkit/control.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/preferences/sidebar_preferences.h"
#include "plugin/core/preferences/uninstall_paths.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests uninstalling at two levels: uninstallTarget turns a single list entry into a path or an
// error, and the page tests click through the real sheets. A page test makes the bundle first,
// opens the page and answers the sheet, then judges the run by the files left in the temporary
// home, the new log lines, the attached sheet and the arguments the helper script recorded. The
// home, page and window are made anew for each test, while the log folder lasts for the whole
// suite. This constant is the user id that removals run under when the tests are started as root.
constexpr uid_t kNobody = 65534;

// A file that can't be opened gives an empty string and no error; helperCalls() relies on this
// before the script has run. Binary mode keeps the zero bytes of the record as they are.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- Which path an entry names ------------------------------------------------------------------

struct TargetRow {
  const char* label;
  const char* entry;
  const char* target;  // relative to the home folder when it does not start with "/"; null: refused
};
void PrintTo(const TargetRow& row, std::ostream* os) {
  *os << row.label;
}

class UninstallTargets : public ::testing::TestWithParam<TargetRow> {};

// The refusal must name the entry, so that the error tells which line of the list was at fault.
TEST_P(UninstallTargets, AreInTheHomeOrAbsoluteAndNeverAboveIt) {
  const TargetRow& row = GetParam();
  const fs::path home = "/home/ann";
  const auto target = qv::core::uninstallTarget(row.entry, home);
  if (row.target == nullptr) {
    EXPECT_FALSE(target) << target->string();
    // EXPECT_FALSE does not stop the test, so the error is read only when there really is one.
    if (!target) {
      EXPECT_THAT(target.error(), ::testing::HasSubstr(row.entry));
    }
    return;
  }
  ASSERT_TRUE(target) << target.error();
  const std::string expected = row.target;
  // Paths are compared element by element, and a trailing slash counts as an extra empty element.
  // "~/Library/Q/" therefore has to come back as /home/ann/Library/Q without the slash.
  EXPECT_EQ(*target, expected.starts_with("/") ? fs::path(expected) : home / expected);
}

// "~/Library/../../bob" climbs from /home/ann/Library to /home and ends at /home/bob, outside the
// home. "/home" is refused although it is absolute, because removing it would take the home along.
// "~bob" is not expanded to another user's folder.
INSTANTIATE_TEST_SUITE_P(
    Entries, UninstallTargets,
    ::testing::Values(
        TargetRow{"TildeIsTheHome", "~/Library/Mail/Bundles/Q.mailbundle",
                  "Library/Mail/Bundles/Q.mailbundle"},
        TargetRow{"ATrailingSlashIsTheFolder", "~/Library/Q/", "Library/Q"},
        TargetRow{"AbsoluteStaysAsItIs", "/opt/q/cache", "/opt/q/cache"},
        TargetRow{"TheHomeItself", "~", nullptr}, TargetRow{"TheHomeWithASlash", "~/", nullptr},
        TargetRow{"AFolderHoldingTheHome", "/home", nullptr}, TargetRow{"TheRoot", "/", nullptr},
        TargetRow{"UpAndOut", "~/Library/../../bob", nullptr},
        TargetRow{"Relative", "Library/Q", nullptr},
        TargetRow{"AnotherUsersHome", "~bob/Library", nullptr}, TargetRow{"Empty", "", nullptr}),
    [](const auto& named) { return std::string(named.param.label); });

// --- The page's road ----------------------------------------------------------------------------

class UninstallTest : public ::testing::Test {
 protected:
  // The loggers are set up once, while the suite's own temporary home is in place. logText() goes
  // on reading that folder even though SetUp makes a further home for each test.
  static void SetUpTestSuite() {
    logHome = std::make_unique<qvtest::TempHome>();
    qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(
        {}, std::string("com.corvanesoftware.Quorvella"));
    qvl::MRPLogSetup::setDebugLevel(31);
    qvl::flushLogs();
  }
  static void TearDownTestSuite() { logHome.reset(); }

  void SetUp() override {
    // Clicks, timers and the waits below all use the main run loop, which must belong to the
    // thread running the test.
    ns::RunLoop::bindMainToCurrentThread();
    home = std::make_unique<qvtest::TempHome>();
    // Others may write here, so that a removal under a dropped user id fails only where meant.
    fs::permissions(home->path(), fs::perms::all);
    qv::core::MRPUtilities::sharedInstance().setScriptPathComponent("CVW");
    const auto scripts = home->path() / "Library/Application Scripts/com.apple.mail/CVW";
    fs::create_directories(scripts);
    fs::copy_file(std::string(QV_STANDINS_DIR) + "/helper_script.sh", scripts / "HelperScript.sh");
    // The script writes its arguments to this file, and helperCalls() reads them back from there.
    setenv("QV_HELPER_RECORD", (home->path() / "helper-args.bin").c_str(), 1);
    unsetenv("QV_HELPER_EXIT");
    ui::Workspace::shared().clearSelectedFiles();
    // Taken last, so that lines logged during the setup are not counted for the test.
    logsBefore = logText().size();
  }

  void TearDown() override {
    // The page is null when a test stopped before opening it.
    if (page) {
      // A sheet still attached after a failed check is ended before its window and page go away.
      for (const auto& sheet : {page->uninstallWindow(), page->uninstallFailedWindow()})
        if (sheet && ui::sheetParent(*sheet)) ui::endSheet(*sheet, 1);
    }
    window.reset();
    page.reset();
    ns::RunLoop::main().runFor(0.2);
    std::error_code ignored;
    // Gives the owner write access again so that the temporary home can be deleted. The error is
    // ignored because only the road tests make this folder.
    fs::permissions(home->path() / "locked", fs::perms::owner_all, fs::perm_options::add, ignored);
    qv::core::setPluginBundle(nullptr);
    unsetenv("QV_HELPER_RECORD");
    home.reset();
  }

  // A plug-in bundle whose information list holds `paths` under "UninstallPaths" (none: no key).
  void makeBundle(const std::optional<ns::Array>& paths) {
    const auto folder = bundleFolder.path() / "Quorvella.mailbundle";
    fs::create_directories(folder / "Contents" / "Resources");
    ns::Dictionary info{{"CFBundleIdentifier", "com.corvanesoftware.Quorvella"},
                        {"CFBundleName", "Quorvella"}};
    // nullopt leaves the key out, whereas an empty array writes the key with an empty list; the
    // road table has a row for each.
    if (paths) info[qv::core::kUninstallPathsKey] = *paths;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the bundle is opened next.
    std::ofstream(folder / "Contents" / "Info.plist") << *ns::writePlistXml(ns::Value(info));
    auto bundle = ns::Bundle::open(folder);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    qv::core::setPluginBundle(*bundle);
  }

  // Shows the page without sending moduleWasInstalled and without a CRM client, neither of which
  // these tests need.
  void openPage() {
    page = std::dynamic_pointer_cast<qv::core::SidebarPreferences>(
        objc::make(objc::getClass(qv::core::kSidebarPreferencesClassName)));
    ASSERT_TRUE(page);
    const auto view = std::dynamic_pointer_cast<ui::View>(
        objc::send<objc::Id>(objc::Id(page), "viewForPreferenceNamed:", std::string("Quorvella")));
    ASSERT_TRUE(view);
    window = ui::Window::make({0, 0, 700, 500});
    window->setContentView(view);
    window->makeKeyAndOrderFront();
  }

  std::shared_ptr<ui::Button> pageButton(const std::string& title) {
    for (const auto& item : page->tabView()->items())
      if (auto found = find(item->view(), title)) return found;
    return nullptr;
  }
  // Searches depth first and returns the first button whose title matches exactly, or null.
  static std::shared_ptr<ui::Button> find(const std::shared_ptr<ui::View>& view,
                                          const std::string& title) {
    if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
        button && button->title() == title)
      return button;
    for (const auto& sub : view->subviews())
      if (auto found = find(sub, title)) return found;
    return nullptr;
  }
  // Clicks the button of the sheet now on the page's window.
  void answerSheet(const std::string& title) {
    // Takes whichever sheet is attached now, so the same helper answers the confirmation, the
    // failure and the debug sheet.
    const auto sheet = ui::attachedSheet(*window);
    ASSERT_TRUE(sheet);
    const auto button = find(sheet->contentView(), title);
    ASSERT_TRUE(button) << title;
    ASSERT_TRUE(button->performClick());
  }

  // Splits the record at zero bytes. "-mail", "relaunch" and then "--end--\n" give one call with
  // two arguments. No zero byte follows the marker, so the next call's first argument is stuck to
  // it and stays after the marker's 8 characters are erased. The last list is always the one still
  // open and is dropped, which gives no calls for a missing file and hides a call that is only
  // half written. Empty arguments are left out.
  std::vector<std::vector<std::string>> helperCalls() const {
    std::vector<std::vector<std::string>> calls(1);
    std::istringstream in(readWhole(home->path() / "helper-args.bin"));
    for (std::string arg; std::getline(in, arg, '\0');) {
      if (arg.starts_with("--end--\n")) {
        calls.emplace_back();
        arg.erase(0, 8);
      }
      if (!arg.empty()) calls.back().push_back(arg);
    }
    calls.pop_back();
    return calls;
  }
  // Runs the main loop until the helper script was called or `seconds` of real time passed.
  bool relaunched(double seconds) {
    // Measured on the steady clock because the script is a process of its own; the short turns of
    // the loop let the page do its part meanwhile.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (helperCalls().empty() && std::chrono::steady_clock::now() < until) {
      ns::RunLoop::main().runFor(0.01);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !helperCalls().empty();
  }
  static std::string logText() {
    // Buffered lines have to reach the files before these are read.
    qvl::flushLogs();
    std::string all;
    for (const auto& file : fs::recursive_directory_iterator(logHome->path()))
      if (file.is_regular_file()) all += readWhole(file.path());
    return all;
  }
  int uninstallErrorLines() const {
    // Skips as much text as there was at SetUp, since the suite's tests share the log folder.
    const std::string text = logText().substr(logsBefore);
    int count = 0;
    for (auto at = text.find("Uninstall Error: "); at != std::string::npos;
         at = text.find("Uninstall Error: ", at + 1))
      ++count;
    return count;
  }

  static inline std::unique_ptr<qvtest::TempHome> logHome;
  std::unique_ptr<qvtest::TempHome> home;
  qvtest::TempDir bundleFolder;
  std::shared_ptr<qv::core::SidebarPreferences> page;
  std::shared_ptr<ui::Window> window;
  std::size_t logsBefore = 0;
};

struct RoadRow {
  const char* label;
  std::optional<ns::Array> paths;
  const char* answer;                // the confirmation sheet's button
  std::vector<const char*> removed;  // of the files the fixture makes in the home folder
  int errorLines;
  bool failureSheet;
  bool relaunch;
};
void PrintTo(const RoadRow& row, std::ostream* os) {
  *os << row.label;
}

// UninstallTest already derives from ::testing::Test, so only the parameter interface is added.
class UninstallRoad : public UninstallTest, public ::testing::WithParamInterface<RoadRow> {};

// The home folder holds "a", "c", "target/kept", "link" (to "target") and "locked/b", whose
// folder nobody may change (root would: the removals run with another user's file-system id then).
TEST_P(UninstallRoad, RemovesWhatTheBundleNamesAndRelaunches) {
  const RoadRow& row = GetParam();
  const fs::path& h = home->path();
  for (const char* name : {"a", "c", "target/kept", "locked/b"}) {
    fs::create_directories((h / name).parent_path());
    std::ofstream(h / name) << name;
  }
  fs::create_directory_symlink(h / "target", h / "link");
  // Removing a file needs write permission on its folder, not on the file, so taking write away
  // from "locked" is what protects "locked/b".
  fs::permissions(h / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  const std::vector<const char*> all{"a", "c", "target/kept", "link", "locked/b"};
  makeBundle(row.paths);
  openPage();

  ASSERT_TRUE(pageButton("Uninstall"));
  ASSERT_TRUE(pageButton("Uninstall")->performClick());
  ASSERT_EQ(ui::attachedSheet(*window), page->uninstallWindow());
  // Root passes over permission bits, and "locked/b" would then be removed after all. Under the
  // other file-system id the bits count again, while the home itself is open to everyone, so "a"
  // and "c" can still go.
  const bool root = geteuid() == 0;
  if (root) setfsuid(kNobody);
  // The removal has to run inside this click and on this thread: setfsuid affects only the calling
  // thread, and the id is restored right after.
  answerSheet(row.answer);
  if (root) setfsuid(0);

  EXPECT_FALSE(page->uninstallWindow()->isVisible());
  for (const char* name : all) {
    // Compared as a std::string, because comparing two char pointers would compare addresses.
    const bool gone = std::find_if(row.removed.begin(), row.removed.end(), [&](const char* r) {
                        return std::string(r) == name;
                      }) != row.removed.end();
    // symlink_status looks at the link itself; plain exists() would follow "link" and report on
    // its target.
    EXPECT_EQ(!fs::exists(fs::symlink_status(h / name)), gone) << name;
  }
  EXPECT_EQ(uninstallErrorLines(), row.errorLines);
  EXPECT_EQ(ui::attachedSheet(*window) == page->uninstallFailedWindow(), row.failureSheet);
  if (row.relaunch) {
    ASSERT_TRUE(relaunched(20));
    EXPECT_THAT(helperCalls(), ElementsAre(ElementsAre("-mail", "relaunch")));
  } else {
    // To show that nothing happens, the full half second has to pass, while the wait above ends as
    // soon as the call is recorded.
    EXPECT_FALSE(relaunched(0.5));
  }
}

// A failure does not stop the run: with "locked/b" in the middle, "a" and "c" still go, one error
// line is logged, the failure sheet appears and the relaunch follows. An absent entry is no error.
// In the last row "~", "~/c/../a" and the number 7 make the three error lines; the second is
// refused for its ".." although it would end inside the home, so "a" stays and only "c" goes.
INSTANTIATE_TEST_SUITE_P(
    Paths, UninstallRoad,
    ::testing::Values(
        RoadRow{"CancelledRemovesNothing", ns::Array{"~/a"}, "Cancel", {}, 0, false, false},
        RoadRow{"NoListRemovesNothing", std::nullopt, "Uninstall", {}, 0, false, false},
        RoadRow{"AnEmptyListRemovesNothing", ns::Array{}, "Uninstall", {}, 0, false, false},
        RoadRow{"AbsentEntriesAreSkipped",
                ns::Array{"~/a", "~/gone"},
                "Uninstall",
                {"a"},
                0,
                false,
                true},
        RoadRow{"TheSecondOfThreeCannotBeRemoved",
                ns::Array{"~/a", "~/locked/b", "~/c"},
                "Uninstall",
                {"a", "c"},
                1,
                true,
                true},
        RoadRow{"ALinkIsRemovedNotItsTarget",
                ns::Array{"~/link"},
                "Uninstall",
                {"link"},
                0,
                false,
                true},
        RoadRow{"RefusedEntriesTouchNothing",
                ns::Array{"~", "~/c/../a", 7, "~/c"},
                "Uninstall",
                {"c"},
                3,
                true,
                true}),
    [](const auto& named) { return std::string(named.param.label); });

// "~" is refused each time, so both rounds reach the failure sheet and nothing is deleted. The
// page also has to allow a second uninstall after the first sheet is closed.
TEST_F(UninstallTest, TheFailureSheetShowsTheBundleInTheFileViewerOnlyWhenAsked) {
  makeBundle(ns::Array{"~"});
  openPage();
  for (const char* answer : {"Close", "Show Plug-in"}) {
    ASSERT_TRUE(pageButton("Uninstall")->performClick());
    answerSheet("Uninstall");
    ASSERT_EQ(ui::attachedSheet(*window), page->uninstallFailedWindow());
    answerSheet(answer);
    EXPECT_EQ(ui::attachedSheet(*window), nullptr);
    EXPECT_FALSE(page->uninstallFailedWindow()->isVisible());
  }
  // SetUp cleared the selection, so the bundle's path can only come from the answers given here.
  EXPECT_THAT(ui::Workspace::shared().selectedFiles(),
              ElementsAre(qv::core::pluginBundle()->bundlePath()));
}

TEST_F(UninstallTest, SendDebugInformationOpensTheDebugSheetOnThePage) {
  makeBundle(std::nullopt);
  openPage();
  ASSERT_TRUE(pageButton("Send Debug Information")->performClick());
  const auto sheet = ui::attachedSheet(*window);
  ASSERT_TRUE(sheet);
  // The "problemText" view identifies the attached sheet as the debug one; the bundle has no
  // uninstall list, which this road does not need.
  EXPECT_NE(sheet->contentView()->findView("problemText"), nullptr);
  answerSheet("Cancel");
  EXPECT_FALSE(relaunched(0.3)) << "cancelled, nothing runs";
}

}  // namespace

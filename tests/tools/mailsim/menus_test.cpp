// mailsim with the plug-in's menus and links, as a person uses them: the submenu and Find Person in
// the client's menus, About opened from the submenu, a link of the plug-in's own scheme opening the
// preferences, an unknown one explained, an address opened only when it is a web or mail address,
// and Uninstall removing the plug-in and relaunching the client through the helper script.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace {

namespace fs = std::filesystem;

// The calls the helper script recorded, each its argument vector.
std::vector<std::vector<std::string>> helperCalls(const fs::path& record) {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> call;
  std::string word;
  for (const char c : qvtest::readWhole(record)) {
    if (c == '\0') {
      call.push_back(word);
      word.clear();
    } else if (c == '\n' && word == "--end--") {
      calls.push_back(call);
      call.clear();
      word.clear();
    } else {
      word += c;
    }
  }
  return calls;
}

class MailsimMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::installPluginInto(home.path());
    const fs::path scripts = home.path() / "Library/Application Scripts/com.apple.mail/CVW";
    fs::create_directories(scripts);
    fs::copy_file(std::string(QV_STANDINS_DIR) + "/helper_script.sh", scripts / "HelperScript.sh");
    setenv("QV_HELPER_RECORD", record().c_str(), 1);
  }
  void TearDown() override { unsetenv("QV_HELPER_RECORD"); }

  fs::path record() const { return home.path() / "helper-args.bin"; }
  fs::path installed() const { return home.path() / "Library/Mail/Bundles/Quorvella.mailbundle"; }
  qvtest::ProgramRun mailsim(const std::string& input) {
    return qvtest::runProgram(QV_MAILSIM, {"--home", home.path().string()}, input,
                              home.path() / "scratch");
  }

  qvtest::TempHome home;
};

TEST_F(MailsimMenus, TheSubmenuOpensAboutAndTheSchemesLinksActAsTheirTableSays) {
  const auto run = mailsim("wait 3\nmenu\nmenu Quorvella \"About Quorvella\"\nwindows\nopen " +
                           std::string(QV_MAIL_SAMPLES) +
                           "\nselect 1\n"
                           "click-url quorvella://show-pane/options\nwindows\n"
                           "click-url quorvella://open-url/https://example.org/x\n"
                           "click-url quorvella://open-url/file:///etc/passwd\nopened\n"
                           "click-url quorvella://other/x\nalert\nanswer Close\nalert\nquit\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string& out = run.out;
  for (const char* line :
       {// The submenu at index 1 of the application menu, and Find Person after Jump to
        // Selection.
        "Mail\n  About Mail\n  Quorvella\n    About Quorvella\n",
        "    Jump to Selection  [j]\n    -----\n    Find Person  [i]\n",
        // About from the submenu.
        "1. \"About\" (key)\n",
        // The preferences on the options tab.
        "click-url: handled\n1. \"Quorvella\" (key) [Send emails to the CRM by default]",
        // A web address opened; a file address not.
        "opened:\n  https://example.org/x\n",
        // An unknown link is explained, and answered as not handled.
        "click-url: not handled\nNSAlert \"This Quorvella link is not one Quorvella knows.\"\n"
        "  [Close]\nanswered Close\nalerts: none\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
  }
  EXPECT_EQ(out.find("/etc/passwd\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(installed()));
}

TEST_F(MailsimMenus, UninstallRemovesThePlugInAndRelaunchesTheClient) {
  const auto run = mailsim("prefs 1\nclick Uninstall\nwindows\nclick Uninstall\nwait 1\nquit\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The confirmation is a sheet of the preferences window, with its two buttons.
  for (const char* line :
       {"[Uninstall]\n    sheet \"Uninstall\" (key)", "[Uninstall]\n    NSButton", "[Cancel]\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  EXPECT_FALSE(fs::exists(installed()));
  const std::vector<std::string> relaunch{"-mail", "relaunch"};
  bool relaunched = false;
  for (const auto& call : helperCalls(record()))
    relaunched = relaunched || call == relaunch;
  EXPECT_TRUE(relaunched) << qvtest::readWhole(record());
}

TEST_F(MailsimMenus, AnUninstallCancelledOnItsSheetRemovesNothing) {
  const auto run = mailsim("prefs 1\nclick Uninstall\nclick Cancel\nwait 1\nquit\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(fs::exists(installed()));
  for (const auto& call : helperCalls(record()))
    EXPECT_NE(call, (std::vector<std::string>{"-mail", "relaunch"}));
}

}  // namespace

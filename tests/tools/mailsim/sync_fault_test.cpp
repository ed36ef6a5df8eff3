// mailsim's sync and fault commands with the plug-in installed: the opt-in question and an
// exchange with the stand-in sync service (a second machine's records arrive; the token shows
// nowhere), and a CRM fault whose report window shows its markup as text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/plist.h"
#include "tests/support/run_program.h"
#include "tests/support/standin_sync.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace fs = std::filesystem;

namespace {

class MailsimSync : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::installPluginInto(home_.path());
    // The signed-in user's name, and the migrations of a first start already done.
    const ns::Dictionary settings{{"ApplicationUserName", "morgan@ellerybakeworks.example"},
                                  {"HaveMigratedToQuorvella", true},
                                  {"hasBeenReconditioned", true},
                                  {"hasBeenMigratedToOAuth", true}};
    std::ofstream(home_.path() / "Library/Preferences/com.corvanesoftware.Quorvella.plist")
        << *ns::writePlistXml(ns::Value(settings));
  }

  qvtest::ProgramRun run(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--home", home_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return qvtest::runProgram(QV_MAILSIM, args, input, home_.path() / "scratch");
  }

  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  qvtest::TempHome home_;
};

TEST_F(MailsimSync, OptsInExchangesAndReceivesTheSecondMachinesRecords) {
  qvtest::StandinSync sync({"--seed-machine", "3"});
  const auto result =
      run("sync host " + sync.host() +
              "\nsync\nanswer SYNC_MESSAGES_BUTTON\nsync\nsync status\nstore\nquit\n",
          {"--ca", sync.caFile(), "--real-time"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const char* line : {"the sync question is shown", "answered SYNC_MESSAGES_BUTTON",
                           "status: known\nsyncing: yes\ntoken: held\n",
                           "list timer: every 900 s, tolerance 15 s", "QVLMessageInfo: 3 rows"})
    EXPECT_TRUE(has(result.out, line)) << line << " in:\n" << result.out << result.err;
  // The tokens the service handed out show in no output, log or setting.
  std::string everything = result.out + result.err;
  for (const auto& file : fs::recursive_directory_iterator(home_.path() / "Library"))
    if (file.is_regular_file() && file.path().string().find("Keychains") == std::string::npos)
      everything += qvtest::readWhole(file.path());
  std::size_t tokens = 0;
  for (const auto& entry : sync.requests()) {
    const std::string path = *ns::find(*entry.as<ns::Dictionary>(), "path")->as<std::string>();
    if (!path.starts_with("/message-list/")) continue;
    ++tokens;
    EXPECT_FALSE(has(everything, path.substr(std::string("/message-list/").size())));
  }
  EXPECT_GE(tokens, 1u);
}

TEST_F(MailsimSync, AFaultReportShowsItsMarkupAsText) {
  const auto result = run("fault report\nanswer \"Send Report\"\nfault window\nquit\n",
                          {"--accounts", QV_ACCOUNTS_FILE});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const char* line :
       {"fault posted", "To: support@corvanesoftware.test", "Subject: Error occurred in Quorvella",
        "ContactService.load(<script>alert(1)</script>, \"%@ %n\")",
        "</pre><img src=x onerror=alert(1)> fault 5: no such contact", "DEBUG INFO(null)"})
    EXPECT_TRUE(has(result.out, line)) << line << " in:\n" << result.out << result.err;
}

}  // namespace

// mailsim's compose road with the plug-in installed: the CRM row in the compose window, sending,
// the mailboxes afterwards and the recording requests the plug-in posted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace fs = std::filesystem;

namespace {

// Feeds mailsim a script of commands on standard input, then searches the captured output and
// error text for expected lines. The fixture gives each test a new temporary home and installs the
// plug-in there before the test body runs, so settings saved by one test cannot reach the next. A
// test that needs a later compose window to see what an earlier one saved opens both within the
// same run. Where a text must be absent, the send it concerns is checked as well, so a message
// that was not sent cannot pass.
class MailsimCompose : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::installPluginInto(home_.path()); }

  // Options such as the account file come from the test, so a test that passes none runs without
  // an account.
  qvtest::ProgramRun run(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--home", home_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return qvtest::runProgram(QV_MAILSIM, args, input, home_.path() / "scratch");
  }

  qvtest::TempHome home_;
};

TEST_F(MailsimCompose, ATickedMessageIsAskedToBeRecordedAndAnUntickedOneIsNot) {
  // The script touches the checkbox for the second message alone; the first relies on the row
  // starting ticked.
  const auto result =
      run("compose bea@example.org subject=Quote\nsend\n"
          "compose bea@example.org subject=Later\ncheckbox off\nsend\nmailboxes\nquit\n",
          {"--accounts", QV_ACCOUNTS_FILE});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const char* line :
       {"  row ComposeHeaderRowView: checkbox [Add to Infusionsoft] on\n",
        "  row ComposeHeaderRowView: checkbox [Add to Infusionsoft] off\n",
        "sent \"Quote\" from Ann Kay <ann@example.com>\n",
        "recording asked for \"Quote\" (the copy in Outbox)\n", "sent \"Later\" from Ann Kay",
        "  Outbox: 2 messages\n", "  Sent Messages: 2 messages\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "in:\n" << result.out;
  }
  EXPECT_EQ(result.out.find("recording asked for \"Later\""), std::string::npos) << result.out;
}

TEST_F(MailsimCompose, On109TheHeaderRowHiddenAndSavedStaysHiddenAndOffInTheNextWindow) {
  // The three hides differ: the first comes before customize and must be refused, the second is
  // undone by cancel, the third is kept by save.
  const auto result =
      run("compose bea@example.org subject=First\nheader-row hide\ncustomize\nheader-row hide\n"
          "customize cancel\ncustomize\nheader-row hide\ncustomize save\n"
          "compose bea@example.org subject=Second\nsend\nquit\n",
          {"--accounts", QV_ACCOUNTS_FILE, "--release", "10.9"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string shown =
      "  optional row OptionalView: checkbox [Add to Infusionsoft] on, shown\n";
  const std::string hiddenWhileCustomizing =
      "  optional row OptionalView: checkbox [Add to Infusionsoft] on, hidden (customizing)\n";
  // Searching for the shown row from this position on keeps an earlier shown line from standing in
  // for the one after cancel.
  const auto cancelled = result.out.find(hiddenWhileCustomizing);
  ASSERT_NE(cancelled, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(shown, cancelled), std::string::npos) << "cancel shows it again";
  EXPECT_NE(result.err.find("header-row: customize the header first"), std::string::npos)
      << result.err;
  EXPECT_NE(
      result.out.find("  optional row OptionalView: checkbox [Add to Infusionsoft] off, hidden\n"),
      std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("sent \"Second\""), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("recording asked for \"Second\""), std::string::npos) << result.out;
}

TEST_F(MailsimCompose, WithoutAnAccountComposeIsAOneLineError) {
  // Failed commands do not change the exit status, and the script runs on to quit.
  const auto result = run("compose bea@example.org\nsend\ncheckbox on\nquit\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find("compose: no mail account"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("send: no compose window is open"), std::string::npos);
  EXPECT_NE(result.err.find("checkbox: no compose window is open"), std::string::npos);
}

}  // namespace

// mailsim's record button with the plug-in installed: show lists it with the shown message, and
// record presses it. No CRM client is signed in, so on releases with the button container the
// button is disabled; the 10.9 segment asks all the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace {

class MailsimRecord : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::installPluginInto(home_.path()); }

  qvtest::ProgramRun run(const std::string& release) {
    const std::string input = std::string("open ") + QV_MAIL_SAMPLES +
                              "\nrecord\nselect 3\nshow\nrecord\nselect none\nrecord\nquit\n";
    return qvtest::runProgram(QV_MAILSIM, {"--home", home_.path().string(), "--release", release},
                              input, home_.path() / "scratch");
  }

  qvtest::TempHome home_;
};

TEST_F(MailsimRecord, TheSegmentOn109AsksToRecordTheShownMessageInItsWindow) {
  const auto result = run("10.9");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("  record segment: RolloverSendMavericks, enabled\n"),
            std::string::npos)
      << result.out;
  const std::string asked =
      "recording asked for \"Spring flour prices and new packaging\" (window \"samples\")\n";
  const auto first = result.out.find(asked);
  EXPECT_NE(first, std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(asked, first + 1), std::string::npos) << "asked once";
  EXPECT_NE(result.out.find("no recording asked for\n"), std::string::npos)
      << "nothing is asked without a shown message:\n"
      << result.out;
}

TEST_F(MailsimRecord, TheButtonIsDisabledWhileTheClientTakesNoRequests) {
  const auto result = run("10.13");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("  record button: RolloverSendTemplate, disabled\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("the record button is disabled\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("recording asked for"), std::string::npos) << result.out;
}

}  // namespace

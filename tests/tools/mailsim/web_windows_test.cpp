// mailsim meeting the plug-in's web windows as a person does, with the stand-in feed service as
// the maker's hosts: on the first start the announcement and then the welcome open; the welcome's
// form is typed into and sent, which shows the remote sign-up page without script; OK closes
// the announcement. The next start opens neither.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/standin_crm.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace {

namespace fs = std::filesystem;

// The start-up's nine seconds, one by one: one wait holds up for at most two seconds of real work.
constexpr const char* kStartUp =
    "wait 1\nwait 1\nwait 1\nwait 1\nwait 1\nwait 1\nwait 1\nwait 1\nwait 1\n";

TEST(MailsimWebWindows, TheWelcomeAndADueAnnouncementOpenOnceEach) {
  qvtest::StandinCrm feeds({}, "feeds.py");
  feeds.control(R"({"routes": {"/messages/qvl": "messages-demo.json"}})");
  const std::string host = feeds.baseUrl().substr(std::string("https://").size());
  qvtest::TempHome home;
  qvtest::installPluginInto(home.path());
  std::ofstream(home.preferences() / "com.corvanesoftware.Quorvella.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>HaveMigratedToQuorvella</key><true/><key>hasBeenReconditioned</key><true/>"
         "<key>hasBeenMigratedToOAuth</key><true/>"
         "<key>MakerAnnouncementHost</key><string>"
      << host << "</string><key>MakerWebHost</key><string>" << host << "</string></dict></plist>";
  const std::vector<std::string> args{"--home",       home.path().string(), "--ca",
                                      feeds.caFile(), "--accounts",         QV_ACCOUNTS_FILE};

  const auto first =
      qvtest::runProgram(QV_MAILSIM, args,
                         std::string(kStartUp) +
                             "windows\npage\ntype "
                             "mailing_list_first Ada\ntype mailing_list_last Lovelace\n"
                             "click mailing_list_signup\npage\nclick OK\nwindows\nquit\n",
                         home.path() / "scratch");
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  const std::string& out = first.out;
  const std::string announcement = "\"News from Quorvella\" page " + feeds.baseUrl() +
                                   "/announcements/welcome-back.html [Read more] [OK]";
  const auto listed = out.find("1. \"Welcome to Quorvella\" (key) page file://");
  ASSERT_NE(listed, std::string::npos) << out << first.err;
  EXPECT_NE(out.find("2. " + announcement, listed), std::string::npos) << out;
  const auto welcomePage = out.find("(its own script runs)", listed);
  ASSERT_NE(welcomePage, std::string::npos) << out;
  EXPECT_NE(out.find("elements:", welcomePage), std::string::npos) << out;
  EXPECT_NE(out.find("typed into mailing_list_last"), std::string::npos) << out;

  // The sign-up page: remote, shown without script, its probe untouched.
  const auto signup = out.find("page " + feeds.baseUrl() + "/join-list/quorvella/Ada/Lovelace/");
  ASSERT_NE(signup, std::string::npos) << out << first.err;
  EXPECT_NE(out.find("(no script)", signup), std::string::npos) << out;
  EXPECT_NE(out.find("no script ran", signup), std::string::npos) << out;

  // OK closed the announcement; the welcome stays.
  const auto afterOK = out.rfind("1. \"Thanks for signing up\"");
  ASSERT_NE(afterOK, std::string::npos) << out;
  EXPECT_EQ(out.find(announcement, afterOK), std::string::npos) << out;

  // The next start: neither window, and no second announcement fetched either.
  const auto second = qvtest::runProgram(
      QV_MAILSIM, args, std::string(kStartUp) + "windows\nquit\n", home.path() / "scratch");
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_NE(second.out.find("1. \"Quorvella\""), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("Welcome to Quorvella"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("News from Quorvella"), std::string::npos) << second.out;
}

}  // namespace

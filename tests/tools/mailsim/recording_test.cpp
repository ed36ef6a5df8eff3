// mailsim recording sent messages against the stand-in CRM, as a person does: signed in, a message
// to a contact sent with the CRM checkbox ticked and a file attached is attached to the contact and
// recorded; one to an unknown person offers to add them, and "not now" records nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/collections.h"
#include "tests/support/run_program.h"
#include "tests/support/standin_crm.h"
#include "tests/support/standin_sync.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace {

namespace fs = std::filesystem;

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(MailsimRecording, ASentMessageIsRecordedOnceTheCrmTookIt) {
  qvtest::StandinCrm crm;
  qvtest::TempHome home;
  const fs::path bundle = home.path() / "Library/Mail/Bundles/Quorvella.mailbundle";
  fs::create_directories(bundle.parent_path());
  fs::copy(QV_PLUGIN_BUNDLE, bundle, fs::copy_options::recursive);
  const std::string host = crm.baseUrl().substr(std::string("https://").size());
  std::ofstream(bundle / "Contents/Resources/CRMService.plist", std::ios::trunc)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>OAuthClientID</key><string>stand-in-client-id</string>"
         "<key>OAuthClientSecret</key><string>stand-in-secret</string>"
         "<key>SignInHost</key><string>"
      << host << "</string><key>APIHost</key><string>" << host
      << "</string><key>AccountDomain</key><string>crm.test</string>"
         "<key>RedirectURL</key><string>x-quorvella://oauth.quorvella.test/cb</string>"
         "</dict></plist>\n";
  fs::create_directories(home.preferences());
  std::ofstream(home.preferences() / "com.apple.mail.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>EnableBundles</key><true/></dict></plist>\n";
  // Loopback's reachability is watched, and the start-up's migrations count as done.
  std::ofstream(home.preferences() / "com.corvanesoftware.Quorvella.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>ReachabilityHostName</key><string>127.0.0.1</string>"
         "<key>HaveMigratedToQuorvella</key><true/><key>hasBeenReconditioned</key><true/>"
         "<key>hasBeenMigratedToOAuth</key><true/></dict></plist>\n";
  fs::create_directories(home.path() / "scratch");
  qvtest::StandinSync sync;
  const fs::path cas = qvtest::pointSyncHostAt(bundle, sync.host(), crm.caFile(), sync.caFile(),
                                               home.path() / "scratch");
  const fs::path file = home.path() / "scratch" / "quote.pdf";
  std::ofstream(file, std::ios::binary) << "%PDF-1.4 quote";

  const std::string script =
      "help\nsignin ada@acme.test \"correct horse\"\nopen " + std::string(QV_MAIL_SAMPLES) +
      "\nwait 6\naccount ada@acme.test\n"
      "compose sam@smith.test subject=Quote\nattach " +
      file.string() +
      "\ncheckbox on\nsend\nnotifications\nanswer SKIP_SYNC_MESSAGES_FOR_NOW\n"
      "compose nobody@nowhere.test subject=Hello\ncheckbox on\nsend\n"
      "notifications\nanswer NOT_NOW_BUTTON\n"
      "compose ada@acme.test sam@smith.test subject=Note\ncheckbox on\nsend\nnotifications\n"
      "recipient 2\nnotifications\nstore\nquit\n";
  const auto result =
      qvtest::runProgram(QV_MAILSIM, {"--home", home.path().string(), "--ca", cas.string()}, script,
                         home.path() / "scratch");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string& out = result.out;
  for (const char* usage : {"attach FILE", "notifications", "recipient N|cancel"})
    EXPECT_NE(out.find(usage), std::string::npos) << "help lists " << usage;
  EXPECT_NE(out.find("attachment quote.pdf (14 bytes)"), std::string::npos) << out;
  // The first recorded message asks whether to sync between the user's machines; after "not for
  // now" the question does not come again.
  EXPECT_EQ(countOf(out, "NSAlert \"SHOULD_SYNC_MESSAGES_TEXT\""), 1u) << out;
  EXPECT_NE(out.find("notification: Added email to Infusionsoft 'Quote'"), std::string::npos)
      << out << result.err;
  EXPECT_NE(out.find("CUST_NOT_IN_IS_ADD?"), std::string::npos) << out;
  EXPECT_NE(out.find("nobody@nowhere.test"), std::string::npos) << out;
  // A note to the user's own address and a contact: the chooser on the front viewer picks.
  EXPECT_NE(out.find("recipient chooser:\n  1. ada@acme.test\n  2. sam@smith.test\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("notification: Added email to Infusionsoft 'Note'"), std::string::npos) << out;
  EXPECT_EQ(countOf(out, "notification: "), 2u) << "nothing announced for the unknown person";
  EXPECT_NE(out.find("QVLMessageInfo: 2 rows\n"), std::string::npos) << out;

  std::size_t attaches = 0;
  std::size_t uploads = 0;
  for (const auto& entry : crm.requests()) {
    const auto& fields = *entry.as<ns::Dictionary>();
    const ns::Value* call = ns::find(fields, "xmlrpc");
    if (call == nullptr || call->as<ns::Dictionary>() == nullptr) continue;
    const ns::Value* method = ns::find(*call->as<ns::Dictionary>(), "method");
    if (method == nullptr || method->as<std::string>() == nullptr) continue;
    attaches += *method->as<std::string>() == "APIEmailService.attachEmail";
    uploads += *method->as<std::string>() == "FileService.uploadFile";
  }
  EXPECT_EQ(attaches, 2u);
  EXPECT_EQ(uploads, 1u);
  // "Not for now" told the sync service (the stand-in on loopback) that the user does not sync.
  std::vector<std::string> puts;
  for (const auto& entry : sync.requests()) {
    const auto& fields = *entry.as<ns::Dictionary>();
    if (*ns::find(fields, "method")->as<std::string>() == "PUT")
      puts.push_back(*ns::find(fields, "path")->as<std::string>());
  }
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_TRUE(puts.front().ends_with("/off")) << puts.front();
}

}  // namespace

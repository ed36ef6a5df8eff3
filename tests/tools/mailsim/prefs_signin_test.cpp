// mailsim signing in through the preferences page's sheet against the stand-in CRM, as a person
// does: the typed name is stored, the password nowhere, the user's sync status is read from the
// stand-in sync service; disconnecting removes the account.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/standin_crm.h"
#include "tests/support/standin_sync.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace {

namespace fs = std::filesystem;

// Joins the bytes of every regular file the walk reaches under the folder, so one search covers
// them all. A folder that cannot be opened gives an empty string, and an error midway ends the
// walk with what was read so far.
std::string readAll(const fs::path& folder) {
  std::string all;
  std::error_code error;
  // The error_code forms keep the walk from throwing; the loop tests the code before it touches
  // the iterator.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(MailsimPreferences, SignsInThroughTheSheetAndDisconnects) {
  qvtest::StandinCrm crm;
  crm.control(R"({"consent": true})");
  qvtest::TempHome home;
  const fs::path bundle = home.path() / "Library/Mail/Bundles/Quorvella.mailbundle";
  fs::create_directories(bundle.parent_path());
  fs::copy(QV_PLUGIN_BUNDLE, bundle, fs::copy_options::recursive);
  const std::string host = crm.baseUrl().substr(std::string("https://").size());
  // Only the copy in the temporary home is rewritten, so the built bundle keeps its own hosts. The
  // unnamed stream closes at the end of the statement, which puts the whole plist on disk before
  // mailsim starts.
  std::ofstream(bundle / "Contents/Resources/CRMService.plist", std::ios::trunc)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>OAuthClientID</key><string>stand-in-client-id</string>"
         "<key>OAuthClientSecret</key><string>stand-in-secret</string>"
         "<key>SignInHost</key><string>"
      << host
      << "</string>"
         "<key>APIHost</key><string>"
      << host
      << "</string>"
         "<key>AccountDomain</key><string>crm.test</string>"
         "<key>RedirectURL</key><string>x-quorvella://oauth.quorvella.test/cb</string>"
         "</dict></plist>\n";
  fs::create_directories(home.preferences());
  std::ofstream(home.preferences() / "com.apple.mail.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>EnableBundles</key><true/></dict></plist>\n";
  fs::create_directories(home.path() / "scratch");
  qvtest::StandinSync sync;
  // Needs the bundle already copied, since it edits a plist inside it, and the scratch folder
  // already made, since the joined CA file is written there.
  const fs::path cas = qvtest::pointSyncHostAt(bundle, sync.host(), crm.caFile(), sync.caFile(),
                                               home.path() / "scratch");

  // The name is typed in mixed case to show that it is stored in lower case. Settings are printed
  // after sign-in, after the checkbox and after disconnecting, and the searches below follow that
  // order.
  const std::string script =
      "prefs 0\nclick Disconnect\nclick Connect\ntype username Ada@ACME.test\n"
      "type password \"correct horse\"\nsubmit Allow\nsettings\nprefs 2\n"
      "check \"Use the help-desk lookup rule\" on\nsettings\nprefs 0\nclick Disconnect\n"
      "settings\nalert\nwait 5\nquit\n";
  const auto result =
      qvtest::runProgram(QV_MAILSIM, {"--home", home.path().string(), "--ca", cas.string()}, script,
                         home.path() / "scratch");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string& out = result.out;
  const auto signedIn = out.find("connected: yes\nuser: ada@acme.test\n");
  ASSERT_NE(signedIn, std::string::npos) << out << result.err;
  const auto stored = out.find("ApplicationUserName = ada@acme.test", signedIn);
  EXPECT_NE(stored, std::string::npos) << out;
  EXPECT_NE(out.find("Use the help-desk lookup rule: on"), std::string::npos) << out;
  EXPECT_NE(out.find("UseZenDeskLookupRule = 1", stored), std::string::npos) << out;
  // Searched from the stored name onwards, because an earlier "connected: no" would not show that
  // the account was removed.
  const auto disconnected = out.find("connected: no", stored);
  ASSERT_NE(disconnected, std::string::npos) << out;
  EXPECT_EQ(out.find("ApplicationUserName", disconnected), std::string::npos) << out;
  EXPECT_NE(out.find("alerts: none"), std::string::npos);

  // The password reached the stand-in and nothing of mailsim's or the plug-in's.
  const std::string kept = out + result.err + readAll(home.path() / "Library");
  // The space in the password can be written plainly, as a plus or as %20, so each spelling is
  // looked for.
  for (const std::string secret : {"correct horse", "correct+horse", "correct%20horse"})
    EXPECT_EQ(kept.find(secret), std::string::npos) << secret;
  // Without this the absence checked above would prove little: a password that was never sent
  // would also leave no trace.
  bool posted = false;
  for (const auto& entry : crm.requests()) {
    const auto& fields = *entry.as<ns::Dictionary>();
    posted = posted || ns::find(fields, "body")->as<std::string>()->find("correct+horse") !=
                           std::string::npos;
  }
  EXPECT_TRUE(posted) << "the password was typed and posted";

  // Signed in, the user's sync status was read from the sync service (the stand-in on loopback):
  // once the CRM client held the user row, and by the page showing the account.
  const std::string digest = "8f7dd2a7c0dcd111b114df9ba022e869af86b1c5";  // SHA-1 of ada@acme.test
  // The digest is of the lower-case address, so a read made under the name as typed would not
  // count. Each comparison adds 0 or 1.
  std::size_t reads = 0;
  for (const auto& entry : sync.requests()) {
    const auto& fields = *entry.as<ns::Dictionary>();
    reads += *ns::find(fields, "method")->as<std::string>() == "GET" &&
             *ns::find(fields, "path")->as<std::string>() == "/user/" + digest + "/" + digest;
  }
  // A lower bound, because more than one step may read the status.
  EXPECT_GE(reads, 1u);
}

}  // namespace

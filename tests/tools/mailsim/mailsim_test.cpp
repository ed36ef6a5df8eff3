// mailsim as a person or a script uses it: a home with the sample bundle installed, commands on
// standard input, answers on standard output, problems on standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"
#include "tests/tools/mailsim/plugin_home.h"

namespace {

namespace fs = std::filesystem;

// Checks mailsim from the outside: a test passes a script of commands as standard input, gets back
// the exit status and both output streams, and searches them for expected lines. Three fixtures
// differ in what the temporary home holds: a small sample bundle with plug-ins enabled, the
// plug-in itself, or nothing at all for the viewer commands. The home is new for each test, but
// runs within one test share it. Message numbers in the scripts refer to rows of the opened
// folder, so changing the sample folders changes what these tests select.
class Mailsim : public ::testing::Test {
 protected:
  // Lays out the home before mailsim starts: the bundle under Library/Mail/Bundles, the mail
  // preferences with EnableBundles set to true, and a scratch folder.
  void SetUp() override {
    const fs::path bundles = home_.path() / "Library" / "Mail" / "Bundles";
    fs::create_directories(bundles);
    fs::copy(QV_SAMPLE_BUNDLE, bundles / "Sample.mailbundle", fs::copy_options::recursive);
    // An output file stream does not create missing folders, so this must come before the
    // preferences are written.
    fs::create_directories(home_.path() / "Library" / "Preferences");
    std::ofstream(home_.path() / "Library" / "Preferences" / "com.apple.mail.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>EnableBundles</key><true/></dict></plist>\n";
    scratch_ = home_.path() / "scratch";
    fs::create_directories(scratch_);
  }

  // Extra options follow --home on the command line, which lets a test choose the release.
  qvtest::ProgramRun run(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--home", home_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return qvtest::runProgram(QV_MAILSIM, args, input, scratch_);
  }

  qvtest::TempHome home_;
  fs::path scratch_;
};

TEST_F(Mailsim, ListsTheLoadedBundleAndItsPrincipalClass) {
  // Covers a release with two parts and one with three; the second run starts on the home the
  // first one left.
  for (const char* release : {"10.13", "10.12.6"}) {
    const auto result = run("bundles\nquit\n", {"--release", release});
    EXPECT_EQ(result.exitStatus, 0) << release << result.err;
    EXPECT_NE(result.out.find("Sample.mailbundle (com.quorvella.tests.sample 1.2) principal class: "
                              "SamplePrincipal"),
              std::string::npos)
        << release << ": " << result.out;
  }
}

TEST_F(Mailsim, UnknownCommandsAndBadArgumentsAreOneLineErrors) {
  // bundles stands last so that its answer proves the earlier mistakes did not end the session.
  const auto result = run("frobnicate\nwait soon\nwait 2.5\nbundles\n");  // ends at end of input
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find("unknown command: frobnicate"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("wait: expected a number of seconds"), std::string::npos);
  EXPECT_NE(result.out.find("principal class: SamplePrincipal"), std::string::npos);
}

TEST_F(Mailsim, HelpListsEveryCommand) {
  const auto result = run("help\n");
  for (const char* command :
       {"bundles", "wait SECONDS", "help", "quit", "crm", "store [recorded N]", "record",
        "customize [save|cancel]", "header-row show|hide"}) {
    EXPECT_NE(result.out.find(command), std::string::npos) << command;
  }
}

TEST_F(Mailsim, CrmSaysInOneLineThatNoPlugInIsLoaded) {
  const auto result = run("crm\nquit\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // Compares the whole output, so even one additional line fails. The sample bundle is installed
  // here, but its principal class is SamplePrincipal, and crm looks for an MRPSidebarModule
  // instance.
  EXPECT_EQ(result.out, "crm: no plug-in is loaded (no MRPSidebarModule instance)\n");
}

TEST_F(Mailsim, RefusesABadRelease) {
  const auto result = run("quit\n", {"--release", "11"});
  // A bad option ends the program with status 2, whereas a bad command is reported and leaves the
  // status at 0.
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("10.N"), std::string::npos);
}

}  // namespace

namespace {

// The plug-in itself, installed as the demo installs it.
class MailsimWithPlugin : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::installPluginInto(home_.path()); }

  // Passes no account file; a test that needs an own address gives it with the account command in
  // its script.
  qvtest::ProgramRun run(const std::string& input) {
    return qvtest::runProgram(QV_MAILSIM, {"--home", home_.path().string()}, input,
                              home_.path() / "scratch");
  }

  qvtest::TempHome home_;
};

TEST_F(MailsimWithPlugin, LoadsThePluginAndRunsItsStartUpOnTheClock) {
  const auto result = run("bundles\nwait 6\nquit\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("Quorvella.mailbundle (com.corvanesoftware.Quorvella"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("principal class: MRPSidebarModule"), std::string::npos);
  // The timed steps ran within the six seconds on the clock: the welcome step is the last one,
  // and it showed the welcome and stored that it did.
  EXPECT_EQ(result.err.find("skips the welcome window"), std::string::npos) << result.err;
  // Joins the text of the preference files, so the check does not depend on which of them holds
  // the key.
  std::string settings;
  for (const auto& entry : fs::directory_iterator(home_.path() / "Library" / "Preferences"))
    settings += qvtest::readWhole(entry.path());
  EXPECT_NE(settings.find("<key>Version2WelcomeScreenShown</key>"), std::string::npos) << settings;

  std::string log;
  for (const auto& entry : fs::directory_iterator(home_.path() / "Library" / "Logs" / "mailsim")) {
    // Log files are joined in the same way, whatever their names; an iterator over a missing
    // folder throws, which also fails the test.
    log += qvtest::readWhole(entry.path());
  }
  // The line break and the two tabs are part of the expected text: the message starts on the line
  // after the log prefix.
  EXPECT_NE(log.find("(QVLSystemLogging) | \n\t\tLoaded Mail Version"), std::string::npos) << log;
}

// Without an account the CRM client is not ready and nobody is signed in; the cache is empty, and
// the client's start-up reported the missing account with a notification.
TEST_F(MailsimWithPlugin, CrmShowsTheClientNotReadyWithoutAnAccount) {
  // The wait comes before crm so that the timed start-up steps, and the notice about the missing
  // account, have happened by the time the report is printed.
  const auto result = run("wait 6\ncrm\nquit\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // The network line and the notification count are cut off before their values, so the test
  // passes with or without a connection and however many notices were seen.
  for (const char* line :
       {"CRM client (MRPInfusionsoftController):\n", "  allowedToFulfillRequests: no\n",
        "  hasNetworkConnection: ", "  apiKey: none\n", "  canFulfillRequests: no\n",
        "  username: none\n", "user: none\n", "cache rows:\n", "  Contact: 0\n",
        "notifications: ", "  MRPLoadBasicFailureNotification\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "in:\n" << result.out;
  }
}

// The person of each message follows the lookup rules: a newsletter's Reply-To, the first
// recipient of a message the user sent, and otherwise the sender.
TEST_F(MailsimWithPlugin, PersonShowsTheAddressTheLookupRulesChose) {
  // The account command comes first because it makes message 2 count as sent by the user. Messages
  // 3, 2 and 1 are the newsletter, the sent reply and the received request; the last person
  // command runs with nothing selected and must report an error.
  const auto result =
      run("account morgan@ellerybakeworks.example\nopen " + std::string(QV_MAIL_SAMPLES) +
          "\nselect 3\nperson\nselect 2\nperson\nselect 1\nperson\n"
          "select none\nperson\nquit\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("own addresses: morgan@ellerybakeworks.example\n"), std::string::npos)
      << result.out;
  // One string over several lines pins the fields to this message and to their order, which
  // separate searches would not.
  const auto newsletter = result.out.find(
      "Person of \"Spring flour prices and new packaging\":\n"
      "  chosen address: Orders Desk "
      "<orders@northwindsupply.example>\n"
      "  address: orders@northwindsupply.example\n"
      "  display name: Orders Desk\n  known: no\n");
  const auto sent = result.out.find(
      "Person of \"Re: Quote request: pastries for 120 guests on April 12\":\n"
      "  chosen address: Priya Raman <Priya.Raman@LakesideEvents.example>\n");
  // The opening quote directly before "Quote" keeps this search from matching the "Re: Quote
  // request" block. Both blocks name the same person, once as the recipient and once as the
  // sender.
  const auto received = result.out.find(
      "Person of \"Quote request: pastries for 120 guests on April 12\":\n"
      "  chosen address: Priya Raman <Priya.Raman@LakesideEvents.example>\n");
  EXPECT_NE(newsletter, std::string::npos) << result.out;
  EXPECT_NE(sent, std::string::npos) << result.out;
  EXPECT_NE(received, std::string::npos) << result.out;
  EXPECT_NE(result.err.find("person: no message is shown"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("refused"), std::string::npos) << result.err;
}

// A bare address takes the name the system's recent contacts know it by.
TEST_F(MailsimWithPlugin, ABareSenderIsNamedFromTheRecentContacts) {
  // Lies inside the temporary home, so the message written here is removed with it.
  const fs::path folder = home_.path() / "scratch" / "bare";
  fs::create_directories(folder);
  // The From line has an address and no name, which is the case under test. The empty line after
  // Subject ends the headers.
  std::ofstream(folder / "1.eml") << "From: kai@bare.example\r\nTo: morgan@ellerybakeworks.example"
                                     "\r\nSubject: Rolls\r\n\r\nTwelve, please.\r\n";
  const auto result = run("recent KAI@bare.example \"Kai Brand\"\nrecent x\nopen " +
                          folder.string() + "\nselect 1\nperson\nquit\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("recent contact: Kai Brand <KAI@bare.example>\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("recent: expected an address and a display name"), std::string::npos)
      << result.err;
  // The address keeps the spelling of the message; just the display name comes from the contact.
  EXPECT_NE(result.out.find("  address: kai@bare.example\n  display name: Kai Brand\n"),
            std::string::npos)
      << result.out;
}

TEST_F(MailsimWithPlugin, WithoutAnAccountTheSentMessageIsTheSendersPerson) {
  // Message 2 is the one that counts as sent when the account is given. Here no own address
  // matches its sender, so the sent-message rule does not apply and its Reply-To address is
  // chosen. The account command without an argument prints the own addresses.
  const auto result =
      run("open " + std::string(QV_MAIL_SAMPLES) + "\nselect 2\nperson\naccount\nquit\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("  chosen address: Ellery Bakeworks Orders "
                            "<orders@ellerybakeworks.example>\n"),
            std::string::npos)
      << "the Reply-To rule, as for anyone's message:\n"
      << result.out;
  EXPECT_NE(result.out.find("own addresses: none\n"), std::string::npos) << result.out;
}

// The start-up opened the store in the plug-in's mail folder; nothing is recorded yet.
TEST_F(MailsimWithPlugin, StoreShowsTheOpenedStoreAndWhetherAMessageIsRecorded) {
  // The wait gives the start-up time to open the store before it is asked about. The samples hold
  // 8 messages, so recorded 2 gets an answer and recorded 99 an error.
  const auto result = run(std::string("wait 1\nstore\nopen ") + QV_MAIL_SAMPLES +
                          "\nstore recorded 2\nstore recorded 99\nquit\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const auto file =
      home_.path() / "Library" / "Mail" / "CVW" / "Quorvella" / "ISLocalDatabase.sqlite";
  // The last entry stops at the bracket, leaving out the text inside it; the end of that line is
  // checked separately below.
  for (const std::string& line :
       {"store: " + file.string() + "\n", std::string("  model: ISLocalModel version 2\n"),
        std::string("  journal mode: wal\n"), std::string("  synchronous: FULL\n"),
        std::string("  QVLMessageInfo: 0 rows\n"), std::string("message 2 (")}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "in:\n" << result.out;
  }
  EXPECT_NE(result.out.find("): not recorded\n"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("store: the list has 8 messages\n"), std::string::npos) << result.err;
}

}  // namespace

namespace {

// The viewer commands on the sample messages, without plug-ins.
class MailsimViewer : public ::testing::Test {
 protected:
  // This fixture has no SetUp, so the scratch folder is made here. create_directories accepts a
  // folder that already exists, which matters when a test runs the program several times.
  qvtest::ProgramRun run(const std::string& input, const char* release = "10.13") {
    fs::create_directories(home_.path() / "scratch");
    return qvtest::runProgram(QV_MAILSIM, {"--home", home_.path().string(), "--release", release},
                              input, home_.path() / "scratch");
  }
  // Ends with a line break so that further commands can be appended directly.
  static std::string openSamples() { return std::string("open ") + QV_MAIL_SAMPLES + "\n"; }

  qvtest::TempHome home_;
};

TEST_F(MailsimViewer, OpensAFolderListedInDateOrderAndShowsTheSelectedMessage) {
  for (const char* release : {"10.9", "10.11", "10.13"}) {
    const auto result = run(openSamples() + "select 4\nshow\n", release);
    // Fatal, so a release on which the program fails ends the test before its output is searched.
    ASSERT_EQ(result.exitStatus, 0) << release << result.err;
    EXPECT_NE(result.out.find("opened samples: 8 messages"), std::string::npos) << result.out;
    const auto first = result.out.find("   1  Priya Raman | Quote request");
    const auto second = result.out.find("   2  Morgan Ellery | Re: Quote request");
    EXPECT_NE(first, std::string::npos) << result.out;
    // Compares positions in the output to check that the request is listed before the reply to it.
    EXPECT_LT(first, second);
    // The star marks the selected row; the rows above are expected with a blank in its place.
    EXPECT_NE(result.out.find(" * 4  Accounts, Harbor Flour Mill | Invoice HFM-2025-0142"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Message: Invoice HFM-2025-0142"), std::string::npos);
    EXPECT_NE(result.out.find("  Attachments: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("NSSplitView #MailSplitView"), std::string::npos);
    EXPECT_NE(result.out.find("Sidebar: none"), std::string::npos);
  }
}

TEST_F(MailsimViewer, ListsEveryMalformedMessageAMailClientShows) {
  const auto result =
      run(std::string("open ") + QV_MALFORMED_MESSAGES + "\nselect 6\nshow\nselect 2\nshow\n");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("opened malformed: 9 messages"), std::string::npos) << result.out;
  for (const char* row :
       {"   1  Hana Okafor | Stall numbers for Saturday", "   4  Avery Chen | Menu draft",
        "   7  Tomas Lee | Seating plan", "   9  Hana Okafor | See you Saturday"}) {
    EXPECT_NE(result.out.find(row), std::string::npos) << row << "\n" << result.out;
  }
  // These two body lines show that the damaged messages can be opened and read, not merely listed.
  EXPECT_NE(result.out.find("  | We are now 140 guests."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  | Oven two is booked from six."), std::string::npos) << result.out;
  // Neither word may appear among the errors, so a message that is dropped or reported as critical
  // fails the test even if the rows look right.
  EXPECT_EQ(result.err.find("Skipping"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("CRITICAL"), std::string::npos) << result.err;
}

TEST_F(MailsimViewer, SelectNoneClearsAndResizeChangesTheFrontWindow) {
  const auto result = run(openSamples() + "select 2\nselect none\nresize 800 420\nshow\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("No message selected"), std::string::npos) << result.out;
  // With the selection cleared, no row may still carry the star.
  EXPECT_EQ(result.out.find(" * "), std::string::npos) << result.out;
  // The window keeps its origin at 100 100 and takes the new size of 800 by 420.
  EXPECT_NE(result.out.find("NSWindow \"samples\" (100 100 800 420) key main"), std::string::npos)
      << result.out;
  // Stops after the origin, so the test does not fix the size of the split view.
  EXPECT_NE(result.out.find("NSSplitView #MailSplitView (0 0"), std::string::npos);
}

TEST_F(MailsimViewer, MistakesAreOneLineErrors) {
  struct Case {
    std::string input;
    const char* error;
  };
  // Each input runs in a program of its own, so a case about a wrong argument has to open the
  // samples first or it would get the no-window error. With 8 messages, 9 is the first number past
  // the end and 0 lies just below the first.
  const Case cases[] = {
      {"show\n", "show: no viewer window is open (try open DIR)"},
      {"select 1\n", "select: no viewer window is open"},
      {"open /nonexistent/folder\n", "open: "},
      {"open\n", "open: expected a folder of .eml messages"},
      {openSamples() + "select 9\n", "select: the list has 8 messages"},
      {openSamples() + "select 0\n", "select: expected a message number from 1, or none"},
      {openSamples() + "select two\n", "select: expected a message number from 1, or none"},
      {openSamples() + "resize 800\n", "resize: expected a width and a height in points"},
      {openSamples() + "toggle\n", "toggle: this window has no sidebar tab"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.input);
    EXPECT_EQ(result.exitStatus, 0);
    // The input is part of the failure message because it is what tells the cases apart.
    EXPECT_NE(result.err.find(c.error), std::string::npos) << c.input << " gave: " << result.err;
  }
}

TEST_F(MailsimViewer, HelpListsTheViewerCommands) {
  const auto result = run("help\n");
  // Searches for the usage text with its arguments, so renaming an argument in the help also needs
  // a change here.
  for (const char* usage :
       {"open DIR", "select N|none", "resize WIDTH HEIGHT", "show", "toggle", "help"}) {
    EXPECT_NE(result.out.find(usage), std::string::npos) << usage;
  }
}

}  // namespace

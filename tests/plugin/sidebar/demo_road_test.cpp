// The demo's steps end to end: the plug-in installed as the demo installs it and pointed at the
// stand-in CRM with the demo seed, a sign-in run through the CRM's page, then the main road of
// tools/mailsim/examples/main-road.txt. The known sender shows the person pane, the unknown one
// the not-found pane without an error; the main run reports no 1001; no password, code, token or
// client secret reaches a log, a settings file or mailsim's output.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/plist.h"
#include "tests/support/run_program.h"
#include "tests/support/standin_crm.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kClientId = "quorvella-demo-test";
constexpr const char* kClientSecret = "demo-secret-9f3b";
constexpr const char* kLogin = "morgan@ellerybakeworks.example";
constexpr const char* kPassword = "rye and honey 42";

bool writePlist(const fs::path& path, const ns::Value& value) {
  const auto text = ns::writePlistXml(value);
  if (!text) return false;
  std::ofstream(path, std::ios::binary) << *text;
  return true;
}

std::string everyFileUnder(const fs::path& folder) {
  std::string all;
  if (!fs::exists(folder)) return all;
  for (const auto& file : fs::recursive_directory_iterator(folder)) {
    if (file.is_regular_file()) all += qvtest::readWhole(file.path());
  }
  return all;
}

// The block of `show` lines that follows the n-th "Sidebar:" line.
std::string sidebarBlock(const std::string& out, int n) {
  std::istringstream lines(out);
  std::string block;
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Sidebar:")) {
      ++seen;
      continue;
    }
    if (seen == n && line.starts_with("  ")) {
      block += line + "\n";
    } else if (seen == n && !block.empty()) {
      break;
    }
  }
  return block;
}

class DemoRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    crm = std::make_unique<qvtest::StandinCrm>(
        std::vector<std::string>{"--fixture", std::string(QV_STANDINS_DIR) + "/fixtures/demo.json",
                                 "--client-id", kClientId, "--client-secret", kClientSecret});
    const fs::path bundles = home.path() / "Library" / "Mail" / "Bundles";
    fs::create_directories(bundles);
    const fs::path bundle = bundles / "Quorvella.mailbundle";
    fs::copy(QV_PLUGIN_BUNDLE, bundle, fs::copy_options::recursive);
    fs::create_directories(home.preferences());
    std::ofstream(home.preferences() / "com.apple.mail.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>EnableBundles</key><true/></dict></plist>\n";

    const auto servicePath = bundle / "Contents" / "Resources" / "CRMService.plist";
    auto service = ns::readPlistFile(servicePath);
    ASSERT_TRUE(service && service->as<ns::Dictionary>());
    ns::Dictionary values = *service->as<ns::Dictionary>();
    const std::string host = crm->baseUrl().substr(std::string("https://").size());
    values["OAuthClientID"] = kClientId;
    values["OAuthClientSecret"] = kClientSecret;
    values["SignInHost"] = host;
    values["APIHost"] = host;
    values["AccountDomain"] = "crm.test";
    // No look-ups leave the machine: without their hosts they are not made.
    values.erase("GeoNamesHost");
    values.erase("AvatarHost");
    ASSERT_TRUE(writePlist(servicePath, ns::Value(values)));
    ASSERT_TRUE(writePlist(home.preferences() / "com.corvanesoftware.Quorvella.plist",
                           ns::Value(ns::Dictionary{{"ReachabilityHostName", "127.0.0.1"},
                                                    {"SyncServiceHost", "127.0.0.1:9"},
                                                    {"HaveMigratedToQuorvella", true},
                                                    {"hasBeenReconditioned", true},
                                                    {"hasBeenMigratedToOAuth", true}})));
    scratch = home.path() / "scratch";
    fs::create_directories(scratch);
  }

  qvtest::ProgramRun mailsim(const std::vector<std::string>& extra, const std::string& input) {
    std::vector<std::string> args{"--home", home.path().string(), "--ca", crm->caFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    return qvtest::runProgram(QV_MAILSIM, args, input, scratch);
  }

  // The sign-in through the CRM's page, as the README's first step.
  bool signedIn() {
    const auto run =
        mailsim({}, std::string("signin ") + kLogin + " \"" + kPassword + "\"\nquit\n");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.exitStatus == 0;
  }

  // The main road, then the named example's lines (if any) and `extra`, run as one script with
  // the sample messages' folder put in, then `input` on standard input.
  qvtest::ProgramRun runRoad(const std::string& example, const std::string& extra = "",
                             const std::string& input = "quit\n") {
    std::string road = qvtest::readWhole(std::string(QV_MAILSIM_EXAMPLES) + "/main-road.txt");
    if (!example.empty())
      road += qvtest::readWhole(std::string(QV_MAILSIM_EXAMPLES) + "/" + example);
    road = std::regex_replace(road + extra, std::regex("tools/mailsim/samples"), QV_MAIL_SAMPLES);
    std::ofstream(scratch / "road.txt") << road;
    return mailsim({"--script", (scratch / "road.txt").string()}, input);
  }

  // The XML-RPC calls the stand-in CRM received, in order, with their parameters.
  struct CrmCall {
    std::string method;
    ns::Array params;
  };
  std::vector<CrmCall> crmCalls() {
    std::vector<CrmCall> calls;
    for (const auto& entry : crm->requests()) {
      const ns::Value* call = ns::find(*entry.as<ns::Dictionary>(), "xmlrpc");
      const auto* fields = call ? call->as<ns::Dictionary>() : nullptr;
      const ns::Value* method = fields ? ns::find(*fields, "method") : nullptr;
      const auto* name = method ? method->as<std::string>() : nullptr;
      if (!name) continue;
      const ns::Value* params = ns::find(*fields, "params");
      const auto* list = params ? params->as<ns::Array>() : nullptr;
      calls.push_back({*name, list ? *list : ns::Array{}});
    }
    return calls;
  }

  // Every secret the runs handled: the password, the authorisation codes and tokens the stand-in
  // gave out (as it recorded them arriving), and the client secret.
  std::vector<std::string> secrets() {
    std::vector<std::string> found{kPassword, kClientSecret};
    for (const auto& entry : crm->requests()) {
      const auto& fields = *entry.as<ns::Dictionary>();
      for (const char* part : {"form", "query"}) {
        const ns::Value* values = ns::find(fields, part);
        if (!values || !values->as<ns::Dictionary>()) continue;
        for (const char* key : {"code", "access_token", "refresh_token", "password"}) {
          const ns::Value* value = ns::find(*values->as<ns::Dictionary>(), key);
          if (value && value->as<std::string>() && !value->as<std::string>()->empty())
            found.push_back(*value->as<std::string>());
        }
      }
    }
    return found;
  }

  qvtest::TempHome home;
  std::unique_ptr<qvtest::StandinCrm> crm;
  fs::path scratch;
};

TEST_F(DemoRoad, TheKnownSenderShowsThePersonAndTheUnknownOneTheNotFoundPane) {
  const auto signIn =
      mailsim({}, std::string("signin ") + kLogin + " \"" + kPassword + "\"\nquit\n");
  ASSERT_EQ(signIn.exitStatus, 0) << signIn.err;
  ASSERT_NE(signIn.out.find(std::string("signed in as ") + kLogin), std::string::npos)
      << signIn.out << signIn.err;
  const std::string signInLogs = everyFileUnder(home.path() / "Library" / "Logs");
  fs::remove_all(home.path() / "Library" / "Logs");

  // The demo runs the script from the repository's top folder; here the samples are named whole.
  std::string road = qvtest::readWhole(std::string(QV_MAILSIM_EXAMPLES) + "/main-road.txt");
  road = std::regex_replace(road, std::regex("tools/mailsim/samples"), QV_MAIL_SAMPLES);
  std::ofstream(scratch / "main-road.txt") << road;
  // A person goes on: the link down shows in the icon.
  const auto main =
      mailsim({"--script", (scratch / "main-road.txt").string()}, "network off\nshow\nquit\n");
  ASSERT_EQ(main.exitStatus, 0) << main.err;
  EXPECT_EQ(sidebarBlock(main.out, 1),
            "  pane: person\n"
            "  person: Priya.Raman@LakesideEvents.example (Priya Raman)\n"
            "  error: none\n"
            "  icon: IFSLogoActive\n"
            "  tool tip: Connected to Infusionsoft\n"
            "  card: Priya Raman | Lakeside Events | Priya.Raman@LakesideEvents.example\n"
            "  CRM page: https://ellery.crm.test/Contact/manageContact.jsp?view=edit&ID=101\n"
            "  [Tasks (2)]\n"
            "    0 appt: Tasting at the bakery - Completed over a year ago.\n"
            "    1 task: Send the catering offer - Was scheduled to start over a year ago.\n"
            "  [Notes (2)]\n"
            "    0 note: Guest list received\n"
            "    1 note: First call about the April event\n"
            "  [Filebox (2)]\n"
            "    0 file: april-event-offer.pdf\n"
            "    1 file: floor-plan.png\n"
            "  [Follow-Up Sequences (1)]\n"
            "    0 sequence: Event follow-up\n"
            "  [Tags (2)]\n"
            "    0 tag: Catering\n"
            "    1 tag: VIP\n")
      << main.out << main.err;
  EXPECT_EQ(sidebarBlock(main.out, 2),
            "  pane: not found\n"
            "  person: jose@muellerkaffee.example (José Müller)\n"
            "  error: none\n"
            "  icon: IFSLogoActive\n"
            "  tool tip: Connected to Infusionsoft\n")
      << main.out;
  EXPECT_EQ(sidebarBlock(main.out, 3),
            "  pane: not found\n"
            "  person: jose@muellerkaffee.example (José Müller)\n"
            "  error: none\n"
            "  icon: IFSLogoDisabled\n"
            "  tool tip: Infusionsoft cannot be reached: check the network connection\n")
      << main.out;
  // The known sender's pane takes keys and clicks: a letter opens the editor of a new entry, a
  // header opens the section's list (Back leaves it) and a double click the entry of the clicked
  // row.
  const auto clicks =
      mailsim({"--script", (scratch / "main-road.txt").string()},
              "select 1\nwait 1\nclick Nowhere\nclick #personName\n" +
                  qvtest::readWhole(std::string(QV_MAILSIM_EXAMPLES) + "/person-pane.txt") +
                  "show\nopen-row fileboxTableView 0\nwait 1\nopened\nquit\n");
  ASSERT_EQ(clicks.exitStatus, 0) << clicks.err;
  for (const char* line :
       {"  pane: MRPTaskAppointmentController\n", "header taskTableView\n",
        "  pane: MRPListController\n", "  [Tasks (", "  add: addNewTask:\n", "click Back\n",
        "  pane: MRPNoteController\n", "/Library/Caches/Quorvella/april-event-offer.pdf\n"}) {
    EXPECT_NE((clicks.out + clicks.err).find(line), std::string::npos) << line << "\n"
                                                                       << clicks.out << clicks.err;
  }
  // In the example script, the card's buttons are clicked by title or by name, and its action
  // menu copies the contact.
  for (const char* line :
       {"click CRM Page\n", "click #mapButton\n",
        "opened:\n  https://ellery.crm.test/Contact/manageContact.jsp?view=edit&ID=101\n"
        "  https://maps.google.com/maps?q=12%20Harbor%20Way",
        "choose actionMenu \"Copy Contact\"\npasteboard: Priya Raman"}) {
    EXPECT_NE(clicks.out.find(line), std::string::npos) << line << "\n" << clicks.out;
  }
  for (const char* line : {"click: no button \"Nowhere\" in the preferences window or the front "
                           "window\n",
                           "click: #personName is no button\n"}) {
    EXPECT_NE(clicks.err.find(line), std::string::npos) << line << "\n" << clicks.err;
  }
  const std::string mainLogs = everyFileUnder(home.path() / "Library" / "Logs");
  EXPECT_FALSE(mainLogs.empty()) << "the main run writes a log";
  for (const std::string& text : {main.out, main.err, mainLogs}) {
    EXPECT_EQ(text.find("1001"), std::string::npos);
    EXPECT_EQ(text.find("APP_NOT_CONFIGURED"), std::string::npos);
  }

  const auto handled = secrets();
  ASSERT_GE(handled.size(), 4u) << "the password, the secret, a code and a token at least";
  const std::string settings = everyFileUnder(home.preferences());
  ASSERT_NE(settings.find("ApplicationUserName"), std::string::npos) << settings;
  for (const auto& secret : handled) {
    for (const std::string* text :
         {&signInLogs, &mainLogs, &settings, &signIn.out, &signIn.err, &main.out, &main.err}) {
      EXPECT_EQ(text->find(secret), std::string::npos) << secret;
    }
  }
}

// The recording example: sent messages recorded once the CRM took them (one to an unknown person
// not), then a received one recorded with the viewer's record button.
TEST_F(DemoRoad, TheRecordingExampleRecordsSentAndReceivedMessages) {
  ASSERT_TRUE(signedIn());
  const auto run = runRoad("recording.txt");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const char* line :
       {"notification: Added email to Infusionsoft 'Quote'",
        "notification: Added email to Infusionsoft 'Menu'",
        "notification: Added email to Infusionsoft 'Quote request: pastries for 120 guests on "
        "April 12'",
        "  QVLMessageInfo: 1 row\n", "  QVLMessageInfo: 3 rows\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out << run.err;
  }
  EXPECT_EQ(run.out.find("Added email to Infusionsoft 'Hello'"), std::string::npos) << run.out;
}

// The file-box example road: a sample message uploaded into the known sender's file box through
// the open panel, the section reloaded with it, then a file downloaded into the Caches folder and
// opened (the rows sorted by name: the second is the offer).
TEST_F(DemoRoad, TheFileBoxExampleUploadsAndOpensAFile) {
  ASSERT_TRUE(signedIn());
  const auto run = runRoad("file-box.txt");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(("\n" + run.err).find("\nfiles"), std::string::npos) << run.err;
  for (const char* line :
       {"chose 1 file\n", "  [Filebox (3)]\n", " file: 03-invoice-attachment.eml\n",
        "/Library/Caches/Quorvella/april-event-offer.pdf\n", "alerts: none\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out << run.err;
  }
  EXPECT_EQ(
      qvtest::readWhole(home.path() / "Library" / "Caches" / "Quorvella" / "april-event-offer.pdf"),
      "%PDF-1.4\n% the April event offer\n");
  std::vector<std::string> transfers;
  for (const auto& call : crmCalls()) {
    if (!call.method.starts_with("FileService.")) continue;
    std::string seen = call.method;
    for (std::size_t i = 1; i < call.params.size() && i < 3; ++i)
      seen += " " + call.params[i].description();
    transfers.push_back(seen);
  }
  EXPECT_EQ(transfers,
            (std::vector<std::string>{"FileService.uploadFile 101 03-invoice-attachment.eml",
                                      "FileService.getFile 601"}));
}

// The add-person example road: the unknown sender added through the add-person window (the country
// completed while typing), opted in, then found by the search sheet, whose Send opens a message to
// the new contact.
TEST_F(DemoRoad, TheUnknownSenderIsAddedAndFoundAgain) {
  ASSERT_TRUE(signedIn());
  const auto run = runRoad("add-person.txt");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("typed into countryField: \"Germany\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("answered Send"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("To: jose@muellerkaffee.example"), std::string::npos) << run.out;

  std::vector<std::string> methods;
  ns::Dictionary added;
  for (const auto& call : crmCalls()) {
    if (call.method == "ContactService.add" || call.method.starts_with("APIEmailService.opt"))
      methods.push_back(call.method);
    if (call.method == "ContactService.add" && !call.params.empty() &&
        call.params.back().as<ns::Dictionary>())
      added = *call.params.back().as<ns::Dictionary>();
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"ContactService.add", "APIEmailService.optIn"}));
  const auto text = [&added](const char* key) {
    const ns::Value* value = ns::find(added, key);
    return value && value->as<std::string>() ? *value->as<std::string>() : std::string("-");
  };
  EXPECT_EQ(text("FirstName"), "Sam");
  EXPECT_EQ(text("Country"), "Germany");
  EXPECT_EQ(text("Email"), "jose@muellerkaffee.example");
}

// The editors' example road: a note, then a completed task, each saved through the stand-in CRM,
// which records a note's add, the task's add without its completion date and the update with it.
TEST_F(DemoRoad, TheEditorsAddANoteAndACompletedTaskToTheCrm) {
  ASSERT_TRUE(signedIn());
  const auto run = runRoad("editors.txt");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // No editor command complained.
  EXPECT_EQ(("\n" + run.err).find("\neditor"), std::string::npos) << run.err;
  // Add took the busy overlay up with the kind's text, and both buttons went off.
  EXPECT_NE(run.out.find("    addButton: \"Add to Infusionsoft\" (off)\n"
                         "    busy: shown \"Please wait while I add the Note to Infusionsoft.\""),
            std::string::npos)
      << run.out;
  // Back on the person, whose reloaded lists hold the new entries.
  EXPECT_NE(run.out.find("    0 note: Call back"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" task: Send the quote"), std::string::npos) << run.out;

  std::vector<ns::Dictionary> saves;
  for (const auto& call : crmCalls()) {
    if (call.method != "DataService.add" && call.method != "DataService.update") continue;
    ASSERT_GE(call.params.size(), 3u);
    EXPECT_EQ(call.params[1], ns::Value(std::string("ContactAction")));
    ns::Dictionary seen{{"method", call.method}};
    for (const auto& [key, value] : *call.params.back().as<ns::Dictionary>())
      seen.emplace(key, value);
    saves.push_back(std::move(seen));
  }
  ASSERT_EQ(saves.size(), 3u);
  const auto text = [](const ns::Dictionary& save, const char* key) {
    const ns::Value* value = ns::find(save, key);
    return value && value->as<std::string>() ? *value->as<std::string>() : std::string("-");
  };
  EXPECT_EQ(text(saves[0], "method"), "DataService.add");
  EXPECT_EQ(text(saves[0], "ActionDescription"), "Call back");
  EXPECT_EQ(text(saves[0], "CreationNotes"), "About the April brunch");
  EXPECT_EQ(text(saves[0], "ActionType"), "Call");
  EXPECT_EQ(text(saves[1], "method"), "DataService.add");
  EXPECT_EQ(text(saves[1], "ActionDescription"), "Send the quote");
  EXPECT_EQ(ns::find(saves[1], "CompletionDate"), nullptr);
  EXPECT_EQ(text(saves[2], "method"), "DataService.update");
  EXPECT_EQ(text(saves[2], "ActionDescription"), "Send the quote");
  const ns::Value* completed = ns::find(saves[2], "CompletionDate");
  ASSERT_NE(completed, nullptr);
  EXPECT_NE(completed->description().find("20250308"), std::string::npos)
      << completed->description();
}

// The sequence editor's example road through the stand-in CRM, which records the exact calls: the
// membership's next step, a reschedule of the clicked step, a pause, then a start on the second
// campaign and its removal once REMOVE was answered.
TEST_F(DemoRoad, TheSequenceEditorReschedulesPausesStartsAndRemoves) {
  ASSERT_TRUE(signedIn());
  const auto run = runRoad("sequences.txt");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(("\n" + run.err).find("\neditor"), std::string::npos) << run.err;
  // Choosing a campaign the person is not in asks for no next step, so no fault asks for a report.
  EXPECT_EQ(run.out.find("encountered an error"), std::string::npos) << run.out;
  for (const char* shown :
       {"      0 \u27A4 Thank-you mail\n      1     Feedback call\n",
        "    pauseRestartButton: \"Restart\"",
        "https://ellery.crm.test/Campaign/manageCampaign.jsp?view=edit&ID=11",
        "    sequenceMenu: \"Spring menu\" of \"Event follow-up\" \"Spring menu\"\n",
        "      0 Menu preview\n"}) {
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
  }

  std::vector<std::string> calls;
  for (const auto& call : crmCalls()) {
    if (!call.method.starts_with("ContactService.") || call.method.ends_with(".findByEmail"))
      continue;
    std::string line = call.method;
    for (std::size_t i = 1; i < call.params.size(); ++i) {
      const auto* list = call.params[i].as<ns::Array>();
      line += " " + (list && list->size() == 1 ? "(" + list->front().description() + ")"
                                               : call.params[i].description());
    }
    calls.push_back(line);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "ContactService.getNextCampaignStep 101 11",
                       "ContactService.rescheduleCampaignStep (101) 22",
                       "ContactService.getNextCampaignStep 101 11",
                       "ContactService.pauseCampaign 101 11",
                       "ContactService.addToCampaign 101 12",
                       "ContactService.getNextCampaignStep 101 12",
                       "ContactService.removeFromCampaign 101 12",
                   }));
}

// The tag editor's example road: a category chosen and a tag ticked, of which the stand-in CRM
// hears that one change; then again with a click in the name column and one in a column the table
// does not have.
TEST_F(DemoRoad, TheTagEditorTicksATagAndTheCrmGetsThatOneChange) {
  ASSERT_TRUE(signedIn());
  crm->control(R"({"clearRequests": true})");
  const auto run = runRoad("tags.txt",
                           "key g\nwait 1\nchoose tagCategoryPopup Interests\nwait 1\n"
                           "row tagTableView 0 7\nrow tagTableView 0 1\nshow\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const char* line :
       {"    tagCategoryPopup: \"Not Selected\" of \"Not Selected\" \"Events\" \"Interests\"\n"
        "    tagTableView: 0 rows\n",
        "choose tagCategoryPopup \"Interests\"\n", "row tagTableView 1\n",
        "    tagTableView: 2 rows\n      0 [ ] Newsletter\n      1 [x] Weddings\n",
        "    addButton: \"Set in Infusionsoft\"\n", "click #addButton\n", "  [Tags (3)]\n",
        ": Weddings\n", "row tagTableView 0 1\n",
        "    tagTableView: 2 rows\n      0 [x] Newsletter\n      1 [x] Weddings\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out << run.err;
  }
  EXPECT_NE(run.err.find("row: tagTableView has 2 columns\n"), std::string::npos) << run.err;
  // The stand-in heard exactly one tag change, for the shown person and the ticked tag, and the
  // person's tags were asked for again after it.
  std::vector<std::string> calls;
  for (const auto& call : crmCalls()) {
    const auto& params = call.params;
    if (call.method.starts_with("ContactService.") && call.method.ends_with("Group")) {
      ASSERT_EQ(params.size(), 3u);
      calls.push_back(call.method + " " + std::to_string(params[1].integerValue()) + " " +
                      std::to_string(params[2].integerValue()));
    } else if (call.method == "DataService.query" && params.size() > 1 &&
               params[1] == ns::Value(std::string("ContactGroupAssign")) && !calls.empty()) {
      calls.push_back("tags of the person again");
    }
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"ContactService.addToGroup 101 33",
                                             "tags of the person again"}));
}

// The editor commands name what they could not do, and help lists them.
TEST_F(DemoRoad, EditorCommandsSayWhatTheyCannotDo) {
  ASSERT_TRUE(signedIn());
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      // The road's last selection is the unknown sender: the not-found pane.
      {"editor\n", "editor: the sidebar shows no editor"},
      {"select 1\nwait 1\nkey n\nwait 1\neditor type actionPopup x\n",
       "editor type: actionPopup is no editable text of the editor"},
      {"editor choose actionPopup Lunch\n",
       "editor choose: no item \"Lunch\" can be chosen in actionPopup"},
      {"editor choose actionPopup \"Not Selected\"\n",
       "editor choose: no item \"Not Selected\" can be chosen in actionPopup"},
      {"editor date descriptionField none\n", "editor date: expected a date picker OUTLET"},
      {"editor click #addButton\n", "editor click: #addButton is off"},
      {"editor click Send\n", "editor click: no button Send in the editor"},
      {"editor shout\n", "editor: expected type, choose, date or click, not shout"},
      {"editor click Cancel\nkey t\nwait 1\neditor date taskStartDate 2025-13-07 09:00\n",
       "editor date: 2025-13-07 09:00 is not YYYY-MM-DD HH:MM"},
  };
  std::string input;
  for (const auto& c : cases)
    input += c.input;
  const auto run = runRoad("", "", input + "help\nquit\n");
  const auto alone = mailsim({}, "editor\nquit\n");
  EXPECT_NE(alone.err.find("editor: no viewer window is open"), std::string::npos) << alone.err;
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const auto& c : cases) {
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.input << "gave:\n" << run.err;
  }
  EXPECT_NE(run.out.find("editor [type OUTLET TEXT | choose OUTLET TITLE | date OUTLET "
                         "YYYY-MM-DD HH:MM|none | click TITLE|#OUTLET]"),
            std::string::npos)
      << run.out;
}

// While the CRM holds the answer to a save, typing into the editor brings Add back neither on
// screen nor as a second add: the stand-in receives the note's add once.
TEST_F(DemoRoad, TypingDuringAHeldSaveStillSendsOneAdd) {
  ASSERT_TRUE(signedIn());
  crm->control(R"({"hold": ["DataService.add"]})");
  const auto run = runRoad("", "",
                           "select 1\nwait 1\nkey n\nwait 1\n"
                           "editor type descriptionField \"Call back\"\n"
                           "editor choose actionPopup Call\neditor click #addButton\nwait 1\n"
                           "editor type descriptionField \"Call back soon\"\neditor\n"
                           "editor click #addButton\nwait 1\nquit\n");
  crm->control("{}");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("    descriptionField: \"Call back soon\"\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("    cancelButton: \"Cancel\" (off)\n"
                         "    addButton: \"Add to Infusionsoft\" (off)\n"
                         "    busy: shown"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("editor click: #addButton is off"), std::string::npos) << run.err;
  int adds = 0;
  for (const auto& call : crmCalls())
    if (call.method == "DataService.add") ++adds;
  EXPECT_EQ(adds, 1);
}

}  // namespace

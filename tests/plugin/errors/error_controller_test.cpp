// The error controller against the stand-in plug-in manager (its "-mail-info" answers), the
// stand-in compose window and the scripted alerts: the offer, Send Report and Ignore, the quiet
// period on the process clock (also from a worker thread), the answers that never come or come
// from another object, and a report whose values hold markup.

#include "plugin/errors/error_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/mail/account.h"
#include "platform/mail/compose_window.h"
#include "plugin/core/plugin_bundle.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Follows a fault through the error controller: the question put to the user, the request for
// system information, the log entry and the report in a compose window. The fixture gives each
// test a fresh home folder, plug-in bundle, mail account and controller, while the log folder is
// shared by the suite, so newLogs takes only what was added since the test began. The system
// information comes from a separate Python program that acts once on the requests already waiting,
// so answerMailInfo has to follow the call that makes a request. Results then arrive while the
// main run loop turns, which waitForLog and waitForReport do. Where nothing is expected, a test
// turns the loop for a fixed time and then looks.
constexpr const char* kQuestion =
    "Quorvella encountered an error that it is unsure how to handle. Would you like to send a "
    "report directly to Corvane Software Support?";

// Read as bytes, so the text's size can serve as an offset into the file later on. A file that
// cannot be opened gives an empty text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The two keys are what gives a fault its REQUEST and RESPONSE sections. Tests that need to tell
// faults apart pass their own request.
objc::Id crmFault(std::string request = "ContactService.load(7)",
                  std::string response = "fault 5: no such id") {
  return ns::ValueObject::make(ns::Dictionary{{"request", request}, {"response", response}});
}

class ErrorControllerTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because the loggers are installed once per process. logHome has
  // to exist before they are, and unlike home it stays until the last test is done.
  static void SetUpTestSuite() {
    logHome = std::make_unique<qvtest::TempHome>();
    qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(
        {}, std::string("com.corvanesoftware.Quorvella"));
    qvl::flushLogs();
  }
  static void TearDownTestSuite() { logHome.reset(); }

  // Runs before each test. The temporary home comes first because the mail folder, the
  // applications folder and the bundle copy all lie under it.
  void SetUp() override {
    home = std::make_unique<qvtest::TempHome>();
    // The tests turn the main run loop from their own thread, so it must be bound to that thread.
    ns::RunLoop::bindMainToCurrentThread();
    fs::create_directories(home->path() / "Library" / "Mail");
    apps = home->path() / "Applications";
    fs::create_directories(apps);
    // Points the applications folder at an empty one, so the tool is found only in tests that call
    // installTool.
    setenv(ui::kApplicationsFolderVariable, apps.c_str(), 1);
    // Alerts, registered applications and compose windows belong to the process, not to the
    // fixture. Leftovers from an earlier test would be counted by questionsShown or returned by
    // waitForReport.
    ui::resetAlerts();
    ui::Workspace::shared().unregisterApplications();
    mail::closeComposeWindows();
    const auto folder = home->path() / "bundles" / "Quorvella.mailbundle";
    fs::create_directories(folder.parent_path());
    fs::copy(QV_PLUGIN_BUNDLE, folder, fs::copy_options::recursive);
    auto bundle = ns::Bundle::open(folder);
    ASSERT_TRUE(bundle.ok());
    identifier = (*bundle)->bundleIdentifier();
    qv::core::setPluginBundle(*bundle);
    mail::configureMailAccounts({{"Work", "Ada Lovelace", {"ada@acme.test"}, true}});
    // Made by class name through the runtime. The cast gives null when the class is not registered
    // or is of another type, and the assertion then stops the test.
    controller = std::dynamic_pointer_cast<qv::errors::ErrorController>(
        objc::createInstance(objc::getClass(qv::errors::kErrorControllerClassName)));
    ASSERT_TRUE(controller);
    // Taken last, so that whatever the steps above logged does not count as the test's own output.
    for (const auto& [path, text] : logFiles())
      logStart[path] = text.size();
  }
  // The loop turns first, so that work still queued runs while the bundle, the accounts and the
  // home folder are in place. The process-wide state is put back after that.
  void TearDown() override {
    ns::RunLoop::main().runFor(0.3);
    ui::resetAlerts();
    mail::closeComposeWindows();
    mail::setMailAccounts({});
    qv::core::setPluginBundle(nullptr);
    unsetenv(ui::kApplicationsFolderVariable);
    home.reset();
  }

  // The tool's application, as the manager installs it.
  void installTool() { ASSERT_EQ(manager({"--install-app", apps.string()}).exitStatus, 0); }
  // The stand-in manager acts once on the action files there.
  qvtest::ProgramRun manager(std::vector<std::string> extra) {
    // With "--once" the program handles what is waiting and exits, so it must be started again for
    // every later request.
    std::vector<std::string> arguments{std::string(QV_STANDINS_DIR) + "/plugin_manager.py",
                                       "--home", home->path().string(), "--once"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return qvtest::runProgram("/usr/bin/python3", arguments, "", home->path());
  }
  // The mode selects how the manager answers, for example "late" or "never". An ASSERT in a helper
  // leaves only the helper, so after a failed run the calling test still goes on.
  void answerMailInfo(const std::string& mode = "answer") {
    const auto run = manager({"--mail-info", mode});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
  }

  // Each log file with its text. The logger rolls to a new file when the test clock passes a
  // day, so what a test wrote is taken file by file, not as an offset into all of them.
  static std::map<fs::path, std::string> logFiles() {
    // Flushed first, so entries still held by the loggers are in the files before these are read.
    qvl::flushLogs();
    std::map<fs::path, std::string> files;
    for (const auto& file : fs::recursive_directory_iterator(logHome->path()))
      if (file.is_regular_file()) files.emplace(file.path(), readFile(file.path()));
    return files;
  }
  // What was logged since the test began, in file-name order.
  std::string newLogs() const {
    std::string added;
    for (const auto& [path, text] : logFiles()) {
      // A file that stood there at the start contributes its tail: 120 bytes then and 150 now give
      // the last 30. A file created since has no entry and is taken from offset 0. Files that have
      // not grown are skipped, which also keeps the offset within the text for substr.
      const auto before = logStart.find(path);
      const std::size_t from = before == logStart.end() ? 0 : before->second;
      if (text.size() > from) added += text.substr(from);
    }
    return added;
  }
  // The search resumes one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++found;
    return found;
  }
  // The number of times covers everything since the test began, not since the last wait, so a test
  // waiting for a second entry passes 2. Every check flushes and reads the log files again. Gives
  // false when the time runs out.
  bool waitForLog(const std::string& part, std::size_t times = 1, double seconds = 10) {
    return ns::RunLoop::main().runUntil([&] { return count(newLogs(), part) >= times; }, seconds);
  }

  // Gives the first shown alert that has the button, or null. An answered alert is no longer among
  // the shown ones, so after an answer the same call finds the next.
  static std::shared_ptr<ui::Alert> alertWith(const std::string& button) {
    for (const auto& alert : ui::shownAlerts()) {
      const auto& buttons = alert->buttons();
      if (std::find(buttons.begin(), buttons.end(), button) != buttons.end()) return alert;
    }
    return nullptr;
  }
  // Compares the message, so other alerts, such as the one with a "Download" button, are not
  // counted.
  static std::size_t questionsShown() {
    std::size_t shown = 0;
    for (const auto& alert : ui::shownAlerts())
      if (alert->messageText() == kQuestion) ++shown;
    return shown;
  }
  // The report's body once the window holds it.
  std::shared_ptr<mail::ComposeWindowEditor> waitForReport(double seconds = 10) {
    // A window can be open before its body is filled, so the wait is for the "DEBUG INFO" heading
    // and not just for a window. When the time runs out, the last window is still returned if
    // there is one, so tests check the content they need as well.
    ns::RunLoop::main().runUntil(
        [] {
          const auto windows = mail::composeWindows();
          return !windows.empty() &&
                 windows.back()->body->document->bodyText().find("DEBUG INFO") != std::string::npos;
        },
        seconds);
    const auto windows = mail::composeWindows();
    return windows.empty() ? nullptr : windows.back();
  }

  // Static because the loggers keep writing to this one folder through all tests of the suite.
  static inline std::unique_ptr<qvtest::TempHome> logHome;
  std::unique_ptr<qvtest::TempHome> home;
  fs::path apps;
  std::string identifier;
  std::shared_ptr<qv::errors::ErrorController> controller;
  std::map<fs::path, std::size_t> logStart;  // each log file's size when the test began
};

// The full path, in which the manager must answer twice: once for the request made with the offer
// and once for the one made when the user chooses to send.
TEST_F(ErrorControllerTest, SendReportOpensAReportToSupportFromTheUsersAccount) {
  installTool();
  controller->testIfIShouldSendSupportError(crmFault());
  const auto question = alertWith("Send Report");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->messageText(), kQuestion);
  EXPECT_EQ(question->buttons(), (std::vector<std::string>{"Send Report", "Ignore"}));
  EXPECT_FALSE(question->iconPath().empty());
  // Answers the request made when the question was put. Its log entry arrives although the user
  // has not chosen yet.
  answerMailInfo();
  ASSERT_TRUE(waitForLog("DEBUG INFO"));
  ASSERT_TRUE(question->answer("Send Report"));
  // Choosing "Send Report" asked for the information afresh, and the report waits for this second
  // answer.
  answerMailInfo();
  const auto report = waitForReport();
  ASSERT_TRUE(report);
  const auto& headers = *report->headers;
  EXPECT_EQ(headers.toField->addresses, (std::vector<std::string>{"support@corvanesoftware.test"}));
  EXPECT_EQ(headers.subjectField->stringValue(), "Error occurred in Quorvella");
  // One change means the subject was set in a single step; the From field is held to the same
  // below.
  EXPECT_EQ(headers.subjectChanges, 1);
  EXPECT_EQ(headers.from, "Ada Lovelace <ada@acme.test>");
  EXPECT_EQ(headers.fromChanges, 1);
  const std::string body = report->body->document->bodyHTML();
  EXPECT_TRUE(body.starts_with("<div>")) << "the report stands first: " << body;
  EXPECT_THAT(body, HasSubstr("<em>REQUEST</em></p><pre>ContactService.load(7)</pre>"));
  EXPECT_THAT(body, HasSubstr("<em>RESPONSE</em></p><pre>fault 5: no such id</pre>"));
  EXPECT_THAT(body, HasSubstr("Machine = stand-in"));
  // A fault with a request and a response has no ERROR section.
  EXPECT_THAT(body, Not(HasSubstr("ERROR")));
  // The window is the key window and its message is not sent.
  EXPECT_TRUE(report->window->isKeyWindow());
  // Logged when offered and again with the report.
  ASSERT_TRUE(waitForLog("DEBUG INFO", 2));
  EXPECT_THAT(newLogs(), HasSubstr("REQUEST\n\tContactService.load(7)\nRESPONSE\n\tfault 5: no "
                                   "such id\n\nDEBUG INFO\n\t{\n    Machine = stand-in;\n"));
  // Both requests were answered, so no observer may be left waiting.
  EXPECT_EQ(controller->pendingSystemInfoRequests(), 0u);
}

// sendSupportError goes straight to the report without the question. Markup arrives from two sides
// here: from the fault and from the manager's answer.
TEST_F(ErrorControllerTest, HostileValuesShowAsTextInTheReport) {
  installTool();
  controller->sendSupportError(
      crmFault("</pre><img src=x onerror=alert(1)>", "<script>alert(2)</script> %@ %n"));
  answerMailInfo("hostile");
  const auto report = waitForReport();
  ASSERT_TRUE(report);
  const auto& document = *report->body->document;
  const std::string html = document.bodyHTML();
  // The HTML must hold no such tags, while the text a reader sees must hold the same characters
  // unchanged. Checking both rules out values that were merely stripped.
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, Not(HasSubstr("<img")));
  const std::string text = document.bodyText();
  // "<script>alert(1)</script>" is in neither the request nor the response, so finding it shows
  // that the manager's answer reached the report.
  for (const char* shown : {"</pre><img src=x onerror=alert(1)>", "<script>alert(2)</script> %@ %n",
                            "<script>alert(1)</script>", "%@ %n"})
    EXPECT_THAT(text, HasSubstr(shown));
  ASSERT_TRUE(waitForLog("DEBUG INFO"));
  // The log is plain text, so the value stands there as it was given, without escaping.
  EXPECT_THAT(newLogs(), HasSubstr("RESPONSE\n\t<script>alert(2)</script> %@ %n\n"));
}

TEST_F(ErrorControllerTest, AFaultOfEachKindShowsItsSections) {
  installTool();
  controller->sendSupportError(ns::ErrorObject::make({"NSURLErrorDomain", -1001, {}}));
  answerMailInfo();
  auto report = waitForReport();
  ASSERT_TRUE(report);
  EXPECT_THAT(report->body->document->bodyHTML(),
              HasSubstr("<p style=\"color:red;font-size:12pt;\"><em>ERROR</em></p>"));
  // Without this, the next waitForReport would be satisfied at once by the first report, whose
  // body already holds the heading.
  mail::closeComposeWindows();
  controller->sendSupportError(ns::ValueObject::make(ns::Value("just text")));
  answerMailInfo();
  report = waitForReport();
  ASSERT_TRUE(report);
  const std::string body = report->body->document->bodyHTML();
  // A fault that is only a string gives the DEBUG INFO section alone, and the string itself is not
  // shown.
  EXPECT_EQ(count(body, "<em>"), 1u) << body;
  EXPECT_THAT(body, Not(HasSubstr("just text")));
}

TEST_F(ErrorControllerTest, IgnoreKeepsItQuietForHalfAnHourOfTheClock) {
  installTool();  // the manager is never run: no answer comes
  // With virtual time the long runFor calls below move the clock without a real wait of half an
  // hour.
  ns::Clock::shared().useVirtualTime(1'800'000'000);
  controller->testIfIShouldSendSupportError(crmFault());
  ASSERT_EQ(questionsShown(), 1u);
  ASSERT_TRUE(alertWith("Ignore")->answer("Ignore"));
  EXPECT_TRUE(controller->userIgnoredError());
  EXPECT_THAT(newLogs(), HasSubstr("Unknown error - not sent: Error Domain=MRPErrorDomain "
                                   "Code=2001"));
  controller->testIfIShouldSendSupportError(crmFault());
  // The quiet period is 1800 seconds. At 1799 a fault is still not offered; two seconds later, at
  // 1801, the period is over and the next one is.
  ns::RunLoop::main().runFor(1799);
  controller->testIfIShouldSendSupportError(crmFault());
  EXPECT_EQ(questionsShown(), 0u);
  ns::RunLoop::main().runFor(2);
  EXPECT_FALSE(controller->userIgnoredError());
  controller->testIfIShouldSendSupportError(crmFault());
  EXPECT_EQ(questionsShown(), 1u);
  // Every fault asked for its system information, offered or not.
  EXPECT_EQ(controller->pendingSystemInfoRequests(), 4u);
  ns::Clock::shared().useRealTime();
}

// A fault raised on a worker is offered on the main run loop, and the worker is held until the
// user answers.
TEST_F(ErrorControllerTest, FromAWorkerThePosterWaitsAndIgnoreHoldsToo) {
  installTool();
  ns::Clock::shared().useVirtualTime(1'800'000'000);
  const auto postFromWorker = [this] {
    // Shared between the worker and the test, so the flag lives as long as either needs it. It is
    // atomic because one thread writes it while the other reads.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([this, done] {
      controller->testIfIShouldSendSupportError(crmFault());
      *done = true;
    });
    return std::make_pair(std::move(worker), done);
  };
  auto [first, firstDone] = postFromWorker();
  // The test's own thread has to turn the loop, or the question could not appear while the worker
  // waits.
  ASSERT_TRUE(ns::RunLoop::main().runUntil([] { return questionsShown() == 1; }, 10));
  ns::RunLoop::main().runFor(0.2);
  EXPECT_FALSE(*firstDone) << "the poster waits for the answer";
  ASSERT_TRUE(alertWith("Ignore")->answer("Ignore"));
  // Joining stops the main loop from turning, so it comes only after the answer that lets the
  // worker go on.
  first.join();
  ns::RunLoop::main().runFor(0.1);
  auto [second, secondDone] = postFromWorker();
  // In the quiet period the worker should return without a question. The wait ends early when it
  // does, and the short run after it gives a late question the chance to show.
  ns::RunLoop::main().runUntil([done = secondDone] { return done->load(); }, 2);
  ns::RunLoop::main().runFor(0.2);
  EXPECT_EQ(questionsShown(), 0u) << "offered during the quiet period";
  if (const auto offered = alertWith("Ignore")) offered->answer("Ignore");  // frees the worker
  second.join();
  // The loop has already run for at least 0.3 seconds since the answer, so another 1800 carry the
  // clock past the half hour and the third fault is offered.
  ns::RunLoop::main().runFor(1800);
  auto [third, thirdDone] = postFromWorker();
  ASSERT_TRUE(ns::RunLoop::main().runUntil([] { return questionsShown() == 1; }, 10));
  ASSERT_TRUE(alertWith("Ignore")->answer("Ignore"));
  third.join();
  ns::Clock::shared().useRealTime();
}

// Only Ignore starts the quiet period. While the first question is still unanswered, a second
// fault gets its own.
TEST_F(ErrorControllerTest, ABurstIsOfferedOncePerFault) {
  installTool();
  controller->testIfIShouldSendSupportError(crmFault("first"));
  controller->testIfIShouldSendSupportError(crmFault("second"));
  EXPECT_EQ(questionsShown(), 2u);
}

TEST_F(ErrorControllerTest, WithoutTheManagerTheReportShowsNullAndTheAlertComes) {
  // No tool is installed here, so there is nobody to ask. The log entry is written during this
  // call, before the loop turns, with "(null)" for the information.
  controller->testIfIShouldSendSupportError(crmFault());
  EXPECT_THAT(newLogs(), HasSubstr("Tessick application wasn't found anywhere"));
  EXPECT_THAT(newLogs(), HasSubstr("DEBUG INFO\n\t(null)\n"));
  ASSERT_TRUE(alertWith("Send Report")->answer("Send Report"));
  const auto report = waitForReport();
  ASSERT_TRUE(report);
  EXPECT_THAT(report->body->document->bodyHTML(), HasSubstr("<pre>(null)</pre>"));
  EXPECT_EQ(report->headers->toField->addresses,
            (std::vector<std::string>{"support@corvanesoftware.test"}));
  // The alert that offers the download comes through the loop, after the report has opened.
  ns::RunLoop::main().runFor(0.2);
  EXPECT_TRUE(alertWith("Download")) << "the missing-manager alert";
}

// An account with no address leaves no sender for the report. The log entry is still written,
// which shows that the answer did arrive.
TEST_F(ErrorControllerTest, WithoutAnAccountWithAnAddressNoWindowOpens) {
  mail::configureMailAccounts({{"Empty", "Nobody", {}, true}});
  installTool();
  controller->sendSupportError(crmFault());
  answerMailInfo();
  ASSERT_TRUE(waitForLog("DEBUG INFO"));
  ns::RunLoop::main().runFor(0.5);
  EXPECT_TRUE(mail::composeWindows().empty());
}

TEST_F(ErrorControllerTest, TheFromPopUpIsLeftAloneWithoutTheExactTitle) {
  // The pop-up quotes a name holding a comma, so no item reads "Lovelace, Ada <...>".
  mail::configureMailAccounts({{"Work", "Lovelace, Ada", {"ada@acme.test"}, true}});
  installTool();
  controller->sendSupportError(crmFault());
  answerMailInfo();
  const auto report = waitForReport();
  ASSERT_TRUE(report);
  // The From field is changed only when an item's title matches exactly; otherwise the first item
  // stays selected.
  EXPECT_EQ(report->headers->fromChanges, 0);
  EXPECT_EQ(report->headers->fromPopup->indexOfSelectedItem(), 0);
}

// Only the recipient and the subject are given. The dictionary is refused as a whole and the
// refusal is logged, instead of a half-filled window opening.
TEST_F(ErrorControllerTest, AReportDictionaryWithoutItsKeysOpensNothing) {
  controller->sendMessageWithDictionary({{"toAddress", "ada@acme.test"}, {"subject", "s"}});
  EXPECT_THAT(newLogs(), HasSubstr("Missing values for emailDictionary in "
                                   "sendMessageWithDictionary: "));
  ns::RunLoop::main().runFor(0.3);
  EXPECT_TRUE(mail::composeWindows().empty());
}

struct AnswerRow {
  // Passed to the manager as its "--mail-info" mode, and also used as the test's name.
  const char* mode;
  // Whether an answer in this mode must lead to a log entry.
  bool logged;
};
void PrintTo(const AnswerRow& row, std::ostream* out) {
  *out << row.mode;
}

// Adds only the parameter interface, because the fixture is already a GoogleTest test;
// TestWithParam would bring in that base a second time.
class MailInfoAnswerTest : public ErrorControllerTest,
                           public ::testing::WithParamInterface<AnswerRow> {};

// logSupportError writes nothing until the information arrives. An answer that is accepted writes
// the entry and ends the wait; one that is not leaves both the log and the waiting observer as
// they were.
TEST_P(MailInfoAnswerTest, LogsOnlyOnTheAnswerOfThisPlugIn) {
  installTool();
  controller->logSupportError(crmFault());
  EXPECT_EQ(newLogs().find("DEBUG INFO"), std::string::npos) << "nothing before the answer";
  answerMailInfo(GetParam().mode);
  if (GetParam().logged) {
    // Longer than the usual ten seconds, to leave room for the "late" mode.
    ASSERT_TRUE(waitForLog("DEBUG INFO", 1, 15));
    EXPECT_EQ(controller->pendingSystemInfoRequests(), 0u);
  } else {
    // An entry that should not come cannot be waited for, so the loop turns for a fixed time
    // before the log is searched.
    ns::RunLoop::main().runFor(1.5);
    EXPECT_EQ(newLogs().find("DEBUG INFO"), std::string::npos);
    EXPECT_EQ(controller->pendingSystemInfoRequests(), 1u) << "the observer stays";
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, MailInfoAnswerTest,
                         ::testing::Values(AnswerRow{"answer", true}, AnswerRow{"late", true},
                                           AnswerRow{"other-object", false},
                                           AnswerRow{"never", false},
                                           AnswerRow{"oversized", false}),
                         [](const auto& row) {
                           std::string name = row.param.mode;
                           // A test name may not hold a hyphen, so "other-object" becomes
                           // "other_object".
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// One notification only logs and the other also asks the user, so the first leaves the number of
// questions at 0 and the second makes it 1. Both request the system information, hence two
// requests. After removeObservers a further post changes nothing.
TEST_F(ErrorControllerTest, TheObserversTakeBothNotifications) {
  installTool();
  controller->installObservers();
  ns::NotificationCenter::defaultCenter().post("QVLLogSupportErrorNotification", crmFault("one"));
  EXPECT_EQ(questionsShown(), 0u);
  ns::NotificationCenter::defaultCenter().post("QVLLogAndSendSupportErrorNotification",
                                               crmFault("two"));
  EXPECT_EQ(questionsShown(), 1u);
  EXPECT_EQ(controller->pendingSystemInfoRequests(), 2u);
  controller->removeObservers();
  ns::NotificationCenter::defaultCenter().post("QVLLogAndSendSupportErrorNotification",
                                               crmFault("three"));
  EXPECT_EQ(questionsShown(), 1u);
}

}  // namespace

// The announcement feed as the start-up runs it: the plug-in's principal class loaded as the
// client loads it, its announcement host the stand-in feed service, and the service's answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url_loading.h"
#include "plugin/core/announcements/announcement_feed.h"
#include "plugin/core/announcements/message_controller.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "tests/plugin/core/principal/principal_fixture.h"
#include "tests/support/standin_crm.h"

namespace {

using objc::Id;
using qv::core::MessageController;

// A static inside a function is built on first use and outlives the fixtures. The log sink is a
// plain function without access to a fixture, so its lines are kept here.
std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

// The text is copied, since a view need not stay valid once the sink has returned.
void noteLogLine(std::string_view line) {
  logLines().emplace_back(line);
}

class FeedTest : public qvtest::PrincipalTest {
 protected:
  void SetUp() override {
    feeds = std::make_unique<qvtest::StandinCrm>(std::vector<std::string>{}, "feeds.py");
    ns::setURLLoadingSettings({.caFile = feeds->caFile()});
  }
  // The log sink and the loading settings belong to the process, not to the fixture, so both are
  // put back for the tests that follow.
  void TearDown() override {
    ns::setLogSink(previousSink);
    ns::setURLLoadingSettings({});
  }

  // Starts the plug-in with these stand-in switches and stored ids, then lets step B's fetch end.
  void startWith(const std::string& switches, const std::string& displayed = "") {
    // The switches are set before the plug-in is loaded, so the first fetch already meets them.
    feeds->control(switches);
    writeMigratedSettings("<key>MakerAnnouncementHost</key><string>" +
                          feeds->baseUrl().substr(std::string("https://").size()) +
                          "</string><key>DisplayedMessages</key><array>" + displayed + "</array>");
    loadPlugin();
    previousSink = ns::setLogSink(&noteLogLine);
    // The observers are registered before the principal is requested, so a state posted during its
    // start is counted too.
    for (const char* name :
         {qv::core::kNetworkStatusAvailable.data(), qv::core::kNetworkStatusUnavailable.data()})
      statusTokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(
          name, nullptr,
          [this](const ns::Notification& posted) { statuses.push_back(posted.name); }));
    principal = qv::core::sidebarModule();
    ASSERT_TRUE(principal);
    // The two runs bracket the delay of two seconds: at 1.9 seconds no request may have been made,
    // and the next run carries the loop to 2.1.
    ns::RunLoop::main().runFor(1.9);
    ASSERT_TRUE(feedRequests().empty()) << "not before two seconds";
    ns::RunLoop::main().runFor(0.2);
    // The connection's answer arrives on a later turn; the page's on one after it.
    ns::RunLoop::main().runFor(1);
  }

  // The cast gives null when the principal holds no controller, which is how the tests see that
  // none was made or that it was let go.
  std::shared_ptr<MessageController> messageController() const {
    return std::dynamic_pointer_cast<MessageController>(
        objc::send<Id>(principal, "messageController"));
  }
  // The Objective-C truth value is received as a char, so it is compared with 0 to give a bool.
  bool boringIcon() const {
    return objc::send<char>(principal, "shouldUseBoringNetworkUnavailableIcon") != 0;
  }
  // Reads the stored setting rather than the controller, so it shows what was really recorded, in
  // stored order. A missing key gives an empty list.
  std::vector<std::string> displayedIds() const {
    std::vector<std::string> ids;
    if (const auto stored = qv::core::SettingsDomain().objectForKey("DisplayedMessages"))
      for (const auto& id : *stored->as<ns::Array>())
        ids.push_back(*id.as<std::string>());
    return ids;
  }
  // The same server also serves announcement pages, so requests are filtered by the feed's path.
  // The page request for welcome-back.html, for example, is not counted as a fetch.
  std::vector<ns::Dictionary> feedRequests() const {
    std::vector<ns::Dictionary> found;
    for (const auto& entry : feeds->requests()) {
      const auto& fields = *entry.as<ns::Dictionary>();
      if (*ns::find(fields, "path") == ns::Value("/messages/qvl")) found.push_back(fields);
    }
    return found;
  }

  std::unique_ptr<qvtest::StandinCrm> feeds;
  Id principal;
  std::vector<std::string> statuses;
  std::vector<ns::ObserverToken> statusTokens;
  ns::LogSink previousSink;
};

// Follows one announcement from the fetch to the closed window. The steps build on each other: the
// click needs the visible window, and the last check needs the first fetch to be over.
TEST_F(FeedTest, TheFirstDueEntryIsShownOnceAndLetGoWhenItsWindowCloses) {
  startWith("{}", "<string>spring-2026</string>");
  const auto requests = feedRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(*ns::find(requests[0], "verb"), ns::Value("GET"));
  // No body and no fields beyond the transfer's own.
  EXPECT_EQ(*ns::find(requests[0], "body"), ns::Value(""));
  std::vector<std::string> fields;
  for (const auto& [name, value] : *ns::find(requests[0], "headers")->as<ns::Dictionary>())
    fields.push_back(name);
  EXPECT_EQ(fields, (std::vector<std::string>{"Accept", "Host", "User-Agent"}));

  // The first entry was shown and is not persistent; the second is no object; the third is due.
  const auto controller = messageController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->messageURLString(), feeds->baseUrl() + "/announcements/welcome-back.html");
  // The local pointers keep the controller and its window alive after the principal lets go, so
  // the window can still be asked whether it is visible once it has closed.
  const auto window = controller->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(window->title(), "News from Quorvella");
  EXPECT_EQ(controller->defaultButton()->title(), "OK") << "an empty title is OK";
  EXPECT_EQ(controller->otherButton()->title(), "Read more");
  EXPECT_FALSE(controller->otherButton()->isHidden());
  // The new id is added behind the stored one, and the older record is kept.
  EXPECT_EQ(displayedIds(), (std::vector<std::string>{"spring-2026", "welcome-back"}));
  EXPECT_FALSE(boringIcon());

  // The remote page is shown and runs no script: its probe keeps its text.
  auto& frame = controller->messageView()->mainFrame();
  // The frame has a document once the page has arrived; the last second of loop time in startWith
  // allows for that.
  ASSERT_NE(frame.document(), nullptr);
  EXPECT_NE(frame.document()->bodyText().find("no script ran"), std::string::npos);
  EXPECT_FALSE(frame.runsScript());

  // The other button opens its address and closes the window; the principal lets go.
  ui::Workspace::shared().clearOpenedURLs();
  controller->otherButton()->performClick();
  // The loop gets a short run so that work left for a later turn after the click is done before
  // the checks.
  ns::RunLoop::main().runFor(0.1);
  EXPECT_EQ(ui::Workspace::shared().openedURLs(),
            (std::vector<std::string>{"https://www.corvanesoftware.test/news"}));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(messageController());

  // No second fetch in this process, not even when asked.
  objc::send<void(Id)>(objc::getClass("MRPAnnouncementFeed"), "startForPrincipal:", principal);
  // A full day of 86400 seconds passes on the loop. A count that is still 1 rules out a repeating
  // timer as well as the start requested just above.
  ns::RunLoop::main().runFor(86400);
  EXPECT_EQ(feedRequests().size(), 1u);
}

TEST_F(FeedTest, TheLogoMemberSwitchesTheIconWhateverItsValueAndPostsTheStateOnce) {
  startWith(R"({"routes": {"/messages/qvl": "messages-logo.json"}})");
  EXPECT_TRUE(boringIcon());
  // The expected state is taken from the machine's own reachability, so the test holds both with
  // and without a network.
  const std::string expected(qv::core::MRPUtilities::networkReachable()
                                 ? qv::core::kNetworkStatusAvailable
                                 : qv::core::kNetworkStatusUnavailable);
  // Exactly one post is required: 0 would mean the icon changed without telling observers, 2 that
  // the state was announced twice.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), expected), 1);
  EXPECT_FALSE(messageController());
}

// Answers that show nothing and change nothing.
struct QuietCase {
  const char* label;
  const char* switches;
  const char* logLineHolds;  // a line the plug-in writes, or empty
};

void PrintTo(const QuietCase& row, std::ostream* out) {
  *out << row.label;
}

// FeedTest already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class QuietFeed : public FeedTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietFeed, ShowsNothingAndLeavesTheIcon) {
  const auto& row = GetParam();
  startWith(row.switches);
  // The request must have been made, or a quiet result would prove nothing. It also shows that a
  // failed answer is not tried again during the run in startWith.
  EXPECT_EQ(feedRequests().size(), 1u);
  EXPECT_FALSE(messageController());
  EXPECT_FALSE(boringIcon());
  EXPECT_TRUE(displayedIds().empty());
  EXPECT_TRUE(statuses.empty());
  // A null controller alone would not reveal a window left on screen, so the open windows are
  // searched by title as well.
  for (const auto& window : ui::Application::shared().orderedWindows())
    EXPECT_NE(window->title(), "Spring release");
  // The first character of an empty string is the terminating zero, so rows without an expected
  // line skip the search.
  if (*row.logLineHolds) {
    EXPECT_TRUE(std::any_of(
        logLines().begin(), logLines().end(),
        [&](const std::string& line) { return line.find(row.logLineHolds) != std::string::npos; }))
        << "no log line holds: " << row.logLineHolds;
  }
}

// 1 MiB of padding after a readable answer that would switch the icon.
const std::string kOversize = R"({"routes": {"/messages/qvl": "messages-logo.json"}, "pad": )" +
                              std::to_string(qv::core::kAnnouncementFeedCap) + "}";

// The oversize row points at the answer that switches the icon in the test above, so reading it
// despite the cap would fail the icon check. Its string lives at namespace scope, which keeps the
// stored pointer valid for the whole run.
INSTANTIATE_TEST_SUITE_P(
    Answers, QuietFeed,
    ::testing::Values(
        QuietCase{"empty", R"({"routes": {"/messages/qvl": "messages-empty.json"}})", ""},
        QuietCase{"an array", R"({"routes": {"/messages/qvl": "messages-array.json"}})", ""},
        QuietCase{"malformed", R"({"routes": {"/messages/qvl": "messages-malformed.json"}})", ""},
        QuietCase{"an error page", R"({"status": 500})", ""},
        QuietCase{"no answer", R"({"drop": true})", ""},
        QuietCase{"a local file address", R"({"routes": {"/messages/qvl": "messages-local.json"}})",
                  ""},
        QuietCase{"over the cap", kOversize.c_str(),
                  "answer is larger than 1048576 bytes and is not read"}),
    [](const auto& testCase) {
      // Test names may hold just letters, digits and underscores, so "an error page" becomes
      // "an_error_page". Labels must still differ after this change, as GoogleTest rejects
      // duplicate names.
      std::string name = testCase.param.label;
      // The cast is needed because isalnum is undefined for negative char values other than EOF.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace

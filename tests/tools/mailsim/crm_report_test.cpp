// What `crm` prints for a principal reached through the runtime, with stand-in runtime classes for
// the principal, the CRM client and its user, a real cache context and real notifications posted
// on the default centre.

#include "tools/mailsim/crm_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "platform/coredata/context.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/objc/runtime.h"

namespace {

using objc::Id;
using objc::Object;
using objc::SEL;

// What the stand-in classes answer; each test sets it.
struct Answers {
  bool allowed = false;
  bool network = false;
  std::string apiKey;
  std::string username;
  // The three objects are null until a test sets them, which is how the report meets a missing
  // user, client or cache.
  Id user;
  Id client;
  Id moc;
};

Answers& answers() {
  static Answers shared;
  return shared;
}

// The callables take the receiver and the selector first, as Objective-C method implementations
// do.
template <class F>
void add(objc::Class& cls, const char* name, F method) {
  objc::addMethod(&cls, objc::sel(name), objc::imp(method));
}

// The function-local static defines the class at the first call and returns the same one
// afterwards, so several tests can ask for it without defining the name twice.
objc::Class* userClass() {
  static objc::Class* const cls =
      objc::defineClass({.name = "MailsimTestCrmUser", .setup = [](objc::Class& c) {
                           // The number and the name below come back in the report as "user: 42
                           // Jane Doe".
                           add(c, "identifier", [](Object&, SEL) { return 42LL; });
                           add(c, "fullName", [](Object&, SEL) { return std::string("Jane Doe"); });
                         }});
  return cls;
}

objc::Class* clientClass() {
  static objc::Class* const cls = objc::defineClass(
      {.name = "MailsimTestCrmClient", .setup = [](objc::Class& c) {
         add(c, "allowedToFulfillRequests", [](Object&, SEL) { return answers().allowed; });
         add(c, "hasNetworkConnection", [](Object&, SEL) { return answers().network; });
         add(c, "apiKey", [](Object&, SEL) { return answers().apiKey; });
         // Derived from the three inputs instead of being set by itself, so a test cannot make it
         // contradict them: network alone, with no permission and no key, gives no.
         add(c, "canFulfillRequests", [](Object&, SEL) {
           return answers().allowed && answers().network && !answers().apiKey.empty();
         });
         add(c, "username", [](Object&, SEL) { return answers().username; });
         add(c, "user", [](Object&, SEL) -> Id { return answers().user; });
       }});
  return cls;
}

objc::Class* principalClass() {
  static objc::Class* const cls = objc::defineClass(
      {.name = "MailsimTestCrmPrincipal", .setup = [](objc::Class& c) {
         add(c, "remoteController", [](Object&, SEL) -> Id { return answers().client; });
         add(c, "moc", [](Object&, SEL) -> Id { return answers().moc; });
       }});
  return cls;
}

// Makes an in-memory cache with two entities but inserts rows for Contact alone, so
// cacheWithContacts(3) should be reported as Contact 3 and LeadSource 0. Nothing here saves the
// context; the expected counts are of rows just inserted.
std::shared_ptr<cd::Context> cacheWithContacts(int contacts) {
  const ns::Dictionary idOnly{{"attributes", ns::Dictionary{{"Id", "integer"}}}};
  auto model = cd::Model::fromValue(
      ns::Dictionary{{"entities", ns::Dictionary{{"Contact", idOnly}, {"LeadSource", idOnly}}}});
  EXPECT_TRUE(model) << model.error();
  auto coordinator =
      std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(std::move(*model)));
  EXPECT_TRUE(coordinator->addInMemoryStore());
  auto context = cd::Context::make(coordinator);
  for (int i = 0; i < contacts; ++i)
    context->insert("Contact");
  return context;
}

class CrmReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    // Clears what an earlier test set before the new principal can be asked for anything.
    answers() = Answers{};
    principal_ = objc::make(principalClass());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no report is made from a
    // null principal.
    ASSERT_NE(principal_, nullptr);
  }
  // The shared answers outlive the fixture, so resetting them here drops their hold on the user,
  // client and context when the test ends.
  void TearDown() override { answers() = Answers{}; }

  // The log belongs to the test, which has to create it before posting whatever the report should
  // list.
  std::string report(const mailsim::CrmNoticeLog& log) const {
    std::ostringstream out;
    mailsim::printCrmReport(principal_, log, out);
    return out.str();
  }

  Id principal_;
};

TEST_F(CrmReport, AReadyClientShowsItsInputsAndUserButNeverItsKey) {
  answers() = {.allowed = true,
               .network = true,
               .apiKey = "sekrit-token-7731",
               .username = "jane@example.com",
               .user = objc::make(userClass()),
               .client = objc::make(clientClass()),
               .moc = cacheWithContacts(3)};
  const mailsim::CrmNoticeLog log;
  const auto text = report(log);
  for (const char* line :
       {"CRM client (MailsimTestCrmClient):\n", "  allowedToFulfillRequests: yes\n",
        "  hasNetworkConnection: yes\n", "  apiKey: held\n", "  canFulfillRequests: yes\n",
        "  username: jane@example.com\n", "user: 42 Jane Doe\n", "cache rows:\n", "  Contact: 3\n",
        "  LeadSource: 0\n", "notifications: 0 seen\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  }
  // Searching for the start of the key also catches a report that shows a shortened form of it.
  EXPECT_EQ(text.find("sekrit"), std::string::npos) << text;
}

TEST_F(CrmReport, AClientWithoutAccountIsNotReadyAndHasNoUser) {
  // With the network up and the rest left at its defaults, the report must show that a connection
  // by itself does not make the client ready.
  answers().network = true;
  answers().client = objc::make(clientClass());
  answers().moc = cacheWithContacts(0);
  const mailsim::CrmNoticeLog log;
  const auto text = report(log);
  for (const char* line :
       {"  allowedToFulfillRequests: no\n", "  hasNetworkConnection: yes\n", "  apiKey: none\n",
        "  canFulfillRequests: no\n", "  username: none\n", "user: none\n", "  Contact: 0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  }
}

TEST_F(CrmReport, WithoutClientOrCacheEachSaysNone) {
  const mailsim::CrmNoticeLog log;
  const auto text = report(log);
  // Matching both lines as one string also checks that the user line directly follows the client
  // line.
  EXPECT_NE(text.find("CRM client: none\nuser: none\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cache: none\n"), std::string::npos) << text;
}

TEST_F(CrmReport, KeepsTheLastCrmNotificationsWithTheirTableAndRequest) {
  // The log keeps 20 entries but counts further. One found-customer notice, 23 load notices and
  // one settings notice make 25, so req-0 to req-4 drop out and req-5 to req-23 stay, 19 entries,
  // with the settings notice as the twentieth.
  const mailsim::CrmNoticeLog log(20);
  auto& center = ns::NotificationCenter::defaultCenter();
  center.post("MRPLoadFoundCustomerNotification", nullptr,
              {{"MRPLoadNotificationType", "Contact"}, {"MRPRequestIdentifier", "req-0"}});
  for (int i = 1; i <= 23; ++i) {
    center.post("MRPLoadSucceededNotification", nullptr,
                {{"MRPLoadNotificationType", "ContactAction"},
                 {"MRPRequestIdentifier", "req-" + std::to_string(i)}});
  }
  // Carries the same detail keys as the CRM notices, so it shows that the log chooses by the
  // notification's name and not by its details.
  center.post("NSWindowDidResizeNotification", nullptr,
              {{"MRPLoadNotificationType", "Contact"}, {"MRPRequestIdentifier", "other"}});
  center.post("QVLISAppSettingsChangedNotification");
  const auto text = report(log);

  EXPECT_NE(text.find("notifications: 25 seen, the last 20:\n"), std::string::npos) << text;
  // The oldest five went; the newest twenty are listed oldest first.
  EXPECT_EQ(text.find("request: req-4\n"), std::string::npos) << text;
  const auto oldest = text.find(
      "  MRPLoadSucceededNotification  table: ContactAction  request: "
      "req-5\n");
  const auto last = text.find("request: req-23\n");
  EXPECT_NE(oldest, std::string::npos) << text;
  EXPECT_LT(oldest, last);
  // A notification without details is listed by its name alone; others are not listed.
  EXPECT_NE(text.find("  QVLISAppSettingsChangedNotification\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("NSWindowDidResize"), std::string::npos) << text;
  EXPECT_EQ(text.find("other"), std::string::npos) << text;
}

TEST_F(CrmReport, CountsNotificationsPostedFromOtherThreads) {
  const mailsim::CrmNoticeLog log;
  std::thread poster([] {
    ns::NotificationCenter::defaultCenter().post("MRPLoadBasicFailureNotification", nullptr,
                                                 {{"MRPRequestIdentifier", "req-from-thread"}});
  });
  // Joining first means the post has returned before the log is read. No run loop is turned here,
  // so the log must have taken the notice by then.
  poster.join();
  EXPECT_EQ(log.seen(), 1U);
  // Fatal, because front() on an empty list would be undefined behaviour.
  ASSERT_EQ(log.recent().size(), 1U);
  EXPECT_EQ(log.recent().front().requestIdentifier, "req-from-thread");
  // The notice was posted without a table entry, which must leave the field empty and not lose the
  // record.
  EXPECT_TRUE(log.recent().front().table.empty());
}

}  // namespace

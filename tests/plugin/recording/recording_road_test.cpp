// The recording road against the stand-in CRM: a message is looked up, attached by the CRM client,
// and recorded and announced only once the CRM took it; an unknown person is offered for adding,
// an unreachable CRM explained, and the recipient of a message to the user's own address chosen.

#include "plugin/recording/recording_road.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/appkit/alert.h"
#include "platform/coredata/context.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/user_notification.h"
#include "platform/mail/account.h"
#include "platform/mail/message_viewer.h"
#include "platform/mail/release.h"
#include "platform/objc/associations.h"
#include "platform/objc/block.h"
#include "platform/xmlrpc/connection_manager.h"
#include "plugin/core/principal/local_store.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/crm/crm_client.h"
#include "plugin/recording/delivery_controller.h"
#include "plugin/recording/destination_chooser.h"
#include "plugin/recording/message_info.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"
#include "tests/plugin/crm/crm_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using objc::Id;
using qv::recording::DeliveryController;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvtest;

constexpr const char* kStartRefresh = "valid-start-refresh";

// The principal instance, as far as the road needs it: the CRM cache and the preferences page.
struct Principal {
  // The method bodies FakePrincipal installs capture nothing, so the state they answer from has to
  // be reachable through a static.
  static Principal& shared() {
    static Principal principal;
    return principal;
  }
  // Set by the fixture's SetUp and emptied in its TearDown, so `moc` answers null between tests.
  // It is read at the time of the call, which lets one class definition serve a new cache per
  // test.
  std::shared_ptr<cd::Context> cache;
  Id instance;
  std::atomic<int> prefsShown{0};
};

// Defines a class under the name the plug-in's principal class has, so code that finds it by that
// name gets this one. `sharedInstance` and `showPrefsPanelNow` are added to the metaclass and so
// are class methods; `moc` is an instance method.
class FakePrincipal : public ::testing::Environment {
 public:
  void SetUp() override {
    // The tests tell main-thread from worker calls, so the thread that runs them has to be the one
    // bound to the main run loop before a test starts.
    ns::RunLoop::bindMainToCurrentThread();
    objc::Class* cls = objc::defineClass(
        {.name = std::string(qv::core::kExternalClassName), .setup = [](objc::Class& made) {
           objc::addMethod(
               made.metaclass(), objc::sel("sharedInstance"),
               objc::imp([](objc::Class&, objc::SEL) { return Principal::shared().instance; }));
           objc::addMethod(
               made.metaclass(), objc::sel("showPrefsPanelNow"),
               objc::imp([](objc::Class&, objc::SEL) { ++Principal::shared().prefsShown; }));
           objc::addMethod(&made, objc::sel("moc"), objc::imp([](objc::Object&, objc::SEL) -> Id {
             return Principal::shared().cache;
           }));
         }});
    ASSERT_NE(cls, nullptr);
    // The instance can be filled in after the class is defined, because `sharedInstance` reads it
    // when it is called and not when it is installed.
    Principal::shared().instance = objc::make(cls);
  }
};

// GoogleTest owns registered environments and sets them up in the order of registration, so the
// principal class exists before the hooks are grafted. Keep these two lines in this order.
const auto* const kPrincipal = ::testing::AddGlobalTestEnvironment(new FakePrincipal);
const auto* const kHooks = ::testing::AddGlobalTestEnvironment(new GraftedHooks);

// Each message is sent a minute after the one before, so no two share an identity (whole seconds
// of the date sent and the sender).
std::shared_ptr<mail::Message> message(const std::string& headers, const std::string& rest = {}) {
  // The counter runs on over the tests of the process because they share one record store: a
  // message with the identity of an earlier test's message could pass for already recorded. The
  // hour is 10 plus a sixtieth of the counter, so number 0 is dated 10:00 and number 61 is dated
  // 11:01. The scheme has room for 840 messages, the last at 23:59.
  static int made = 0;
  const int minutes = made++;
  char date[64];
  std::snprintf(date, sizeof date, "Date: Tue, 30 Dec 2014 %02d:%02d:00 +0000\r\n",
                10 + minutes / 60, minutes % 60);
  // `headers` must end in a line break, since the subject follows directly. `rest` has to bring
  // the blank line that ends the header block, as the default body does.
  return messageFrom(headers + "Subject: Quote\r\n" + date + "Message-ID: <" +
                     std::to_string(minutes) + "@test>\r\n" +
                     (rest.empty() ? "\r\nPlease send a quote.\r\n" : rest));
}

class RoadTest : public CrmTest {
 public:
  // A way in for code outside the fixture, such as AddingSidebar, which changes the CRM's answers
  // from inside a method call.
  static StandinCrm* standin() { return crm.get(); }

 protected:
  static void SetUpTestSuite() {
    crm = std::make_unique<StandinCrm>(
        std::vector<std::string>{"--client-id", kClientId, "--client-secret", kClientSecret,
                                 "--access-token", kStartToken, "--refresh-token", kStartRefresh});
    logHome = std::make_unique<TempHome>();
    qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(
        {}, std::string("com.corvanesoftware.Quorvella"));
    qvl::MRPLogSetup::setDebugLevel(31);
    qvl::flushLogs();
  }

  void SetUp() override {
    CrmTest::SetUp();
    ASSERT_TRUE(settings.setObject("ApplicationUserName", "ada@acme.test"));
    ASSERT_TRUE(settings.setObject("ApplicationName", "acme"));
    ASSERT_TRUE(settings.setObject("InfusionsoftIDForUser", 7));
    storeEntry(kAccessEntry, kStartToken);
    storeEntry(kRefreshEntry, kStartRefresh);
    storeEntry(kExpiryEntry, expiryIn(3600));
    mail::configureMailAccounts({{.name = "Work",
                                  .fullUserName = "Ann Own",
                                  .emailAddresses = {"ann@own.test", "desk@own.test"}}});

    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    auto coordinator =
        std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    ASSERT_TRUE(coordinator->addInMemoryStore());
    // The cache is built anew on an in-memory store, so a contact looked up in one test is not
    // already known in the next, where it would suppress the request being counted.
    cache = cd::Context::make(coordinator);
    Principal::shared().cache = cache;
    Principal::shared().prefsShown = 0;

    // The client is made through its registered class name. The cast gives null if that class is
    // not backed by the expected C++ type, which the assertion after it catches.
    client = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    ASSERT_TRUE(client);
    client->setMoc(cache);
    // The user arrives through work on the main loop, so the loop has to run here. The further 11
    // seconds let timers of the start-up fire now and not in the middle of a test, and settle()
    // then waits for the requests they started.
    ASSERT_TRUE(loop.runUntil([&] { return client->user() != nullptr; }, 30));
    loop.runFor(11);
    settle();
    client->setAllowedToFulfillRequests(true);
    ASSERT_TRUE(client->canFulfillRequests());

    // The shared controller keeps its private context on the first store it was given: one store
    // for the program, and each test counts the records it added.
    if (!store) {
      // The bundle is kept in a static next to the store because the store is opened with a raw
      // pointer to it.
      bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE).value();
      store = qv::core::openLocalMessageStore(bundle.get(),
                                              ns::Result<std::filesystem::path>(dir->path()));
    }
    ASSERT_TRUE(store && store->coordinator()->hasStore());
    controller = DeliveryController::sharedController();
    controller->setMoc(store);
    // Taken once the store is in place and before the test acts. With 5 records left by earlier
    // tests and one added by this one, records() gives 6 - 5 = 1.
    recordsBefore = allRecords();
    controller->setRemoteController(client);
    ui::resetAlerts();
    ns::UserNotificationCenter::defaultCenter().removeAllDelivered();
    // This comes last, because making the client has already sent requests; left in the list, they
    // would be counted by calls() and attaches().
    crm->control(R"({"clearRequests": true})");
  }

  void TearDown() override {
    crm->control("{}");
    settle();
    ui::resetAlerts();
    controller->setRemoteController(nullptr);
    ASSERT_TRUE(controller->queue().sync([] {}));
    client.reset();
    Principal::shared().cache.reset();
    cache.reset();
    mail::setMailAccounts({});
    CrmTest::TearDown();
  }

  // An answer can lead to another request, so one moment without active connections is not enough:
  // the wait is repeated three times with a little loop time between. A failed assertion here ends
  // only this helper, not the test that called it.
  void settle() {
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(loop.runUntil(
          [] { return xmlrpc::ConnectionManager::shared().activeIdentifiers().empty(); }, 30));
      loop.runFor(0.05);
    }
  }

  // Runs the main loop until `done`, for up to `seconds` of real time: the road's requests run on
  // real threads, which the virtual clock's runUntil waits for only a short quiet while.
  bool waitFor(const std::function<bool()>& done, double seconds = 60) {
    // The deadline uses the steady clock, not the loop's virtual one, because the worker threads
    // need real time to finish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // `done` is tested before the deadline, so a condition met in the last half-second slice still
    // counts as success, and one already met returns true without running the loop.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      loop.runUntil(done, 0.5);
    }
    return true;
  }

  // Runs the main loop until the message left the road (answered, refused or ended).
  void untilOffTheRoad(const std::shared_ptr<mail::Message>& sent) {
    // Three steps, because leaving the road is not the end of the work: the id disappears from the
    // controller, the empty block lets queued record work finish, and a short run of the loop
    // delivers what was posted to the main thread. Counting records or alerts before that could
    // come too early.
    const std::string id = objc::send<std::string>(sent, "uniqueQuorvellaID");
    ASSERT_TRUE(waitFor([&] { return !controller->isOnRoad(id); }));
    ASSERT_TRUE(controller->queue().sync([] {}));
    loop.runFor(0.05);
  }

  // A difference of unsigned counts, so it relies on the store not losing records during a test; a
  // smaller total would wrap to a huge number.
  std::size_t records() { return allRecords() - recordsBefore; }
  // Reads through a new context on the same coordinator, so it sees what was saved to the store
  // and not objects still pending in another context.
  std::size_t allRecords() {
    auto reader = cd::Context::make(store->coordinator());
    return qv::recording::orLogged(qv::recording::fetchEverything(reader)).size();
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> seen;
    for (const auto& note : ns::UserNotificationCenter::defaultCenter().delivered())
      seen.push_back(note.title);
    return seen;
  }

  // The parameters of every attach the stand-in decoded, the key dropped.
  std::vector<ns::Array> attaches() const {
    // The parameter arrays are copied whole and in the order of arrival. Tests index them from 0:
    // the contact id is at 1, the HTML body at 9, the plain text at 10.
    std::vector<ns::Array> found;
    for (const auto& entry : arrived("/crm/xmlrpc/v1")) {
      const auto& call = dict(entry, "xmlrpc");
      if (text(call, "method") != "APIEmailService.attachEmail") continue;
      found.push_back(*ns::find(call, "params")->as<ns::Array>());
    }
    return found;
  }
  // The comparison adds 1 for a match and 0 otherwise. Calls the CRM answered with a refusal count
  // as well, since what is looked at is the request.
  std::size_t calls(std::string_view method) const {
    std::size_t count = 0;
    for (const auto& entry : arrived("/crm/xmlrpc/v1"))
      count += text(dict(entry, "xmlrpc"), "method") == method;
    return count;
  }

  // The result of the wait is dropped on purpose: after 20 seconds without an alert the list comes
  // back empty, and the callers' assertion of exactly one alert reports it.
  std::vector<std::shared_ptr<ui::Alert>> alertsWhenIdle() {
    waitFor([] { return !ui::shownAlerts().empty(); }, 20);
    return ui::shownAlerts();
  }

  qv::core::SettingsDomain settings;
  std::shared_ptr<cd::Context> cache;
  std::shared_ptr<qv::crm::InfusionsoftController> client;
  // Static, because the shared controller goes on using the store in this directory after a single
  // test's fixture is gone.
  static inline std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  static inline std::shared_ptr<ns::Bundle> bundle;
  static inline std::shared_ptr<cd::Context> store;
  std::size_t recordsBefore = 0;
  std::shared_ptr<DeliveryController> controller;
};

// --- The record follows the CRM's answer ---------------------------------------------------------

struct AnswerRow {
  // The label is also the test's name, so it may hold only letters, digits and underscores, and
  // the test compares it with "Fault" to choose an extra check.
  const char* label;
  const char* switches;
  // Takes the connection away on the client's side, whereas `switches` changes how the CRM
  // behaves.
  bool offline;
  bool recorded;
  double transferTimeout = 0;  // seconds the attach waits for its answer; 0: the client's own
};

// GoogleTest finds this by its name and prints the label for a row. Without it, failure messages
// would show the raw bytes of the struct, pointers included.
void PrintTo(const AnswerRow& row, std::ostream* os) {
  *os << row.label;
}

class AttachAnswers : public RoadTest, public ::testing::WithParamInterface<AnswerRow> {};

// Calls the client's attach directly, skipping the look-up, and checks that its outcome decides
// everything after it: a record and one notice on success, neither on failure, and exactly one
// user notification in both cases.
TEST_P(AttachAnswers, RecordAndAnnouncementFollowTheAttachAnswer) {
  const auto& row = GetParam();
  const auto received = message("From: Sam Smith <sam@smith.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  crm->control(row.switches);
  if (row.offline) setOnline(false);
  if (row.transferTimeout > 0) client->setTransferTimeout(row.transferTimeout);
  // The observers are added before the attach starts, because a notification posted while nobody
  // listens is not kept for later.
  std::size_t notices = 0;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      qv::recording::kMessageAddedNotification, nullptr,
      [&](const ns::Notification&) { ++notices; });
  std::string reports;
  auto reported = ns::NotificationCenter::defaultCenter().addObserver(
      "QVLLogAndSendSupportErrorNotification", nullptr,
      [&](const ns::Notification& note) { reports += ns::valueOf(note.object).description(); });
  // The attach, as the road calls it once the contact is known.
  std::atomic<bool> done{false};
  // The attach blocks until it has its answer, so it runs on its own thread while this one keeps
  // the main loop going. `done` is atomic because one thread writes it and the other polls it.
  std::thread attaching([&] {
    (void)client->addMessage(received, ns::Value(102));
    done = true;
  });
  // A held attach that is still waiting after half the default time-out waits for the default.
  const double bound = row.transferTimeout > 0 ? qv::crm::kTransferTimeoutSeconds / 2 : 60;
  EXPECT_TRUE(waitFor([&] { return done.load(); }, bound)) << "the attach ended at its time-out";
  if (!done) crm->control("{}");  // the stand-in answers it
  attaching.join();
  ASSERT_TRUE(controller->queue().sync([] {}));
  loop.runFor(0.1);
  EXPECT_EQ(records(), row.recorded ? 1u : 0u);
  EXPECT_EQ(notices, row.recorded ? 1u : 0u);
  // ElementsAre also fixes the number, so the row whose key is refused once and then renewed must
  // not show a failure before its success.
  EXPECT_THAT(titles(), ElementsAre(row.recorded ? "Added email to Infusionsoft"
                                                 : "Email not added to Infusionsoft"));
  const std::string id = objc::send<std::string>(received, "uniqueQuorvellaID");
  EXPECT_FALSE(controller->isOnRoad(id));
  EXPECT_EQ(controller->haveAdded(id), row.recorded) << "the record button offers it again";
  // No secret in the log, whatever the answer.
  const std::string logs = logText();
  EXPECT_THAT(logs, Not(HasSubstr(kStartToken)));
  // Every string contains the empty one, so without the replacement text this check would fail
  // whenever the client holds no key.
  EXPECT_THAT(logs, Not(HasSubstr(client->apiKey().empty() ? "<no key>" : client->apiKey())));
  for (const auto& note : ns::UserNotificationCenter::defaultCenter().delivered())
    EXPECT_TRUE(note.userInfo.empty());
  // Nor in the settings or the error reports, which hold no message body either.
  for (const std::string& kept : {settingsFileText(), reports}) {
    EXPECT_THAT(kept, Not(HasSubstr(kStartToken)));
    EXPECT_THAT(kept, Not(HasSubstr("Please send a quote.")));
  }
  if (std::string(row.label) == "Fault") {
    EXPECT_THAT(reports, HasSubstr("[DatabaseError]"));
  }
  // Exactly one attach shows that the time-out was not followed by a second try, which could have
  // added the message twice.
  if (row.transferTimeout > 0) {
    // The CRM had the attach (it holds it still) and the client stopped waiting for its answer.
    EXPECT_EQ(calls("APIEmailService.attachEmail"), 1u);
    const auto delivered = ns::UserNotificationCenter::defaultCenter().delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered.front().informativeText, HasSubstr("could not be reached"));
  }
  if (row.offline) setOnline(true);
}

// The two key rows differ in how long the refusal lasts: `invalidKeyTimes` 1 refuses once, so the
// attempt after the renewal succeeds and is recorded, while `invalidKey` refuses that one too. The
// last 1 in the TimedOut row is its transfer time-out in seconds; the other rows leave it at 0 and
// keep the client's own.
INSTANTIATE_TEST_SUITE_P(
    Road, AttachAnswers,
    ::testing::Values(
        AnswerRow{"Success", "{}", false, true},
        AnswerRow{"InvalidKeyThenSuccess", R"({"invalidKeyTimes": 1})", false, true},
        AnswerRow{
            "Fault",
            R"({"methods": {"APIEmailService.attachEmail": {"fault": {"code": 5, "text": "[DatabaseError]Try later"}}}})",
            false, false},
        AnswerRow{"InvalidKeyAlsoAfterRenewal", R"({"invalidKey": true})", false, false},
        AnswerRow{"Dropped", R"({"drop": true})", false, false},
        AnswerRow{"TimedOut", R"({"hold": ["APIEmailService.attachEmail"]})", false, false, 1},
        AnswerRow{"Offline", "{}", true, false}),
    [](const auto& row) { return std::string(row.param.label); });

// Goes in through the free function for received messages, not through the controller, and pins
// the position and type of the values in the attach call.
TEST_F(RoadTest, TheCrmDecodesFifteenTypedParametersOfAReceivedHtmlMessage) {
  const auto received = message(
      "From: Sam Smith <sam@smith.test>\r\nTo: Ann <ann@own.test>, cy@far.test\r\n"
      "Cc: di@far.test\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=b\r\n",
      "\r\n--b\r\nContent-Type: text/plain\r\n\r\nHi text\r\n--b\r\nContent-Type: text/html\r\n\r\n"
      "<html><body><p>Hi html</p></body></html>\r\n--b--\r\n");
  ASSERT_TRUE(received);
  qv::recording::recordReceivedMessage(received, nullptr);
  untilOffTheRoad(received);
  const auto sent = attaches();
  ASSERT_EQ(sent.size(), 1u);
  const ns::Array& params = sent.front();
  ASSERT_EQ(params.size(), 15u);
  EXPECT_EQ(params[1], ns::Value(102));
  EXPECT_EQ(params[2], ns::Value("Sam Smith"));
  EXPECT_EQ(params[3], ns::Value("sam@smith.test"));
  // Recipients arrive as bare addresses joined by a semicolon and a space; the name "Ann" is
  // dropped here, while the sender's name has a parameter of its own.
  EXPECT_EQ(params[4], ns::Value("ann@own.test; cy@far.test"));
  EXPECT_EQ(params[5], ns::Value("di@far.test"));
  EXPECT_EQ(params[7], ns::Value("Html"));
  EXPECT_THAT(*params[9].as<std::string>(), HasSubstr("<p>Hi html</p>"));
  EXPECT_THAT(*params[10].as<std::string>(), HasSubstr("Hi text"));
  // The message is dated 10:xx UTC and the CRM gets it five hours behind, hence hour 05. That
  // needs it to be among the first sixty messages message() makes, since the next is dated 11:00.
  EXPECT_THAT(*params[13].as<std::string>(), HasSubstr("2014-12-30 05:"));
  // The last parameter tells the direction: 0 for a received message, and 1 for one the user sent,
  // as the next test checks.
  EXPECT_EQ(params[14], ns::Value(std::int64_t{0}));
  EXPECT_TRUE(ui::shownAlerts().empty());
  EXPECT_EQ(records(), 1u);
}

// Several recipients alone do not bring up the chooser. None of these three is the user's own
// address, so the first one, Sam with id 102, is taken at once.
TEST_F(RoadTest, ASentTextMessageGoesToItsFirstToWithoutChooser) {
  const auto sent = message(
      "From: Ann Own <ann@own.test>\r\nTo: Sam <sam@smith.test>, jo@bloggs.test, x@y.test\r\n");
  ASSERT_TRUE(sent);
  controller->addMessageToInfusionsoft(sent, nullptr);
  untilOffTheRoad(sent);
  const auto found = attaches();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front()[1], ns::Value(102));
  EXPECT_EQ(found.front()[7], ns::Value("TEXT"));
  // A message with plain text alone still fills the HTML position, with an empty string, so the
  // later parameters keep their places.
  EXPECT_EQ(found.front()[9], ns::Value(""));
  EXPECT_EQ(found.front()[14], ns::Value(std::int64_t{1}));
  EXPECT_TRUE(ui::shownAlerts().empty());
}

TEST_F(RoadTest, AttachmentsGoIntoTheFileBoxAndARefusedOneIsSaidSo) {
  const auto received = message(
      "From: Sam Smith <sam@smith.test>\r\nTo: ann@own.test\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n",
      "\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee files\r\n"
      "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=run.exe\r\n\r\nMZ\r\n--b--\r\n");
  ASSERT_TRUE(received);
  controller->addMessageToInfusionsoft(received, nullptr);
  untilOffTheRoad(received);
  // Both files are sent, so it is the CRM and not the client that turns run.exe down. The refusal
  // does not stop the message: it is attached with a line about each file, and recorded.
  EXPECT_EQ(calls("FileService.uploadFile"), 2u);
  const auto found = attaches();
  ASSERT_EQ(found.size(), 1u);
  const std::string text = *found.front()[10].as<std::string>();
  EXPECT_THAT(text, HasSubstr("------ 2 Attachments ------"));
  EXPECT_THAT(text, HasSubstr("a.pdf => https://acme.crm.test/Download?Id="));
  EXPECT_THAT(text, HasSubstr("run.exe => Infusionsoft rejected this file attachment."));
  // The alert can appear after the message has left the road, so it gets its own wait; the size
  // check below reports a wait that ran out.
  waitFor([] { return !ui::shownAlerts().empty(); }, 5);
  ASSERT_EQ(ui::shownAlerts().size(), 1u) << "one alert for the refused type";
  EXPECT_THAT(ui::shownAlerts().front()->messageText(), HasSubstr("run.exe"));
  EXPECT_THAT(logText(), Not(HasSubstr("JVBERi0="))) << "no attachment bytes in the log";
  EXPECT_EQ(records(), 1u);
}

// An upload waits for its answer on the calling thread. Asked on the main thread it returns no id
// and sends nothing; the same call from a worker succeeds.
TEST_F(RoadTest, AnUploadIsRefusedOnTheMainThreadAndTakesBothFormsElsewhere) {
  EXPECT_EQ(client->uploadToFileBox("a.pdf", "JVBERi0=", ns::Value(102)), std::nullopt);
  EXPECT_EQ(calls("FileService.uploadFile"), 0u) << "nothing sent from the main thread";
  std::optional<std::int64_t> withContact;
  std::optional<std::int64_t> without;
  std::optional<std::int64_t> path;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    withContact = client->uploadToFileBox("a.pdf", "JVBERi0=", ns::Value(102));
    without = client->uploadToFileBox("b.pdf", "JVBERi0=", std::nullopt);
    path = client->uploadToFileBox("../x.pdf", "JVBERi0=", std::nullopt);
    done = true;
  });
  EXPECT_TRUE(waitFor([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(withContact && without);
  EXPECT_GE(*withContact, 1);
  EXPECT_GT(*without, *withContact);
  EXPECT_EQ(path, std::nullopt) << "the stand-in refuses a name that is a path";
  std::vector<std::size_t> sizes;
  for (const auto& entry : arrived("/crm/xmlrpc/v1")) {
    const auto& call = dict(entry, "xmlrpc");
    if (text(call, "method") == "FileService.uploadFile")
      sizes.push_back(ns::find(call, "params")->as<ns::Array>()->size());
  }
  // The contact is left out of the call when there is none, not sent as an empty value, which
  // makes three parameters instead of four. The refused path name is in the list too, because it
  // did reach the CRM.
  EXPECT_THAT(sizes, ElementsAre(4u, 3u, 3u)) << "key, contact, name, data; or key, name, data";
}

// With no recipient the chooser opens with an empty list. Confirming must then leave it open, as
// there is no address to look up, and closing with tag 0 cancels and takes the message off the
// road.
TEST_F(RoadTest, TheChooserOfAMessageWithoutToConfirmsNobody) {
  const auto note = message("From: Ann Own <ann@own.test>\r\n");
  ASSERT_TRUE(note);
  auto window = ui::Window::make(ui::Rect{{0, 0}, {800, 600}});
  controller->addMessageToInfusionsoft(note, window);
  const auto chooser =
      std::dynamic_pointer_cast<qv::recording::DestinationChooser>(controller->chooserController());
  ASSERT_TRUE(chooser && chooser->isShowing());
  EXPECT_TRUE(chooser->emailList().empty());
  chooser->close(qv::recording::kChooserConfirmTag);
  EXPECT_TRUE(chooser->isShowing()) << "no empty address is looked up";
  chooser->close(0);
  untilOffTheRoad(note);
  EXPECT_EQ(calls("ContactService.findByEmail"), 0u);
  EXPECT_FALSE(chooser->isShowing());
}

// --- Unknown people, an unreachable CRM ----------------------------------------------------------

TEST_F(RoadTest, AnUnknownPersonIsOfferedAndNotNowRecordsNothing) {
  const auto received = message("From: Nobody <nobody@nowhere.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  const std::string id = objc::send<std::string>(received, "uniqueQuorvellaID");
  // The flag is set beforehand so that its absence at the end proves the road removed it; without
  // this line the last check on it would show nothing.
  controller->setShouldSend(true, id);
  controller->addMessageToInfusionsoft(received, nullptr);
  const auto alerts = alertsWhenIdle();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front()->messageText(), "CUST_NOT_IN_IS_ADD?");
  EXPECT_THAT(alerts.front()->informativeText(), HasSubstr("nobody@nowhere.test"));
  EXPECT_THAT(alerts.front()->buttons(), ElementsAre("ADD_CUSTOMER_BUTTON", "NOT_NOW_BUTTON"));
  // The association is keyed by the selector's address, so setter and reader must use the same
  // selector name.
  EXPECT_TRUE(
      objc::associatedObject(*received, objc::sel("qvlMessageNeedsToTrackSentMessage").address()));
  ASSERT_TRUE(alerts.front()->answer("NOT_NOW_BUTTON"));
  untilOffTheRoad(received);
  EXPECT_FALSE(controller->shouldSend(id)) << "the flag entry is removed";
  EXPECT_EQ(calls("APIEmailService.attachEmail"), 0u);
  EXPECT_EQ(records(), 0u);
}

// The add-person window, until it is built: a sidebar whose window "adds" the person, which the
// stand-in then finds under any address, and says so to the road.
struct AddingSidebar {
  static inline int shown = 0;
  // The class is defined on the first call and reused afterwards, while each call makes a new
  // instance.
  static Id make() {
    static objc::Class* cls = objc::defineClass(
        {.name = "RoadTestSidebar", .setup = [](objc::Class& made) {
           objc::addMethod(
               &made, objc::sel("showAddPersonWindowForMessage:completionBlock:"),
               objc::imp([](objc::Object&, objc::SEL, Id, Id block) {
                 ++shown;
                 // The CRM's answer is switched before the block is invoked, so that a look-up
                 // started from the block already finds contact 102.
                 RoadTest::standin()->control(
                     R"({"methods": {"ContactService.findByEmail": {"answer": [{"Id": 102}]}}})");
                 // The template argument has to match the block's real signature, as the call is
                 // made through that type.
                 objc::invokeBlock<void(Id, bool)>(block, Id(), false);
               }));
         }});
    return objc::make(cls);
  }
};

TEST_F(RoadTest, AddingThePersonAttachesWithoutASecondAlert) {
  const auto viewer = mail::MessageViewer::open({}, "Inbox", {10, 13, 0});
  ASSERT_TRUE(viewer);
  // The message is recorded without a window, so the add-person request has to reach this sidebar
  // through the open viewer it is set on.
  objc::send<void(Id)>(viewer, "setMrpSidebarController:", AddingSidebar::make());
  AddingSidebar::shown = 0;
  const auto received = message("From: Nobody <nobody@nowhere.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  controller->addMessageToInfusionsoft(received, nullptr);
  auto alerts = alertsWhenIdle();
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_TRUE(alerts.front()->answer("ADD_CUSTOMER_BUTTON"));
  EXPECT_EQ(AddingSidebar::shown, 1);
  // Waiting for the attach itself first ensures that the wait for the road's end is not satisfied
  // before the repeated look-up got that far.
  waitFor([&] { return calls("APIEmailService.attachEmail") == 1; }, 20);
  untilOffTheRoad(received);
  EXPECT_TRUE(ui::shownAlerts().empty()) << "no second alert";
  EXPECT_EQ(calls("APIEmailService.attachEmail"), 1u);
  EXPECT_EQ(records(), 1u);
  // Takes the viewer off the screen again, because a later test depends on there being no viewer
  // to ask on.
  viewer->window()->orderOut();
}

// `buttons` holds the expected titles in display order, `answer` the one the test presses, and
// `prefsShown` how often the preferences page must then have been opened.
struct UnreachableRow {
  const char* label;
  bool online;
  std::vector<std::string> buttons;
  const char* answer;
  int prefsShown;
};

void PrintTo(const UnreachableRow& row, std::ostream* os) {
  *os << row.label;
}

class Unreachable : public RoadTest, public ::testing::WithParamInterface<UnreachableRow> {};

TEST_P(Unreachable, TheNotSentAlertExplainsAndRecordsNothing) {
  const auto& row = GetParam();
  const auto received = message("From: Sam Smith <sam@smith.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  // Two different obstacles: the client is barred from sending although the network is there, or
  // the network itself is gone. The alert's text and buttons differ accordingly, and the
  // preferences are offered just in the first case.
  if (row.online) {
    client->setAllowedToFulfillRequests(false);
  } else {
    setOnline(false);
  }
  controller->addMessageToInfusionsoft(received, nullptr);
  const auto alerts = alertsWhenIdle();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front()->buttons(), row.buttons);
  EXPECT_EQ(alerts.front()->messageText(),
            row.online ? "NOT_SENT_UNKNOWN" : "NOT_SENT_NO_INTERNET");
  ASSERT_TRUE(alerts.front()->answer(row.answer));
  untilOffTheRoad(received);
  EXPECT_EQ(Principal::shared().prefsShown.load(), row.prefsShown);
  EXPECT_EQ(records(), 0u);
  if (!row.online) setOnline(true);
}

INSTANTIATE_TEST_SUITE_P(
    Road, Unreachable,
    ::testing::Values(UnreachableRow{"OfflineOkAlone", false, {"OK"}, "OK", 0},
                      UnreachableRow{
                          "OnlineOpenPrefs", true, {"SORRY", "OPEN_PREFS"}, "OPEN_PREFS", 1},
                      UnreachableRow{"OnlineSorry", true, {"SORRY", "OPEN_PREFS"}, "SORRY", 0}),
    [](const auto& row) { return std::string(row.param.label); });

// Where the road's alert shows: as a sheet of the window the message was recorded from, else on
// its own; its answer ends the road either way.
struct PlacementRow {
  const char* label;
  // The sender's name and address as they stand in the header; the test puts "From: " in front.
  // Nobody is unknown to the CRM, Sam is a contact.
  const char* from;
  bool unreachable;
  bool onWindow;
  const char* messageText;
  const char* answer;
};

void PrintTo(const PlacementRow& row, std::ostream* os) {
  *os << row.label;
}

class AlertPlacement : public RoadTest, public ::testing::WithParamInterface<PlacementRow> {};

TEST_P(AlertPlacement, TheAlertIsASheetOfTheGivenWindowElseOnItsOwn) {
  const auto& row = GetParam();
  const auto received = message(std::string("From: ") + row.from + "\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  const std::string id = objc::send<std::string>(received, "uniqueQuorvellaID");
  controller->setShouldSend(true, id);
  if (row.unreachable) client->setAllowedToFulfillRequests(false);
  // The window is made for rows without one as well, so those rows show that the alert stays on
  // its own although a window exists.
  const auto window = ui::Window::make(ui::Rect{{0, 0}, {800, 600}});
  controller->addMessageToInfusionsoft(received, row.onWindow ? window : nullptr);
  const auto alerts = alertsWhenIdle();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front()->messageText(), row.messageText);
  EXPECT_EQ(alerts.front()->sheetWindow(), row.onWindow ? window : nullptr);
  ASSERT_TRUE(alerts.front()->answer(row.answer));
  untilOffTheRoad(received);
  // The flag set above is gone only if the code behind the alert's answer ran, so this tells an
  // ended road from one that was merely left.
  EXPECT_FALSE(controller->shouldSend(id)) << "the alert's end ran";
  EXPECT_EQ(records(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Road, AlertPlacement,
    ::testing::Values(PlacementRow{"UnknownOnTheWindow", "Nobody <nobody@nowhere.test>", false,
                                   true, "CUST_NOT_IN_IS_ADD?", "NOT_NOW_BUTTON"},
                      PlacementRow{"UnknownWithoutWindow", "Nobody <nobody@nowhere.test>", false,
                                   false, "CUST_NOT_IN_IS_ADD?", "NOT_NOW_BUTTON"},
                      PlacementRow{"UnreachableOnTheWindow", "Sam Smith <sam@smith.test>", true,
                                   true, "NOT_SENT_UNKNOWN", "SORRY"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Off the main thread, once at a time ---------------------------------------------------------

// The CRM client as the road sees it, noting on which thread the cache was read and the CRM asked.
struct ThreadCount {
  std::atomic<int> onMain{0};
  std::atomic<int> offMain{0};
  // The conditional yields the counter itself and not a copy, so the increment lands on the one
  // for the calling thread. The counters are atomic because calls come from several threads.
  void note() { ++(ns::RunLoop::isMainThread() ? onMain : offMain); }
  void reset() { onMain = offMain = 0; }
};

// Stands between the controller and the real client: the three look-up methods note their thread
// and pass the call on, and the attach is passed on uncounted. The class is defined once per
// program, so the client and the counters are static and reset() prepares them for a test.
struct ClientProxy {
  using Count = ThreadCount;
  // Holds a reference to the test's client. The tests that use the proxy empty it at their end, or
  // the client would live on past the fixture's TearDown.
  static inline std::shared_ptr<qv::crm::InfusionsoftController> target;
  static inline Count cacheReads, requests, wholeLookUps;
  // The installed method outlives this call. That works because `count` refers to a static member
  // and `selector` points to a string literal; a local counter or a temporary string would be left
  // dangling.
  static void forward(objc::Class& made, const char* selector, Count& count) {
    objc::addMethod(&made, objc::sel(selector),
                    objc::imp([selector, &count](objc::Object&, objc::SEL, std::string address) {
                      count.note();
                      return objc::send<Id(std::string)>(target, selector, address);
                    }));
  }
  static Id make() {
    static objc::Class* cls = objc::defineClass(
        {.name = "RoadClientProxy", .setup = [](objc::Class& made) {
           forward(made, "cachedContactIdFromEmail:", cacheReads);
           forward(made, "requestContactIdFromEmail:", requests);
           forward(made, "contactIdFromEmail:", wholeLookUps);
           objc::addMethod(&made, objc::sel("addMessage:toContact:"),
                           objc::imp([](objc::Object&, objc::SEL, Id message, Id contact) {
                             return objc::send<std::string(Id, Id)>(
                                 target, "addMessage:toContact:", message, contact);
                           }));
         }});
    return objc::make(cls);
  }
  static void reset(std::shared_ptr<qv::crm::InfusionsoftController> client) {
    target = std::move(client);
    cacheReads.reset();
    requests.reset();
    wholeLookUps.reset();
  }
};

TEST_F(RoadTest, TheLookUpIsAskedOffTheMainThreadAndASecondPressStartsNothing) {
  const auto received = message("From: Sam Smith <sam@smith.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  ClientProxy::reset(client);
  controller->setRemoteController(ClientProxy::make());
  // The delay keeps the first look-up unanswered while the other two presses arrive, so they meet
  // a message that is still on the road.
  crm->control(R"({"slow": 0.3})");
  controller->addMessageToInfusionsoft(received, nullptr);
  controller->addMessageToInfusionsoft(received, nullptr);
  qv::recording::recordReceivedMessage(received, nullptr);
  untilOffTheRoad(received);
  // The cache is read where its records live, before the hand-off: the worker only asks the CRM
  // and never waits for the main thread.
  EXPECT_EQ(ClientProxy::cacheReads.onMain.load(), 1);
  EXPECT_EQ(ClientProxy::cacheReads.offMain.load(), 0);
  EXPECT_EQ(ClientProxy::requests.onMain.load(), 0);
  EXPECT_EQ(ClientProxy::requests.offMain.load(), 1) << "one look-up for three presses";
  EXPECT_EQ(ClientProxy::wholeLookUps.onMain + ClientProxy::wholeLookUps.offMain, 0);
  EXPECT_EQ(calls("ContactService.findByEmail"), 1u);
  EXPECT_EQ(calls("APIEmailService.attachEmail"), 1u);
  EXPECT_EQ(records(), 1u);
  // Once recorded, it is off the road: a new press starts again (the button would not offer it).
  controller->addMessageToInfusionsoft(received, nullptr);
  untilOffTheRoad(received);
  // The count runs on from the first round: one request for the three presses and one for this new
  // press make 2.
  EXPECT_EQ(ClientProxy::requests.offMain.load(), 2);
  ClientProxy::target.reset();
}

TEST_F(RoadTest, AContactTheCacheKnowsIsAttachedWithoutAskingTheCrm) {
  const auto received = message("From: Jo Bloggs <jo@bloggs.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  // The contact's record in the cache holds an id the CRM would not give for that address (101).
  const Id record = objc::send<Id>(objc::createInstance(objc::getClass("MRPCustomer")),
                                   "initWithEmail:andContext:", "jo@bloggs.test", Id(cache));
  ASSERT_TRUE(record);
  objc::send<void(long long)>(record, "setIdentifier:", 102);
  // A guard for the end of the scope: a shared pointer made from null with a deleter still runs
  // that deleter, so the id goes back to 0 even when an assertion leaves the test early. It is
  // declared after `record`, which it uses, and so is destroyed before it.
  const std::shared_ptr<void> forget(
      nullptr, [&](void*) { objc::send<void(long long)>(record, "setIdentifier:", 0); });
  ClientProxy::reset(client);
  controller->setRemoteController(ClientProxy::make());
  controller->addMessageToInfusionsoft(received, nullptr);
  untilOffTheRoad(received);
  EXPECT_EQ(ClientProxy::cacheReads.onMain.load(), 1);
  EXPECT_EQ(ClientProxy::requests.onMain + ClientProxy::requests.offMain, 0);
  EXPECT_EQ(calls("ContactService.findByEmail"), 0u);
  const auto found = attaches();
  ASSERT_EQ(found.size(), 1u);
  // The CRM would have given 101 for this address, so 102 can only have come from the cache.
  EXPECT_EQ(found.front()[1], ns::Value(102)) << "the cached id";
  EXPECT_EQ(records(), 1u);
  ClientProxy::target.reset();
}

TEST_F(RoadTest, ASentCopyIsAttachedInsteadAndThenDetached) {
  // The copy in the Sent mailbox has the identity of the message it copies.
  const std::string headers =
      "From: Sam Smith <sam@smith.test>\r\nTo: ann@own.test\r\nSubject: Quote\r\n"
      "Date: Wed, 31 Dec 2014 09:00:00 +0000\r\n";
  const auto original = messageFrom(headers + "\r\nThe outbox message.\r\n");
  const auto copy = messageFrom(headers + "\r\nThe Sent copy.\r\n");
  ASSERT_TRUE(original && copy);
  // Links the copy to the original the way the road looks for it, under the selector's address as
  // key. The headers are identical, so waiting for the original's id covers the copy too.
  objc::setAssociatedObject(*original, objc::sel("qvlSentMessage").address(), copy, {});
  controller->addMessageToInfusionsoft(original, nullptr);
  untilOffTheRoad(original);
  const auto found = attaches();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_THAT(*found.front()[10].as<std::string>(), HasSubstr("The Sent copy."));
  // The link must be gone after the attach, otherwise the original would go on holding its copy.
  EXPECT_FALSE(objc::associatedObject(*original, objc::sel("qvlSentMessage").address()));
}

// --- The recipient of a message to the user's own address ----------------------------------------

TEST_F(RoadTest, AnOwnAddressWithOneToGoesToThatTo) {
  const auto note = message("From: Ann Own <ann@own.test>\r\nTo: Desk <desk@own.test>\r\n");
  ASSERT_TRUE(note);
  controller->addMessageToInfusionsoft(note, nullptr);
  const auto alerts = alertsWhenIdle();
  ASSERT_EQ(alerts.size(), 1u) << "desk@own.test is no contact";
  EXPECT_THAT(alerts.front()->informativeText(), HasSubstr("desk@own.test"));
  ASSERT_TRUE(alerts.front()->answer("NOT_NOW_BUTTON"));
  untilOffTheRoad(note);
}

// With two recipients a choice is needed, but there is neither a window nor a viewer to ask on.
// The message leaves the road before a look-up, without an alert.
TEST_F(RoadTest, AnOwnAddressWithTwoToAndNoViewerRecordsNothing) {
  const auto note =
      message("From: Ann Own <ann@own.test>\r\nTo: desk@own.test, Sam <sam@smith.test>\r\n");
  ASSERT_TRUE(note);
  controller->addMessageToInfusionsoft(note, nullptr);
  untilOffTheRoad(note);
  EXPECT_EQ(calls("ContactService.findByEmail"), 0u);
  EXPECT_TRUE(ui::shownAlerts().empty());
  EXPECT_EQ(records(), 0u);
}

// Two messages share one chooser: the first is shown while the second waits, and closing the sheet
// for the first brings up the second.
TEST_F(RoadTest, AnOwnAddressWithTwoToAsksOnTheWindowAndTheChosenOneGetsIt) {
  const auto note =
      message("From: Ann Own <ann@own.test>\r\nTo: desk@own.test, Sam <sam@smith.test>\r\n");
  const auto second =
      message("From: Ann Own <ann@own.test>\r\nTo: desk@own.test, jo@bloggs.test\r\n");
  ASSERT_TRUE(note && second);
  auto window = ui::Window::make(ui::Rect{{0, 0}, {800, 600}});
  controller->addMessageToInfusionsoft(note, window);
  const auto chooser =
      std::dynamic_pointer_cast<qv::recording::DestinationChooser>(controller->chooserController());
  ASSERT_TRUE(chooser && chooser->isShowing());
  EXPECT_THAT(chooser->emailList(), ElementsAre("desk@own.test", "Sam <sam@smith.test>"));
  // A second request while the sheet is open waits for it.
  controller->addMessageToInfusionsoft(second, window);
  EXPECT_EQ(chooser->waiting(), 1u);
  EXPECT_EQ(chooser->message(), Id(note));
  // The index starts at 0 in the order of the list, so 1 is Sam and not the user's own desk
  // address.
  ASSERT_TRUE(chooser->select(1));
  chooser->close(qv::recording::kChooserConfirmTag);
  untilOffTheRoad(note);
  const auto found = attaches();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front()[1], ns::Value(102)) << "the chosen Sam";
  // The waiting message is shown next, on the same chooser; cancelling records nothing.
  ASSERT_TRUE(chooser->isShowing());
  EXPECT_EQ(chooser->message(), Id(second));
  chooser->close(0);
  untilOffTheRoad(second);
  // Still the one attach from the first message, so cancelling the second sent nothing.
  EXPECT_EQ(attaches().size(), 1u);
  EXPECT_EQ(records(), 1u);
}

}  // namespace

// A file-box download against the stand-in CRM: the contents of the file with the id, sent only
// off the main thread and only with an id and a key; a refused key renewed and the download
// made once more; any other failure reported as a support error with nothing returned.

#include <gmock/gmock.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/coredata/context.h"
#include "platform/coredata/model.h"
#include "platform/xmlrpc/connection_manager.h"
#include "plugin/crm/crm_client.h"
#include "tests/plugin/crm/crm_fixture.h"

namespace {

using qv::crm::InfusionsoftController;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvtest;

constexpr const char* kStartRefresh = "valid-start-refresh";

ns::Data bytes(std::string_view text) {
  return ns::Data(text.begin(), text.end());
}

class FileDownload : public CrmTest {
 protected:
  static void SetUpTestSuite() {
    // The server starts with the same token pair that SetUp stores for the client, so the stored
    // key is accepted at first and kStartRefresh can later be exchanged for a new one.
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
    ASSERT_TRUE(settings.setObject("InfusionsoftIDForUser", 7));
    storeEntry(kAccessEntry, kStartToken);
    storeEntry(kRefreshEntry, kStartRefresh);
    storeEntry(kExpiryEntry, expiryIn(3600));
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    auto coordinator =
        std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    ASSERT_TRUE(coordinator->addInMemoryStore());
    cache = cd::Context::make(coordinator);
    observers.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        std::string(qv::crm::kQVLLogAndSendSupportErrorNotification), nullptr,
        [this](const ns::Notification& note) {
          // Each support error is counted, while only the text of the latest is kept. A
          // notification without an object still counts and leaves an empty report.
          ++supportErrors;
          supportReport = note.object ? note.object->description() : std::string();
        }));
    client = std::dynamic_pointer_cast<InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    ASSERT_TRUE(client);
    client->setMoc(cache);
    // The client makes CRM calls of its own while it starts. They have to be over before the
    // recorded requests and supportErrors are cleared below, otherwise getFileCalls() and
    // arrived() would mix them with the calls of the test.
    ASSERT_TRUE(loop.runUntil([&] { return client->user() != nullptr; }, 30));
    loop.runFor(11);
    settle();
    crm->control(R"({"clearRequests": true})");
    supportErrors = 0;
  }

  void TearDown() override {
    crm->control("{}");
    settle();
    client.reset();
    cache.reset();
    CrmTest::TearDown();
  }

  // One idle moment is not enough, because the end of one request may start the next. Each round
  // waits until no request is active and then runs the loop briefly, so that a follow-up can show
  // itself before the next check.
  void settle() {
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(loop.runUntil(
          [] { return xmlrpc::ConnectionManager::shared().activeIdentifiers().empty(); }, 30));
      loop.runFor(0.05);
    }
  }

  // The download made on a thread of its own while the main loop runs.
  std::optional<ns::Data> downloadOffTheMainThread(const ns::Value& id) {
    std::optional<ns::Data> got;
    std::atomic<bool> done{false};
    // The worker writes got before it sets done, and got is read only after join(), so got itself
    // needs no lock. The main loop keeps running meanwhile, as work of the download that is handed
    // to the main thread would otherwise stall.
    std::thread worker([&] {
      got = client->downloadFileBoxItem(id);
      done = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 60));
    worker.join();
    // Gives notifications still queued for the main thread time to reach the observer, so that
    // supportErrors is final when the test checks it.
    loop.runFor(0.1);
    return got;
  }

  // Counts attempts, not successes: a download that is refused once and then repeated gives 2.
  std::size_t getFileCalls() const {
    std::size_t count = 0;
    for (const auto& method : apiMethods())
      count += method == "FileService.getFile";
    return count;
  }

  qv::core::SettingsDomain settings;
  std::shared_ptr<cd::Context> cache;
  std::shared_ptr<InfusionsoftController> client;
  int supportErrors = 0;
  std::string supportReport;
};

TEST_F(FileDownload, GivesTheContentsOfTheFileWithTheId) {
  EXPECT_EQ(downloadOffTheMainThread(ns::Value(704)), bytes("the first report\n"));
  EXPECT_EQ(downloadOffTheMainThread(ns::Value(705)), bytes("the second report\n"));
  ASSERT_EQ(getFileCalls(), 2u);
  // The front request is the earlier of the two downloads, so its second parameter must be 704 and
  // not 705.
  const auto call = dict(arrived("/crm/xmlrpc/v1").front(), "xmlrpc");
  const auto* params = ns::find(call, "params")->as<ns::Array>();
  ASSERT_TRUE(params);
  ASSERT_EQ(params->size(), 2u) << "the key and the file id";
  EXPECT_EQ((*params)[0], ns::Value(client->apiKey()));
  EXPECT_EQ((*params)[1], ns::Value(704));
  EXPECT_EQ(supportErrors, 0);
}

TEST_F(FileDownload, SendsNothingOnTheMainThreadOrWithoutAnIdOrAKey) {
  // Called straight from the test's thread, which is the one that runs the main loop, so the
  // download is turned down before a request is made.
  EXPECT_EQ(client->downloadFileBoxItem(ns::Value(704)), std::nullopt);
  EXPECT_EQ(downloadOffTheMainThread(ns::Value("")), std::nullopt);
  EXPECT_EQ(downloadOffTheMainThread(ns::Value()), std::nullopt);
  // The key is taken away only after the two id cases, so those can fail for nothing but the id.
  // The call below uses the valid id 704 and can fail for nothing but the key.
  client->setApiKey("");
  EXPECT_EQ(downloadOffTheMainThread(ns::Value(704)), std::nullopt);
  EXPECT_EQ(getFileCalls(), 0u);
  EXPECT_EQ(supportErrors, 0);
  EXPECT_THAT(logText(), HasSubstr("Cannot download from the file box on the main thread!!"));
}

TEST_F(FileDownload, AnUnknownFileIsASupportErrorAndNothing) {
  EXPECT_EQ(downloadOffTheMainThread(ns::Value(999)), std::nullopt);
  // An error other than a refused key is not repeated, hence one call and one support error.
  EXPECT_EQ(getFileCalls(), 1u);
  EXPECT_EQ(supportErrors, 1);
  EXPECT_THAT(supportReport, HasSubstr("FileService.getFile"));
  EXPECT_THAT(supportReport, HasSubstr("[RecordNotFound]No file 999"));
  EXPECT_THAT(supportReport, Not(HasSubstr(client->apiKey()))) << "the key is not reported";
}

TEST_F(FileDownload, ARefusedKeyIsRenewedAndTheDownloadMadeOnceMore) {
  const std::string before = client->apiKey();
  // Only the next use of the key is refused: call 1 fails, the key is renewed, call 2 brings the
  // contents. That gives two calls, a different key and no support error.
  crm->control(R"({"invalidKeyTimes": 1})");
  EXPECT_EQ(downloadOffTheMainThread(ns::Value(703)), bytes("notes without an extension\n"));
  EXPECT_EQ(getFileCalls(), 2u);
  EXPECT_NE(client->apiKey(), before);
  EXPECT_EQ(supportErrors, 0);
}

TEST_F(FileDownload, AKeyRefusedTwiceEndsTheDownload) {
  // The second refusal meets the repeated call, and the single repeat is then used up. The count
  // stays at 2 and the failure is reported once.
  crm->control(R"({"invalidKeyTimes": 2})");
  EXPECT_EQ(downloadOffTheMainThread(ns::Value(703)), std::nullopt);
  EXPECT_EQ(getFileCalls(), 2u) << "made once more, not again";
  EXPECT_EQ(supportErrors, 1);
}

}  // namespace

// The sync service's client against the stand-in sync service: the opt-in question, the status
// read (first once the CRM client holds the user row) and write, the token, the list exchange and
// its answers, records added during an exchange or left by a failed one, the list timer, the token
// kept out of logs and settings, and the disconnect.

#include "plugin/sync/sync_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/appkit/alert.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_loading.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/local_store.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/user_record.h"
#include "plugin/recording/message_info.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"
#include "tests/plugin/recording/log_lines.h"
#include "tests/support/standin_sync.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using qv::recording::Records;
using qv::sync::SyncService;
using ::testing::HasSubstr;
using ::testing::Not;

// The variable exists for its initializer, which registers the environment before any test runs.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new qvtest::GraftedHooks);

constexpr const char* kEmail = "ada@acme.test";
constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";

// Computes the expected digests with the plug-in's own function. The user's address and the
// message ids appear in this form in the request paths and in the list the service holds.
std::string sha1(const std::string& text) {
  return qv::core::sha1HexDigest(text).value();
}

// Reads the bytes unchanged, which the search for tokens in the preferences needs. A file that
// cannot be opened gives an empty string and no error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class SyncTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Answers and timers are handled on the main run loop, so the test's thread has to be the
    // thread of that loop; waitUntil then drives it.
    ns::RunLoop::bindMainToCurrentThread();
    // Log lines and alerts are shared by the whole process. What an earlier test left would spoil
    // the counts made here.
    qvtest::LogLines::shared().clear();
    ui::resetAlerts();
    ns::setURLLoadingSettings({.caFile = sync.caFile()});
    bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE).value();
    // A global setting that TearDown takes back, so the next test does not see this bundle.
    qv::core::setPluginBundle(bundle);
    moc = qv::core::openLocalMessageStore(bundle.get(), ns::Result<fs::path>(dir.path()));
    // Without a store no record could be saved. A failed ASSERT in SetUp also keeps the test body
    // from running.
    ASSERT_TRUE(moc->coordinator()->hasStore());
    controller = qv::recording::DeliveryController::make();
    controller->setMoc(moc);
    service = makeService();
  }
  void TearDown() override {
    // Gives blocks already queued on the main loop time to run while the fixture's objects still
    // exist.
    ns::RunLoop::main().runFor(0.2);
    ui::resetAlerts();
    qv::core::setPluginBundle(nullptr);
  }

  // Also called by tests to act out a restart or a start at another moment. The new service shares
  // the controller with the one from SetUp, which stays alive beside it.
  std::shared_ptr<SyncService> makeService() {
    qv::sync::SyncDependencies deps;
    deps.identity = [] { return qv::sync::makeSyncIdentity(kEmail, "Ada@ACME.test", kMachine); };
    deps.host = [this] { return sync.host(); };
    // The same name the tests use when they open the store themselves, so they can read back what
    // the service kept.
    deps.tokens = qv::crm::TokenStore(std::string(qv::core::kPluginBundleIdentifier));
    auto made = std::make_shared<SyncService>(controller, std::move(deps));
    made->start();
    return made;
  }

  // Real time on the main loop until `done`, up to 15 seconds.
  bool waitUntil(const std::function<bool()>& done, double seconds = 15) {
    // Returns as soon as the condition holds; false means that the time ran out.
    return ns::RunLoop::main().runUntil(done, seconds);
  }
  // Waits behind the work already placed on the controller's queue, so the changes that work makes
  // to the records are done when it returns.
  void drain() {
    ASSERT_TRUE(controller->queue().sync([] {}));
  }

  // A record of a message recorded here, dated `date` (seconds since 1970), saved.
  std::string record(const std::string& id, double date = 1'700'000'000, int direction = 0) {
    // The last argument asks for the save. Together with the drain it makes the record visible to
    // the new reader that all() opens.
    controller->addRecord(id, std::nullopt, 42, direction, ns::Date{date}, false, true);
    drain();
    return sha1(id);
  }
  // Uses a fresh context on the same coordinator, so it sees what has been saved and not what the
  // controller's context merely holds.
  Records all() {
    auto reader = cd::Context::make(moc->coordinator());
    return qv::recording::orLogged(qv::recording::fetchEverything(reader));
  }
  // Zero is the tests' sign that no record is still waiting to be sent.
  std::size_t unsynced() {
    std::size_t count = 0;
    for (const auto& r : all())
      if (!qv::recording::syncedValue(*r)) ++count;
    return count;
  }
  // Keeps the order in which the service holds the items; the batch test relies on it.
  std::vector<std::string> heldDigests() {
    std::vector<std::string> digests;
    for (const auto& item : sync.held(sha1(kEmail)))
      digests.push_back(
          *ns::find(*item.as<ns::Dictionary>(), "message_id_hash")->as<std::string>());
    return digests;
  }
  // Requests that arrived, as "METHOD path".
  std::vector<std::string> arrived(std::string_view prefix = "") {
    std::vector<std::string> lines;
    for (const auto& entry : sync.requests()) {
      const auto& object = *entry.as<ns::Dictionary>();
      std::string line = *ns::find(object, "method")->as<std::string>() + " " +
                         *ns::find(object, "path")->as<std::string>();
      // The text may stand anywhere in the line, not only at its start, so a test can ask for
      // message-token without naming the method. The empty default matches each line.
      if (line.find(prefix) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  std::size_t countArrived(std::string_view part) { return arrived(part).size(); }
  // The user takes part and holds a token (the opt-in answered SYNC).
  void optIn() {
    // With the status unknown, the next notice of changed records makes the service ask the
    // question.
    controller->setSyncStatusIsSet(false);
    service->recordsChanged();
    ASSERT_TRUE(waitUntil([] { return !ui::shownAlerts().empty(); }));
    ASSERT_TRUE(ui::shownAlerts().front()->answer("SYNC_MESSAGES_BUTTON"));
    ASSERT_TRUE(waitUntil([this] {
      // The token alone is not enough: it arrives before the first list exchange, and a test that
      // went on then would run into that exchange half-way.
      return controller->syncToken().has_value() && countArrived("POST /message-list/") > 0 &&
             !service->exchanging();
    }));
    drain();
  }
  bool exchangeDone() { return !service->exchanging(); }
  // Waits until no exchange is running, which is also the case after a failed one. The caller has
  // to check the outcome itself.
  void exchange() {
    service->syncMessagesWithRemote();
    ASSERT_TRUE(waitUntil([this] { return exchangeDone(); }));
    drain();
  }
  // Counts from the last clear of the log, which SetUp does and some tests repeat.
  static std::size_t logged(std::string_view part) {
    return qvtest::LogLines::shared().with(part).size();
  }

  qvtest::TempHome home;
  // Begins with two records from another machine, which a first exchange brings into the local
  // store.
  qvtest::StandinSync sync{{"--seed-machine", "2"}};
  qvtest::TempDir dir;
  std::shared_ptr<ns::Bundle> bundle;
  std::shared_ptr<cd::Context> moc;
  std::shared_ptr<qv::recording::DeliveryController> controller;
  std::shared_ptr<SyncService> service;
};

// --- Identity --------------------------------------------------------------------------------

TEST(SyncIdentity, DigestsAndAMachineIdThatNeverShowsTheRawId) {
  qvtest::TempDir folder;
  const auto file = folder.path() / "machine-id";
  std::ofstream(file) << "4c4c4544004e3510804cb4c04f4e3332\n";
  const auto first = qv::sync::machineIdentifier(file, 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_TRUE(std::all_of(first->begin(), first->end(),
                          [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
  // The derived id has the same form as the raw one, 32 lower-case hex digits, so the checks above
  // could not tell them apart.
  EXPECT_NE(*first, "4c4c4544004e3510804cb4c04f4e3332");
  EXPECT_EQ(qv::sync::machineIdentifier(file, 1000), first) << "stable";
  // The same file with account 1001 instead of 1000: the account goes into the result, so two
  // accounts on one computer count as two machines.
  EXPECT_NE(qv::sync::machineIdentifier(file, 1001), first) << "per user account";
  // A file that is not there gives no id, rather than one made from nothing that all such
  // computers would share.
  EXPECT_FALSE(qv::sync::machineIdentifier(folder.path() / "none", 1000));
  const auto identity = qv::sync::makeSyncIdentity(kEmail, "Ada@ACME.test", *first);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->userDigest, sha1(kEmail));
  EXPECT_EQ(identity->userNameDigest, sha1("ada@acme.test")) << "the name is lower-cased";
  // Without an address there is no identity at all, even though a name and a machine id are given.
  EXPECT_FALSE(qv::sync::makeSyncIdentity("", "x", *first));
}

// The plug-in's own identity: the address signed in with, and the CRM user name the client holds.
TEST_F(SyncTest, ThePluginsIdentityTakesTheSignInAddressAndTheClientsUserName) {
  const std::string machine = kMachine;
  // The parts are added one at a time: no address, an address without a machine id, both, and last
  // the client's user name. The first two have to give no identity.
  EXPECT_FALSE(qv::sync::pluginSyncIdentity(nullptr, machine)) << "nobody signed in";
  ASSERT_TRUE(qv::core::SettingsDomain()
                  .update([](ns::Dictionary& settings) {
                    settings[std::string(qv::core::keys::kApplicationUserName)] = "Ada@ACME.test";
                  })
                  .ok());
  EXPECT_FALSE(qv::sync::pluginSyncIdentity(nullptr, std::nullopt)) << "no machine id";
  const auto alone = qv::sync::pluginSyncIdentity(nullptr, machine);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->userDigest, sha1("Ada@ACME.test"));
  EXPECT_EQ(alone->userNameDigest, sha1("ada@acme.test"));
  EXPECT_EQ(alone->machineIdentifier, machine);
  const auto client = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
      objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
  ASSERT_TRUE(client);
  client->setUsername("ada.lovelace");  // the login name the sign-in sheet caught
  const auto signedIn = qv::sync::pluginSyncIdentity(client, machine);
  ASSERT_TRUE(signedIn);
  // The client's name replaces only the name digest; the user digest remains that of the address.
  EXPECT_EQ(signedIn->userDigest, sha1("Ada@ACME.test"));
  EXPECT_EQ(signedIn->userNameDigest, sha1("ada.lovelace"));
}

// --- Opt-in ----------------------------------------------------------------------------------

TEST_F(SyncTest, SyncAnswerTurnsSyncingOnExchangesAndReceivesTheOtherMachinesRecords) {
  // Recorded before the user agrees, so the first exchange has to pick up a record that was
  // already waiting.
  const std::string mine = record("<a@acme.test>");
  optIn();
  EXPECT_TRUE(controller->syncStatusIsSet());
  EXPECT_TRUE(controller->userIsSyncing());
  // optIn waits for the list exchange and not for the status write, so the write is awaited here.
  ASSERT_TRUE(waitUntil([this] { return countArrived("PUT") == 1; }));
  EXPECT_THAT(arrived("PUT"), ::testing::ElementsAre("PUT /user/" + sha1(kEmail) + "/" +
                                                     sha1("ada@acme.test") + "/on"));
  EXPECT_EQ(countArrived("GET /message-token/" + sha1(kEmail) + "/" + kMachine + "/"), 1u);
  // One record of this Mac and the two seeded ones.
  ASSERT_TRUE(waitUntil([this] { return all().size() == 3; }));
  EXPECT_EQ(unsynced(), 0u);
  EXPECT_THAT(heldDigests(), ::testing::Contains(mine));
  // The token went into the keychain, not the settings.
  EXPECT_EQ(qv::crm::TokenStore(std::string(qv::core::kPluginBundleIdentifier))
                .storedTokenForKey(qv::sync::kSyncTokenEntry),
            controller->syncToken());
  EXPECT_FALSE(qv::core::SettingsDomain().objectForKey(qv::core::keys::kLastSyncTokenReceived));
  EXPECT_TRUE(service->resyncTimer());
}

TEST_F(SyncTest, SkipTellsTheServiceOffExchangesNothingAndIsNotAskedAgain) {
  record("<a@acme.test>");
  service->recordsChanged();
  ASSERT_TRUE(waitUntil([] { return !ui::shownAlerts().empty(); }));
  const auto question = ui::shownAlerts().front();
  EXPECT_EQ(question->buttons(),
            (std::vector<std::string>{"SYNC_MESSAGES_BUTTON", "SKIP_SYNC_MESSAGES_FOR_NOW"}));
  ASSERT_TRUE(question->answer("SKIP_SYNC_MESSAGES_FOR_NOW"));
  ASSERT_TRUE(waitUntil([this] { return countArrived("PUT") == 1; }));
  // The last part of the path carries the state: off here, on after the other answer.
  EXPECT_TRUE(arrived("PUT").front().ends_with("/off"));
  service->recordsChanged();
  // Something that should not happen cannot be waited for, so the test allows half a second in
  // which a second question or a request would have appeared.
  ns::RunLoop::main().runFor(0.5);
  EXPECT_TRUE(ui::shownAlerts().empty());
  // Matches message-token and message-list alike, so neither was requested.
  EXPECT_EQ(countArrived("message-"), 0u);
  // The status counts as known although syncing is off, and a known status is what keeps the
  // question from coming back.
  EXPECT_TRUE(controller->syncStatusIsSet());
  EXPECT_FALSE(controller->userIsSyncing());
}

// --- The mend: nothing recorded is lost ------------------------------------------------------

TEST_F(SyncTest, RecordsAddedMidExchangeAfterAFailedPushOrMigratedAllReachTheService) {
  optIn();
  // Added while a slow exchange runs.
  sync.control(R"({"slow": 1})");
  const std::string first = record("<first@acme.test>", 1'700'000'100);
  service->recordsChanged();
  // The second notice comes while the slow exchange is under way. Its record has to reach the
  // service without a further call from the test.
  const std::string during = record("<during@acme.test>", 1'700'000'200);
  service->recordsChanged();
  ASSERT_TRUE(waitUntil([this] { return exchangeDone() && unsynced() == 0; }));
  // A push that fails stays for the next exchange.
  sync.control(R"({"status": {"list": 500}})");
  const std::string failed = record("<failed@acme.test>", 1'700'000'300);
  service->recordsChanged();
  // exchanging() could also be false because the exchange has not begun yet, so the logged failure
  // is awaited as well.
  ASSERT_TRUE(waitUntil([this] { return exchangeDone() && logged("Failure to syncronize") == 1; }));
  sync.control("{}");
  // A record older than the last answer (a migrated one) is unsynced too.
  const std::string migrated = record("<migrated@acme.test>", 1'000'000'000);
  // Called directly instead of waiting out the timer's interval. It has to carry both the record
  // of the failed push and the migrated one.
  service->syncMessagesUsingTimer();
  ASSERT_TRUE(waitUntil([this] { return exchangeDone() && unsynced() == 0; }));
  const auto held = heldDigests();
  for (const auto& digest : {first, during, failed, migrated})
    EXPECT_THAT(held, ::testing::Contains(digest));
}

TEST_F(SyncTest, ManyRecordsGoOldestFirstInBatchesEachWithTheLatestToken) {
  // Each record is one second older than the one before, so bulk1099 is the oldest and was added
  // last: the order expected at the service is the reverse of the order of adding. Only the last
  // call asks for a save, which spares 1099 others.
  for (int i = 0; i < 1100; ++i)
    controller->addRecord("<bulk" + std::to_string(i) + "@acme.test>", std::nullopt, 7, 1,
                          ns::Date{1'700'000'000.0 - i}, false, i == 1099);
  drain();
  // Set before the opt-in, so that the answer to the very first batch already brings a new token.
  sync.control(R"({"new_token": "rotating"})");
  optIn();
  ASSERT_TRUE(waitUntil([this] { return exchangeDone() && unsynced() == 0; }, 30));
  const auto posts = arrived("POST /message-list/");
  ASSERT_EQ(posts.size(), 3u);
  // The path ends in the token, so two different paths mean that the token changed between the
  // batches.
  EXPECT_NE(posts[0], posts[1]) << "each batch with the token the last answer gave";
  const auto held = heldDigests();
  // Seeded items come first; then this Mac's, oldest first.
  ASSERT_GE(held.size(), 1100u);
  // Counted from the end, because the seeded items ahead of them would shift an index from the
  // front: with two of those, the oldest record of this Mac is at index 2.
  EXPECT_EQ(held[held.size() - 1100], sha1("<bulk1099@acme.test>"));
  EXPECT_EQ(held.back(), sha1("<bulk0@acme.test>"));
  EXPECT_EQ(logged("Failure"), 0u);
}

// --- List answers ----------------------------------------------------------------------------

struct ListRow {
  const char* label;
  std::string control;
  // Runs after the exchange. The digest is that of the one record added for the row, and
  // tokenBefore is the token held earlier, for rows in which it has to survive.
  std::function<void(SyncTest&, const std::string& digest, const std::string& tokenBefore)> check;
};
void PrintTo(const ListRow& row, std::ostream* out) {
  *out << row.label;
}

class ListAnswerTest : public SyncTest, public ::testing::WithParamInterface<ListRow> {};

// All rows take the same path: a normal opt-in, one new record, then a single exchange under the
// control of the row. What differs is the answer and its check.
TEST_P(ListAnswerTest, HasItsEffect) {
  optIn();
  const std::string tokenBefore = controller->syncToken().value_or("");
  // The opt-in has already had an exchange that may have stored this date. Removing it lets
  // dateSet tell whether the exchange under test wrote one.
  ASSERT_TRUE(
      qv::core::SettingsDomain().removeObject(qv::core::keys::kLastMessageSyncToRemoteDate).ok());
  const std::string digest = record("<row@acme.test>");
  // Drops the lines of the opt-in, so that the counts in the checks concern this exchange alone.
  qvtest::LogLines::shared().clear();
  // Comes after optIn, which needs a normal answer to finish.
  sync.control(GetParam().control);
  exchange();
  // Lets work that follows the exchange on the main loop run before the checks look at its
  // effects.
  ns::RunLoop::main().runFor(0.2);
  GetParam().check(*this, digest, tokenBefore);
}

// Tells only whether a date is stored, not which one, so an older date has to be removed
// beforehand.
bool dateSet() {
  return qv::core::SettingsDomain()
      .objectForKey(qv::core::keys::kLastMessageSyncToRemoteDate)
      .has_value();
}

// An answer in the expected form stores the date. One whose new_messages is absent or no array
// leaves it alone, and after a failed request the record stays unsynced for the next exchange. The
// labels become test names, so they have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, ListAnswerTest,
    ::testing::Values(
        ListRow{"empty_arrays", "{}",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  EXPECT_TRUE(dateSet());
                  EXPECT_EQ(fx.unsynced(), 0u);
                }},
        ListRow{"no_new_messages_no_token", R"({"new_messages": "absent"})",
                [](SyncTest&, const std::string&, const std::string&) { EXPECT_FALSE(dateSet()); }},
        ListRow{"add_results_count_differs", R"({"add_results": "short"})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  // One record was sent and no result came back. The difference is logged, but the
                  // answer still counts and the date is stored.
                  EXPECT_EQ(fx.logged("Did not get back the same number of items sent (1) in "
                                      "array for add_results (0). Processing anyway."),
                            1u);
                  EXPECT_TRUE(dateSet());
                }},
        ListRow{"unknown_digest_acked", R"({"add_results": "unknown"})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  // The service confirms a digest that was not sent. Results are matched by
                  // digest, so the record that was sent stays unsynced.
                  EXPECT_EQ(fx.unsynced(), 1u) << "nothing marked";
                }},
        ListRow{"digest_already_held", R"({"new_messages": "held"})",
                [](SyncTest& fx, const std::string& digest, const std::string&) {
                  // The service returns a digest this Mac already has; it has to be recognised and
                  // not stored a second time.
                  std::size_t copies = 0;
                  for (const auto& r : fx.all())
                    if (r->value("messageIDHash") == ns::Value(digest)) ++copies;
                  EXPECT_EQ(copies, 1u);
                }},
        ListRow{"bad_date_sent", R"({"new_messages": "bad-date"})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  const std::string bad(40, 'b');
                  // Without this flag the loop would also pass if the record had been dropped
                  // because of its date.
                  bool found = false;
                  for (const auto& r : fx.all()) {
                    if (r->value("messageIDHash") != ns::Value(bad)) continue;
                    found = true;
                    const ns::Value added = r->value("dateAddedToRemote");
                    const auto* date = added.as<ns::Date>();
                    ASSERT_TRUE(date);
                    // A date that cannot be read is replaced by the current time. The 120 seconds
                    // leave room for the time that passes between the exchange and the check.
                    EXPECT_NEAR(date->secondsSince1970, ns::Clock::shared().now(), 120);
                    EXPECT_TRUE(qv::recording::syncedValue(*r));
                  }
                  EXPECT_TRUE(found);
                }},
        ListRow{"new_messages_not_an_array", R"({"new_messages": "not-array"})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  EXPECT_EQ(fx.logged("Did not get back an array for new_messages:none"), 1u);
                  EXPECT_FALSE(dateSet());
                }},
        ListRow{"new_token_n2", R"({"new_token": "n2"})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  // Storing the token is only half of it: the next list request has to carry n2 in
                  // its path.
                  EXPECT_EQ(fx.controller->syncToken(), "n2");
                  fx.record("<next@acme.test>");
                  fx.service->syncMessagesWithRemote();
                  EXPECT_TRUE(fx.waitUntil(
                      [&fx] { return fx.countArrived("POST /message-list/n2") == 1; }));
                }},
        ListRow{"new_token_empty", R"({"new_token": ""})",
                [](SyncTest& fx, const std::string&, const std::string& before) {
                  // An empty string does not replace a working token, which would leave the next
                  // request without one.
                  EXPECT_EQ(fx.controller->syncToken(), before);
                }},
        ListRow{"new_token_null", R"({"new_token": null})",
                [](SyncTest& fx, const std::string&, const std::string& before) {
                  // Null is ignored like an empty token, and the rest of the answer still counts:
                  // the record is marked as synced.
                  EXPECT_EQ(fx.controller->syncToken(), before);
                  EXPECT_EQ(fx.unsynced(), 0u);
                }},
        ListRow{"refused_403", R"({"status": {"list": 403}})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  // The first token request belongs to the opt-in, so the refusal is what leads to
                  // the second.
                  EXPECT_TRUE(
                      fx.waitUntil([&fx] { return fx.countArrived("message-token") == 2; }));
                  // Ends the refusals, so that the following second shows whether a single one
                  // caused more than one token request.
                  fx.sync.control("{}");
                  ns::RunLoop::main().runFor(1);
                  EXPECT_EQ(fx.countArrived("message-token"), 2u) << "one token request";
                }},
        ListRow{"server_error_500", R"({"status": {"list": 500}})",
                [](SyncTest& fx, const std::string& digest, const std::string&) {
                  EXPECT_EQ(fx.logged("Failure to syncronize messages:HTTP status 500"), 1u);
                  fx.sync.control("{}");
                  // The record was left unsynced by the failure, so an ordinary exchange picks it
                  // up again without being told.
                  fx.exchange();
                  EXPECT_TRUE(fx.waitUntil([&fx] { return fx.unsynced() == 0; }));
                  EXPECT_THAT(fx.heldDigests(), ::testing::Contains(digest)) << "sent again";
                }},
        ListRow{"not_json", R"({"malformed": "list"})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  EXPECT_EQ(fx.logged("Failure to syncronize messages:"), 1u);
                  EXPECT_EQ(fx.unsynced(), 1u);
                }},
        ListRow{"dropped", R"({"drop": true})",
                [](SyncTest& fx, const std::string&, const std::string&) {
                  EXPECT_EQ(fx.logged("Failure to syncronize messages:Error Domain"), 1u);
                  EXPECT_EQ(fx.unsynced(), 1u);
                }}),
    [](const auto& row) { return std::string(row.param.label); });

// A 403 right after a fresh token waits for the timer instead of asking again at once.
TEST_F(SyncTest, ARefusedFreshTokenWaitsForTheTimer) {
  // In force before the opt-in, so the first list request with the new token is already refused.
  sync.control(R"({"status": {"list": 403}})");
  // optIn cannot be used here: it waits until a token is held, and the refusal takes the token
  // away.
  service->recordsChanged();
  ASSERT_TRUE(waitUntil([] { return !ui::shownAlerts().empty(); }));
  ASSERT_TRUE(ui::shownAlerts().front()->answer("SYNC_MESSAGES_BUTTON"));
  ASSERT_TRUE(waitUntil([this] {
    return countArrived("POST /message-list/") > 0 && !service->exchanging() &&
           !controller->syncToken();
  }));
  // An immediate second request for a token would arrive within this second.
  ns::RunLoop::main().runFor(1);
  EXPECT_EQ(countArrived("message-token"), 1u);
  EXPECT_FALSE(controller->syncToken());
  sync.control("{}");
  // The timer's method finds no token, so it leads to the second token request and then to the
  // exchange that was refused before.
  service->syncMessagesUsingTimer();
  ASSERT_TRUE(waitUntil([this] { return controller->syncToken().has_value() && unsynced() == 0; }));
  EXPECT_EQ(countArrived("message-token"), 2u);
}

// --- Token answers ---------------------------------------------------------------------------

struct TokenRow {
  const char* label;
  std::string control;
  // With null the test does not look at the log at all.
  const char* logLine;  // null: none
};
void PrintTo(const TokenRow& row, std::ostream* out) {
  *out << row.label;
}

// The rows share one expectation: whatever comes back, no token is held afterwards and nothing
// that needs one is started.
class TokenAnswerTest : public SyncTest, public ::testing::WithParamInterface<TokenRow> {};

TEST_P(TokenAnswerTest, KeepsNothingUnusable) {
  sync.control(GetParam().control);
  // The state is set by hand, so no question comes up and the token is requested straight away.
  controller->setSyncStatusIsSet(true);
  controller->setUserIsSyncing(true);
  service->establishSyncToken();
  ASSERT_TRUE(waitUntil([this] { return countArrived("message-token") == 1; }));
  ns::RunLoop::main().runFor(0.5);
  EXPECT_FALSE(controller->syncToken());
  // Without a token neither the list timer nor a list request may start.
  EXPECT_FALSE(service->resyncTimer());
  EXPECT_EQ(countArrived("message-list"), 0u);
  if (GetParam().logLine) {
    EXPECT_EQ(logged(GetParam().logLine), 1u);
  }
}

// The number row shows that the type counts as well as the presence: 7 is not turned into the text
// 7 and used.
INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenAnswerTest,
    ::testing::Values(TokenRow{"empty", R"({"token_body": "{\"token\": \"\"}"})", nullptr},
                      TokenRow{"null", R"({"token_body": "{\"token\": null}"})", nullptr},
                      TokenRow{"absent", R"({"token_body": "{}"})", nullptr},
                      TokenRow{"not_json", R"({"token_body": "token"})", nullptr},
                      TokenRow{"number", R"({"token_body": "{\"token\": 7}"})", nullptr},
                      TokenRow{"status_500", R"({"status": {"token": 500}})",
                               "Failure to get sync token:HTTP status 500"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Status ----------------------------------------------------------------------------------

struct StatusRow {
  const char* label;
  // False leaves the user unknown to the service, which the 404 row needs.
  bool known;  // set through the service before reading (PUT on)
  std::string control;
  bool statusSet;
  bool syncing;
};
void PrintTo(const StatusRow& row, std::ostream* out) {
  *out << row.label;
}

class StatusReadTest : public SyncTest, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(StatusReadTest, SetsTheState) {
  const auto& row = GetParam();
  if (row.known) {
    // The write makes the service know the user as syncing. The local state is then put back to
    // unknown, so what is checked later can only come from the read.
    service->updateUserSyncingServerStatusWithSyncing(true);
    ASSERT_TRUE(waitUntil([this] { return controller->syncStatusIsSet(); }));
    controller->setSyncStatusIsSet(false);
    controller->setUserIsSyncing(false);
  }
  sync.control(row.control);
  service->loadUserSyncingServerStatus();
  ASSERT_TRUE(waitUntil([this] { return countArrived("GET /user/") == 1; }));
  ns::RunLoop::main().runFor(0.5);
  EXPECT_EQ(controller->syncStatusIsSet(), row.statusSet);
  EXPECT_EQ(controller->userIsSyncing(), row.syncing);
  // Learning that the user takes part leads on to a token request; in the other states none may be
  // made.
  if (row.syncing) {
    EXPECT_TRUE(waitUntil([this] { return countArrived("message-token") == 1; }));
  } else {
    EXPECT_EQ(countArrived("message-token"), 0u);
  }
  // The timer is there however the read ended, failures included.
  EXPECT_TRUE(service->reloadUserTimer());
}

// The texts yes and 0 both give a known status that is off. The hash of another user, a 404 and a
// 500 leave the status unknown, which is different from off: the user has not been found to
// decline.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusReadTest,
    ::testing::Values(
        StatusRow{"syncing_1", true, "{}", true, true},
        StatusRow{"other_text", true, R"({"is_syncing": "yes"})", true, false},
        StatusRow{"zero", true, R"({"is_syncing": "0"})", true, false},
        StatusRow{"other_user_hash", true, R"({"other_user_hash": true})", false, false},
        StatusRow{"unknown_user_404", false, "{}", false, false},
        StatusRow{"server_error", true, R"({"status": {"status": 500}})", false, false}),
    [](const auto& row) { return std::string(row.param.label); });

// The user is known to the service as syncing, and the state is back to unknown, nothing read.
void knownAsSyncing(SyncTest& test) {
  test.service->updateUserSyncingServerStatusWithSyncing(true);
  ASSERT_TRUE(test.waitUntil([&] { return test.controller->syncStatusIsSet(); }));
  // Done only after the write's answer has arrived, because that answer sets the state and would
  // undo an earlier reset.
  test.controller->setSyncStatusIsSet(false);
  test.controller->setUserIsSyncing(false);
}

TEST_F(SyncTest, TheStatusIsFirstReadOnceTheUserRowIsThereAndOnlyWhileUnknown) {
  knownAsSyncing(*this);
  // The service has been running since SetUp, so this wait shows that starting alone does not make
  // it read.
  ns::RunLoop::main().runFor(0.3);
  EXPECT_EQ(countArrived("GET /user/"), 0u) << "not read before the user row is there";
  // Tells the service that the client now has its user row, which is what sets off the read.
  ns::NotificationCenter::defaultCenter().post(
      std::string(qv::crm::kMRPInitializationLoadedNotification));
  ASSERT_TRUE(waitUntil([this] { return controller->syncStatusIsSet(); }));
  EXPECT_TRUE(controller->userIsSyncing());
  EXPECT_THAT(arrived("GET /user/"),
              ::testing::ElementsAre("GET /user/" + sha1(kEmail) + "/" + sha1("ada@acme.test")));
  // A later user row (the client signed in again) reads nothing while the status is known.
  ns::NotificationCenter::defaultCenter().post(
      std::string(qv::crm::kMRPInitializationLoadedNotification));
  // Lets work on the controller's queue and then on the main loop go through, so that a second
  // read would have been requested by the time of the count.
  drain();
  ns::RunLoop::main().runFor(0.3);
  EXPECT_EQ(countArrived("GET /user/"), 1u);
}

TEST_F(SyncTest, AServiceStartedAfterTheUserRowReadsTheStatusAtOnce) {
  knownAsSyncing(*this);
  const auto client = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
      objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
  ASSERT_TRUE(client);
  // A service looks at the controller's client when it starts, so this comes before either of the
  // two is made.
  controller->setRemoteController(client);
  auto before = makeService();  // the client holds no user row yet
  ns::RunLoop::main().runFor(0.3);
  EXPECT_EQ(countArrived("GET /user/"), 0u);
  // A user without a row behind it is enough, since the service only needs the client to have one.
  client->setUser(qv::crm::User::make(nullptr));
  auto after = makeService();
  ASSERT_TRUE(waitUntil([this] { return controller->syncStatusIsSet(); }));
  // The earlier services are still alive, so the single request is the total for all of them.
  EXPECT_EQ(countArrived("GET /user/"), 1u);
  controller->setRemoteController(nullptr);
}

TEST_F(SyncTest, AStatusWriteOfAnUnknownUserMakesTheStatusUnknownAndTheTimerIsReplaced) {
  // Starts from a known status, so that the change to unknown can be seen.
  controller->setSyncStatusIsSet(true);
  sync.control(R"({"status": {"set": 404}})");
  service->updateUserSyncingServerStatusWithSyncing(true);
  ASSERT_TRUE(waitUntil([this] { return countArrived("PUT") == 1; }));
  // The request is counted when it arrives, while its answer takes effect later, hence a second
  // wait.
  ASSERT_TRUE(waitUntil([this] { return !controller->syncStatusIsSet(); }));
  EXPECT_FALSE(controller->userIsSyncing());
  const auto first = service->reloadUserTimer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->interval(), 3600);
  EXPECT_EQ(first->tolerance(), 60);
  // Setting the timer up again has to invalidate the old one, or both would go on firing.
  service->establishReloadTimer();
  ns::RunLoop::main().runFor(0.1);
  EXPECT_NE(service->reloadUserTimer(), first);
  EXPECT_FALSE(first->isValid());
}

TEST_F(SyncTest, WithoutTheUsersDigestsNothingIsAskedAndTheWriteSaysSo) {
  // Built by hand instead of through makeService: the identity gives nothing and start is not
  // called, so the two calls below are all that could cause a request.
  qv::sync::SyncDependencies deps;
  deps.identity = [] { return std::optional<qv::sync::SyncIdentity>(); };
  deps.host = [this] { return sync.host(); };
  auto anonymous = std::make_shared<SyncService>(controller, std::move(deps));
  anonymous->updateUserSyncingServerStatusWithSyncing(true);
  anonymous->loadUserSyncingServerStatus();
  drain();
  ns::RunLoop::main().runFor(0.3);
  EXPECT_EQ(logged("Tried to update the server user sync status, when the user is invalid"), 1u);
  // Without a text to match, arrived returns all requests, so none of any kind was made.
  EXPECT_TRUE(arrived().empty());
  // The write asked for syncing to be on, but without a user it changes nothing locally either.
  EXPECT_FALSE(controller->userIsSyncing());
}

// --- Timer -----------------------------------------------------------------------------------

TEST_F(SyncTest, TheListTimerIsMadeOnceOnTheMainThreadWithItsTolerance) {
  controller->setSyncToken("t");
  // Two threads ask at about the same time, away from the main thread, and a single timer has to
  // come of it.
  std::thread a([this] { service->startSyncingTimerIfNeeded(); });
  std::thread b([this] { service->startSyncingTimerIfNeeded(); });
  // The main loop does not run until both threads have ended, so both requests have been made
  // before it can handle either.
  a.join();
  b.join();
  ASSERT_TRUE(waitUntil([this] { return service->resyncTimer() != nullptr; }));
  const auto timer = service->resyncTimer();
  EXPECT_EQ(timer->interval(), 900);
  // The values fit one sixtieth of the interval: 900 / 60 = 15, and 3600 / 60 = 60 for the status
  // timer.
  EXPECT_EQ(timer->tolerance(), 15);
  // A later call finds the timer and keeps it, unlike establishReloadTimer, which replaces the
  // status timer.
  service->startSyncingTimerIfNeeded();
  ns::RunLoop::main().runFor(0.1);
  EXPECT_EQ(service->resyncTimer(), timer);
  // With a frequency of 30 seconds the tolerance is the minimum.
  ASSERT_TRUE(qv::core::SettingsDomain().setObject("SyncMessagesListFrequency", 30.0).ok());
  // A new service is made after the setting has changed, because the first one already has its
  // timer.
  auto other = makeService();
  other->startSyncingTimerIfNeeded();
  ASSERT_TRUE(waitUntil([&] { return other->resyncTimer() != nullptr; }));
  EXPECT_EQ(other->resyncTimer()->interval(), 30);
  // One sixtieth of 30 would be 0.5, so the minimum of 1 takes its place.
  EXPECT_EQ(other->resyncTimer()->tolerance(), 1);
}

// --- The token is a secret -------------------------------------------------------------------

TEST_F(SyncTest, TheTokenIsInNoLogNorSettingsAndGoesOnDisconnect) {
  // Each list answer brings a new token, so the search below covers used tokens as well as the
  // current one.
  sync.control(R"({"new_token": "rotating"})");
  record("<a@acme.test>");
  optIn();
  record("<b@acme.test>");
  exchange();
  // A failing exchange is included because an error line is where the request's address, with the
  // token in its path, could get into the log.
  sync.control(R"({"status": {"list": 500}})");
  record("<c@acme.test>");
  exchange();
  const std::string token = controller->syncToken().value();
  std::set<std::string> tokens{token};
  // What follows the fixed part of the line is the token that request was sent with; the set drops
  // repeats.
  for (const auto& post : arrived("POST /message-list/"))
    tokens.insert(post.substr(std::string("POST /message-list/").size()));
  ASSERT_GE(tokens.size(), 3u) << "the tokens rotated";
  std::string settings;
  // All files below Preferences are searched as raw bytes, so the check does not depend on the key
  // or file a token might be stored under.
  for (const auto& file : fs::recursive_directory_iterator(home.path() / "Library" / "Preferences"))
    if (file.is_regular_file()) settings += readFile(file.path());
  std::string logs;
  for (const auto& line : qvtest::LogLines::shared().all())
    logs += line + "\n";
  // Guards the checks that follow, which an empty log would pass without proving anything.
  ASSERT_THAT(logs, HasSubstr("Failure to syncronize messages:")) << "the failure was logged";
  for (const auto& each : tokens) {
    EXPECT_THAT(settings, Not(HasSubstr(each)));
    EXPECT_THAT(logs, Not(HasSubstr(each)));
  }
  qv::crm::TokenStore store(std::string(qv::core::kPluginBundleIdentifier));
  EXPECT_EQ(store.storedTokenForKey(qv::sync::kSyncTokenEntry), token);

  // The notification alone has to clear the token, both parts of the status and the keychain
  // entry. The loop is not run in between, so all of it is done when post returns.
  ns::NotificationCenter::defaultCenter().post(
      std::string(qv::crm::kQVLInfusionsoftAuthorizationRemovedNotification));
  EXPECT_FALSE(controller->syncToken());
  EXPECT_FALSE(controller->syncStatusIsSet());
  EXPECT_FALSE(controller->userIsSyncing());
  EXPECT_FALSE(store.storedTokenForKey(qv::sync::kSyncTokenEntry));
}

TEST_F(SyncTest, ATokenAnEarlierReleaseLeftInTheSettingsMovesIntoTheKeychain) {
  // Puts a token where the earlier release kept it, before a service is started that could find
  // it.
  ASSERT_TRUE(qv::core::SettingsDomain()
                  .setObject(qv::core::keys::kLastSyncTokenReceived, std::string("t-old"))
                  .ok());
  // A second service stands for the restart. The move happens while it starts, so the controller
  // holds the token as soon as this returns.
  auto restarted = makeService();
  EXPECT_EQ(controller->syncToken(), "t-old");
  // Moved, not copied: a token left behind would remain readable in the settings on disk.
  EXPECT_FALSE(qv::core::SettingsDomain().objectForKey(qv::core::keys::kLastSyncTokenReceived));
  EXPECT_EQ(qv::crm::TokenStore(std::string(qv::core::kPluginBundleIdentifier))
                .storedTokenForKey(qv::sync::kSyncTokenEntry),
            "t-old");
  // With a token at hand the start also sets up the list timer, although the test has not gone
  // through the opt-in.
  ASSERT_TRUE(waitUntil([&] { return restarted->resyncTimer() != nullptr; }));
}

}  // namespace

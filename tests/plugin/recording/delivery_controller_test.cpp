// The recording controller: its flags across threads, its single instance and private context,
// the record keeping, the recorded test, and the store's templates as the sync reads them.

#include "plugin/recording/delivery_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/appkit/alert.h"
#include "platform/coredata/sqlite_store.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/principal/local_store.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/recording/message_info.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"
#include "tests/plugin/recording/log_lines.h"
#include "tests/support/temp_dir.h"

namespace {

using qv::recording::DeliveryController;
using qv::recording::Records;

// Exercises the recording controller against a real SQLite store in a temporary directory. The
// fixture gives each of its tests a new controller and a main context but does not join them: a
// test calls setMoc itself once it wants records kept. Adding a record is work for the
// controller's queue, so a test drains that queue first and then reads through a second context on
// the same coordinator, which shows only what was saved. The log lines are shared by the whole
// process, so set-up clears them and a test can count from zero.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new qvtest::GraftedHooks);

std::string sha1(const std::string& text) {
  return qv::core::sha1HexDigest(text).value();
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread running the test becomes the main one, so notices meant for main are delivered
    // when the test itself runs the main loop.
    ns::RunLoop::bindMainToCurrentThread();
    qvtest::LogLines::shared().clear();
    bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE).value();
    moc = qv::core::openLocalMessageStore(bundle.get(),
                                          ns::Result<std::filesystem::path>(dir.path()));
    // A context comes back even when no store could be opened, so the store is checked here;
    // without it the record tests would fail later with less clear causes.
    ASSERT_TRUE(moc->coordinator()->hasStore());
    controller = DeliveryController::make();
    ASSERT_NE(controller, nullptr);
  }

  // Waits for the blocks queued on the controller's queue so far.
  void drain() {
    // The empty block is a barrier: it runs after the blocks queued before it, so when sync
    // returns their inserts and saves are over.
    ASSERT_TRUE(controller->queue().sync([] {}));
  }

  // What a new connection finds in the file.
  Records onDisk() {
    // A new context has none of the controller's pending objects, so a record that was added but
    // not saved does not appear in the result.
    auto reader = cd::Context::make(moc->coordinator());
    return qv::recording::orLogged(qv::recording::fetchEverything(reader));
  }

  // Counts the added-message notices that an action causes. The order matters: the observer is
  // there before the action, the drain lets the queue finish and hand its notice over, and only
  // then does the main loop run to deliver it. Without the last step the count would be read too
  // early.
  std::size_t notices(const std::function<void()>& action) {
    std::size_t seen = 0;
    // The token is held until the function returns, because the observer writes to the local
    // count.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        qv::recording::kMessageAddedNotification, nullptr, [&](const ns::Notification&) {
          EXPECT_TRUE(ns::RunLoop::isMainThread());
          ++seen;
        });
    action();
    drain();
    ns::RunLoop::main().runFor(0.05);
    return seen;
  }

  // Declared first and so destroyed last: the context and the controller let go of the store
  // before its directory goes.
  qvtest::TempDir dir;
  std::shared_ptr<ns::Bundle> bundle;
  std::shared_ptr<cd::Context> moc;
  std::shared_ptr<DeliveryController> controller;
};

// --- Flags -----------------------------------------------------------------------------------

struct FlagStep {
  enum Kind { kSet, kRemove } kind;
  // Read for kSet only. A kRemove step still has to fill it to reach the next field, as in
  // {kRemove, false, true}.
  bool value = false;
  bool elsewhere = false;  // from another thread
};

// One row: the steps run in order, then a single read is compared with the expected flag. The
// label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct FlagCase {
  const char* label;
  std::vector<FlagStep> steps;
  bool readElsewhere;
  bool expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages in
// place of the row's bytes.
void PrintTo(const FlagCase& row, std::ostream* out) {
  *out << row.label;
}

class Flags : public ControllerTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, AReadAfterWritesOnAnyThreadSeesTheLastWrite) {
  const FlagCase& row = GetParam();
  const std::string id = "1700000000-" + sha1("ann@example.com");
  for (const auto& step : row.steps) {
    // The step is captured by reference, which holds because a thread that runs this is joined
    // before the loop moves on.
    auto apply = [&] {
      if (step.kind == FlagStep::kSet) {
        controller->setShouldSend(step.value, id);
      } else {
        controller->removeMessageInfo(id);
      }
    };
    if (step.elsewhere) {
      // Joining at once gives the writes a definite order, so there is one last write to expect;
      // the threads differ but do not overlap.
      std::thread(apply).join();
    } else {
      apply();
    }
  }
  bool read = false;
  if (row.readElsewhere) {
    std::thread([&] { read = controller->shouldSend(id); }).join();
  } else {
    read = controller->shouldSend(id);
  }
  EXPECT_EQ(read, row.expected);
}

// In yesThenNo, for example, the test thread sets true, a second thread sets false, and a third
// reads false.
INSTANTIATE_TEST_SUITE_P(
    Rows, Flags,
    ::testing::Values(
        FlagCase{"none", {}, false, false},
        FlagCase{"yes", {{FlagStep::kSet, true, true}}, false, true},
        FlagCase{"yesThenNo", {{FlagStep::kSet, true}, {FlagStep::kSet, false, true}}, true, false},
        FlagCase{"yesRemoveReadElsewhere",
                 {{FlagStep::kSet, true}, {FlagStep::kRemove, false, true}},
                 true,
                 false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(ControllerTest, NoIdentifierChangesNoFlag) {
  controller->setShouldSend(true, "id");
  // An empty identifier is ignored by both the write and the removal, so the flag of "id" stays
  // true, and reading the empty identifier answers false.
  controller->setShouldSend(false, "");
  controller->removeMessageInfo("");
  EXPECT_TRUE(controller->shouldSend("id"));
  EXPECT_FALSE(controller->shouldSend(""));
}

TEST_F(ControllerTest, AFlagReadFromTheQueueItselfAnswersNoInsteadOfWaiting) {
  controller->setShouldSend(true, "id");
  // Starts as true, so the false expected below can only come from the call. The stored flag is
  // true as well: the answer is no because the read is made on the queue, where waiting for that
  // same queue would never end.
  bool read = true;
  ASSERT_TRUE(controller->queue().sync([&] { read = controller->shouldSend("id"); }));
  EXPECT_FALSE(read);
}

// --- The instance and its contexts -------------------------------------------------------------

TEST(SharedController, IsMadeOnceUnderConcurrentFirstCalls) {
  // All eight slots exist before the first thread starts, so the references stay valid, and each
  // thread writes its own element and needs no lock.
  std::vector<std::shared_ptr<DeliveryController>> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen)
    threads.emplace_back([&slot] { slot = DeliveryController::sharedController(); });
  for (auto& thread : threads)
    thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (const auto& one : seen)
    EXPECT_EQ(one, seen[0]);
  // The class method reached by name through the runtime has to give the same instance as the
  // direct call.
  EXPECT_EQ(objc::send<objc::Id>(objc::getClass(qv::recording::kDeliveryControllerClassName),
                                 "sharedController"),
            objc::Id(seen[0]));
}

TEST_F(ControllerTest, QueueContextIsNilBeforeTheMainContextThenOneContext) {
  EXPECT_EQ(controller->queueMoc(), nullptr);
  controller->setMoc(moc);
  const auto first = controller->queueMoc();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(controller->queueMoc(), first);
  // Sharing the coordinator is what lets the main context and the queue's context work on one
  // store file.
  EXPECT_EQ(first->coordinator(), moc->coordinator());
}

TEST_F(ControllerTest, AQueueContextFirstAskedForOnItsOwnQueueIsMadeThere) {
  controller->setMoc(moc);
  std::shared_ptr<cd::Context> made;
  // Starts at 99 so that a block which never counted cannot pass for an empty store's 0.
  std::size_t count = 99;
  ASSERT_TRUE(controller->queue().sync([&] {
    made = controller->queueMoc();
    if (made) count = made->count(qv::recording::kMessageInfoEntityName);
  }));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(count, 0u) << "the context works on its queue";
  // Asked again from outside the queue, the controller returns the context made on it and not a
  // second one.
  EXPECT_EQ(controller->queueMoc(), made);
}

TEST_F(ControllerTest, TheObserverActsOnlyWithACrmClient) {
  controller->setMoc(moc);
  controller->setupNotifications();
  controller->setupNotifications();  // registers once
  // A message whose person has an address, and a client counting the look-ups it is asked.
  static std::atomic<int> lookUps{0};
  // The classes, the person and the counter are static because the method bodies capture nothing
  // and reach them directly, and the classes are defined by name in the runtime.
  static objc::Class* const personClass = objc::defineClass(
      {.name = "ObserverTestPerson", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("email"), objc::imp([](objc::Object&, objc::SEL) {
           return objc::Id(ns::ValueObject::make("jo@bloggs.test"));
         }));
       }});
  static const objc::Id person = objc::make(personClass);
  static objc::Class* const messageClass = objc::defineClass(
      {.name = "ObserverTestMessage", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("uniqueQuorvellaID"),
                         objc::imp([](objc::Object&, objc::SEL) { return std::string("1-abc"); }));
         objc::addMethod(&cls, objc::sel("quorvellaCustomer"),
                         objc::imp([](objc::Object&, objc::SEL) { return person; }));
       }});
  static objc::Class* const clientClass =
      objc::defineClass({.name = "ObserverTestClient", .setup = [](objc::Class& cls) {
                           objc::addMethod(&cls, objc::sel("cachedContactIdFromEmail:"),
                                           objc::imp([](objc::Object&, objc::SEL, std::string) {
                                             ++lookUps;
                                             // The answer -1 stands for a look-up that found no
                                             // contact, which leads to the alert checked below.
                                             return objc::Id(ns::ValueObject::make(-1));
                                           }));
                         }});
  const objc::Id message = objc::make(messageClass);
  // Posts a request for the same message and runs the main loop until an alert shows or the limit
  // passes. The first post shows none, so it uses the whole limit, which gives an unwanted look-up
  // time to happen.
  auto post = [&] {
    ns::NotificationCenter::defaultCenter().post(
        qv::recording::kShouldSendMessageNotification,
        qv::recording::makeRecordingRequest(message, nullptr));
    ns::RunLoop::main().runUntil([] { return !ui::shownAlerts().empty(); }, 1);
  };
  ui::resetAlerts();
  post();
  EXPECT_EQ(lookUps.load(), 0);
  EXPECT_TRUE(ui::shownAlerts().empty());
  // The client is the only thing that changes between the two posts, so the different outcomes
  // come from its presence.
  controller->setRemoteController(objc::make(clientClass));
  post();
  EXPECT_EQ(lookUps.load(), 1) << "the road was taken once";
  ASSERT_EQ(ui::shownAlerts().size(), 1u) << "the look-up failed: the not-sent alert";
  // The road ends only when the alert is answered, so this must come before the isOnRoad check.
  ASSERT_TRUE(ui::shownAlerts().front()->answer(ui::shownAlerts().front()->buttons().front()));
  EXPECT_FALSE(controller->isOnRoad("1-abc")) << "and the alert ended it";
  ui::resetAlerts();
}

// --- Record keeping --------------------------------------------------------------------------

TEST_F(ControllerTest, ARecordWithAnIdentifierStoresItsDigestUnsyncedAndIsNoticedOnMain) {
  controller->setMoc(moc);
  const std::string id = "1700000000-" + sha1("ann@example.com");
  // The digest is left out and must be computed from the identifier. The arguments after it are
  // the contact, the direction, the date, the synced flag and whether to save now, as the stored
  // values below show.
  EXPECT_EQ(
      notices([&] { controller->addRecord(id, std::nullopt, 41, 1, ns::Date{5}, false, true); }),
      1u);
  const Records stored = onDisk();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->value("messageID"), ns::Value(id));
  EXPECT_EQ(stored[0]->value("messageIDHash"), ns::Value(sha1(id)));
  EXPECT_EQ(stored[0]->value("synced"), ns::Value(false));
  EXPECT_EQ(stored[0]->value("contactId"), ns::Value(std::int64_t{41}));
  EXPECT_EQ(stored[0]->value("direction"), ns::Value(std::int64_t{1}));
  EXPECT_EQ(stored[0]->value("dateAddedToRemote"), ns::Value(ns::Date{5}));
  EXPECT_TRUE(controller->haveAdded(id));
  EXPECT_FALSE(controller->haveAdded("1700000001-other"));
}

TEST_F(ControllerTest, ADigestAloneIsStoredUnderNoIdentifierAndFoundByItsDigest) {
  controller->setMoc(moc);
  const std::string id = "1700000000-learnt";
  // Only the digest is given. The record gets "N/A" as its identifier, and haveAdded still finds
  // it because it compares the digest of the identifier it is asked about.
  controller->addRecord(std::nullopt, sha1(id), 7, 0, std::nullopt, true, true);
  drain();
  const Records stored = onDisk();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->value("messageID"), ns::Value("N/A"));
  EXPECT_EQ(stored[0]->value("messageIDHash"), ns::Value(sha1(id)));
  EXPECT_TRUE(controller->haveAdded(id)) << "a record learnt from the sync is matched by digest";
}

TEST_F(ControllerTest, NeitherIdentifierNorDigestOrNoContextStoresNothingAndSaysSo) {
  // No context is set yet. The log line is counted without a drain, so it has to be written before
  // addRecord returns.
  controller->addRecord("id", std::nullopt, 1, 0, std::nullopt, false, true);
  EXPECT_EQ(qvtest::LogLines::shared()
                .with("There is no MOC defined for QVLMessageDeliveryController")
                .size(),
            1u);
  controller->setMoc(moc);
  // An empty string counts as absent just like nullopt, for the digest here and for the identifier
  // in the next call, which makes two lines.
  controller->addRecord(std::nullopt, std::string(), 1, 0, std::nullopt, false, true);
  controller->addRecord(std::string(), std::nullopt, 1, 0, std::nullopt, false, true);
  drain();
  EXPECT_EQ(qvtest::LogLines::shared()
                .with("Cannot pass empty messageID and messageHash in to addedMessageID:... for "
                      "QVLMessageDeliveryController")
                .size(),
            2u);
  EXPECT_TRUE(onDisk().empty());
  EXPECT_FALSE(controller->haveAdded(""));
}

TEST_F(ControllerTest, WithoutSaveNowNothingReachesTheFileUntilALaterSave) {
  controller->setMoc(moc);
  // The last argument is false: the record is inserted in the queue's context and waits there. The
  // save asked for with "b" writes everything pending, hence two records at the end.
  controller->addRecord("a", std::nullopt, 1, 0, std::nullopt, false, false);
  drain();
  EXPECT_TRUE(onDisk().empty());
  controller->addRecord("b", std::nullopt, 1, 0, std::nullopt, false, true);
  drain();
  EXPECT_EQ(onDisk().size(), 2u);
}

TEST_F(ControllerTest, AFailedSaveIsLoggedAndTheNextGoodSaveWritesTheRecordOnce) {
  // A separate store with a busy timeout of 20 milliseconds makes a blocked save fail quickly.
  auto coordinator = std::make_shared<cd::StoreCoordinator>(moc->coordinator()->model());
  const auto file = dir.path() / "Locked.sqlite";
  ASSERT_TRUE(coordinator->addSQLiteStore(file, {.busyTimeoutMilliseconds = 20}));
  auto lockedMoc = cd::Context::make(coordinator);
  controller->setMoc(lockedMoc);
  {
    auto blocker = sql::Database::open(file, sql::OpenMode::kReadWrite).value();
    // BEGIN IMMEDIATE takes SQLite's write lock at once. The drain stays inside this scope so that
    // the save is tried while the lock is held; closing the connection at the end of the scope
    // releases it.
    ASSERT_TRUE(blocker.execute("BEGIN IMMEDIATE"));
    controller->addRecord("first", std::nullopt, 1, 0, std::nullopt, false, true);
    drain();
  }
  EXPECT_EQ(qvtest::LogLines::shared().with("Error saving the message add:").size(), 1u);
  controller->addRecord("second", std::nullopt, 1, 0, std::nullopt, false, true);
  drain();
  auto reader = cd::Context::make(coordinator);
  const Records stored = qv::recording::orLogged(qv::recording::fetchEverything(reader));
  // The failed save leaves "first" pending, so the save of "second" writes both. A count of two
  // also shows that "first" was not written twice.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]->value("messageID"), ns::Value("first"));
  EXPECT_EQ(stored[1]->value("messageID"), ns::Value("second"));
}

TEST_F(ControllerTest, ARecordedTestDuringALargeSaveDoesNotWaitAndSeesAllOrNone) {
  controller->setMoc(moc);
  constexpr int kRecords = 10000;
  for (int i = 0; i < kRecords; ++i) {
    // Only the last call, with i at 9999, asks for a save, so all 10000 records go to the file
    // together.
    controller->addRecord("m" + std::to_string(i), std::nullopt, i, 0, std::nullopt, false,
                          i == kRecords - 1);
  }
  // While the queue inserts and saves, the main thread asks about the first and the last record
  // in one read, and runs the recorded test.
  const std::vector<std::string> ends{sha1("m0"), sha1("m" + std::to_string(kRecords - 1))};
  std::size_t looks = 0;
  bool sawPart = false;
  bool done = false;
  // There is no drain before the loop, so the looks overlap the queue's work. The limit on looks
  // ends the test if the records never arrive.
  while (!done && looks < 200000) {
    const auto found =
        qv::recording::orLogged(qv::recording::fetchMatchedIDsFromServerQuery(moc, ends)).size();
    const bool recorded = controller->haveAdded("m" + std::to_string(kRecords - 1));
    // One fetch for both digests finds 0 before the save and 2 after it; finding 1 would mean that
    // half of a save was visible.
    sawPart = sawPart || found == 1;
    done = found == 2 && recorded;
    ++looks;
  }
  EXPECT_TRUE(done);
  EXPECT_FALSE(sawPart) << "a reader saw part of one save";
  drain();
  EXPECT_EQ(onDisk().size(), static_cast<std::size_t>(kRecords));
}

// --- Templates as the sync reads them ----------------------------------------------------------

TEST_F(ControllerTest, TemplatesMatchByDigestAndLeaveOutSyncedAndOlderRecords) {
  controller->setMoc(moc);
  // The first two records are not saved on their own; the third call's save writes all three. With
  // 200 as the date, "old" at 100 is too early and "synced" is already synced, which leaves "new".
  controller->addRecord("old", std::nullopt, 1, 0, ns::Date{100}, false, false);
  controller->addRecord("synced", std::nullopt, 1, 0, ns::Date{300}, true, false);
  controller->addRecord("new", std::nullopt, 1, 0, ns::Date{300}, false, true);
  drain();
  auto ids = [](const Records& records) {
    std::vector<std::string> out;
    for (const auto& record : records)
      out.push_back(*record->value("messageID").as<std::string>());
    return out;
  };
  EXPECT_EQ(ids(qv::recording::orLogged(qv::recording::fetchUnsyncedIDsAdded(moc, ns::Date{200}))),
            std::vector<std::string>{"new"});
  // An empty list of digests matches no record, not every record.
  EXPECT_TRUE(
      qv::recording::orLogged(qv::recording::fetchMatchedIDsFromServerQuery(moc, {})).empty());
  // The answer follows the order in which the records were added, not the order of the digests
  // asked for.
  EXPECT_EQ(ids(qv::recording::orLogged(
                qv::recording::fetchMatchedIDsFromServerQuery(moc, {sha1("new"), sha1("old")}))),
            (std::vector<std::string>{"old", "new"}));
  // Quotes in a value are compared as text. If they were read as SQL, 1=1 would be true for every
  // row and the result would not be empty.
  EXPECT_TRUE(qv::recording::orLogged(qv::recording::fetchMessageInfo(moc, "' OR 1=1 --")).empty());
  EXPECT_TRUE(
      qv::recording::orLogged(qv::recording::fetchMatchedIDsFromServerQuery(moc, {"' OR 1=1 --"}))
          .empty());
  EXPECT_EQ(onDisk().size(), 3u);

  // The list has 300001 digests, far above SQLite's default limit on bound variables in a
  // statement, and just the last one belongs to a record.
  std::vector<std::string> many;
  many.reserve(300001);
  for (int i = 0; i < 300000; ++i)
    many.push_back(sha1("x" + std::to_string(i)));
  many.push_back(sha1("synced"));
  EXPECT_EQ(ids(qv::recording::orLogged(qv::recording::fetchMatchedIDsFromServerQuery(moc, many))),
            std::vector<std::string>{"synced"});
}

TEST_F(ControllerTest, AMissingContextOrTemplateIsAnErrorNotAStop) {
  // With no context the insert gives null and the fetch gives an error. Each logs the invalid
  // parameter line, which makes the two counted at the end.
  EXPECT_EQ(qv::recording::insertMessageInfo(nullptr), nullptr);
  EXPECT_FALSE(qv::recording::fetchMessageInfo(nullptr, "x"));
  // This context exists but has no model behind it, so it passes the null check and fails at the
  // template, with an error and no further parameter line.
  auto bare = cd::Context::make();
  auto missing = qv::recording::fetchMessageInfo(bare, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Can't find fetch request named \"MessageInfo\".");
  EXPECT_EQ(qvtest::LogLines::shared().with("Invalid parameter not satisfying: moc_").size(), 2u);
}

TEST_F(ControllerTest, AnObserverOfSyncedValueSeesSyncedChange) {
  auto record = qv::recording::insertMessageInfo(moc);
  EXPECT_EQ(objc::className(record.get()), "QVLMessageInfo");
  std::vector<std::string> seen;
  // The observation is kept in a variable so that it is still in force when the setter is called
  // below.
  auto observation = objc::observeValueForKey(
      *record, "syncedValue",
      [&](const objc::ChangeNotice& notice) { seen.emplace_back(notice.key); });
  // The setter is called by its selector, and the observer of the same key must be told exactly
  // once.
  objc::send<void(bool)>(record, "setSyncedValue:", true);
  EXPECT_EQ(seen, std::vector<std::string>{"syncedValue"});
  EXPECT_TRUE(objc::send<bool>(record, "syncedValue"));
  // Setting the identifier also fills in the digest, so the two values stay in step.
  objc::send<void(std::string)>(record, "setIDString:", std::string("1700000000-x"));
  EXPECT_EQ(record->value("messageIDHash"), ns::Value(sha1("1700000000-x")));
}

}  // namespace

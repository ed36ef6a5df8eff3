/*
 * Drives the SQLite store with real files in a temporary directory: which files open, what a save
 * writes, how templates select rows, which threads may use a context and how an older file is
 * migrated. The fixture holds a model whose current version is 2 and a path, and open() joins them
 * in a coordinator. Tests often put several contexts on one coordinator, because a second context
 * shows what reached the file while the first may still hold unsaved objects. The fixtures replace
 * the process-wide log sink and, for migration, the main bundle, and put both back in TearDown.
 */
#include "platform/coredata/sqlite_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/coredata/context.h"
#include "platform/coredata/migration.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::HasSubstr;

// Returns the entity as a plain dictionary, so a caller can still add entries such as a class name
// before the model is parsed.
ns::Dictionary entityOf(std::initializer_list<std::pair<const char*, const char*>> list) {
  ns::Dictionary attributes;
  for (const auto& [name, type] : list)
    attributes.emplace(name, type);
  return ns::Dictionary{{"attributes", attributes}};
}

// Version 1 kept a label, a size and a date; version 2 adds a key and a done flag.
cd::Model versionedModel(const char* name = "Notes") {
  ns::Dictionary v1{
      {"entities",
       ns::Dictionary{
           {"Item", entityOf({{"label", "string"}, {"size", "integer"}, {"when", "date"}})}}}};
  // These belong to version 2 only: key and done do not exist in version 1, and a predicate that
  // names an unknown attribute makes the model invalid.
  ns::Dictionary templates{
      {"ByKey", ns::Dictionary{{"entity", "Item"}, {"predicate", "key == $KEY"}}},
      {"KeysIn", ns::Dictionary{{"entity", "Item"}, {"predicate", "key IN $KEYS"}}},
      {"OpenSince",
       ns::Dictionary{{"entity", "Item"}, {"predicate", "done == 0 AND when > $DATE"}}},
      {"Everything", ns::Dictionary{{"entity", "Item"}, {"predicate", ""}}}};
  ns::Dictionary v2{{"entities", ns::Dictionary{{"Item", entityOf({{"label", "string"},
                                                                   {"size", "integer"},
                                                                   {"when", "date"},
                                                                   {"key", "string"},
                                                                   {"done", "boolean"},
                                                                   {"extra", "any"}})}}},
                    {"fetchRequestTemplates", templates}};
  std::map<int, cd::Model> versions;
  versions.emplace(1, cd::Model::fromValue(v1).value());
  versions.emplace(2, cd::Model::fromValue(v2).value());
  // The 2 picks the current version, the one new files are created with and older files are
  // migrated to.
  return cd::Model::withVersions(name, 2, std::move(versions));
}

// Used before and after a refused opening to show that not a single byte changed.
std::string bytesOf(const std::filesystem::path& path) {
  return qvtest::readWhole(path);
}

// Loads SQL text into a new file, as a fixture.
int loadSQL(const std::filesystem::path& file, const std::string& sqlText) {
  // The text may hold several statements, as the fixtures do. Returns 0 on success and 1 on
  // failure, in the manner of an exit status.
  auto db = sql::Database::open(file, sql::OpenMode::kReadWriteCreate);
  if (!db) return 1;
  auto ran = db->execute(sqlText);
  return ran ? 0 : 1;
}

class SQLiteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    model = std::make_shared<const cd::Model>(versionedModel());
    // Only a path: nothing is created here, so the first open of a plain test also creates the
    // store.
    file = dir.path() / "Store.sqlite";
    // The sink captures the fixture, so it must be taken out before the fixture is destroyed. It
    // locks because some tests use contexts on other threads, which may log at the same time.
    previousSink = ns::setLogSink([this](std::string_view line) {
      const std::lock_guard lock(logLock);
      lines.emplace_back(line);
    });
  }
  void TearDown() override { ns::setLogSink(previousSink); }

  // Returns the coordinator even when the store did not open; the failure is recorded, and the
  // caller has to cope with a coordinator that has no store.
  std::shared_ptr<cd::StoreCoordinator> open(cd::SQLiteStoreOptions options = {}) {
    auto coordinator = std::make_shared<cd::StoreCoordinator>(model);
    auto added = coordinator->addSQLiteStore(file, options);
    EXPECT_TRUE(added) << added.error();
    return coordinator;
  }

  // Leaves the object unsaved and must run on the context's own thread. The default date of 100
  // and done flag of false matter only to tests that select by them.
  std::shared_ptr<cd::ManagedObject> insert(cd::Context& context, const std::string& key,
                                            double when = 100, bool done = false) {
    auto item = context.insert("Item");
    item->setValue("key", key);
    item->setValue("label", "label of " + key);
    item->setValue("size", std::int64_t{7});
    item->setValue("when", ns::Date{when});
    item->setValue("done", done);
    return item;
  }

  // Only for items whose key is text, since the value is dereferenced without a check.
  std::vector<std::string> keys(const std::vector<std::shared_ptr<cd::ManagedObject>>& found) {
    std::vector<std::string> out;
    for (const auto& item : found)
      out.push_back(*item->value("key").as<std::string>());
    return out;
  }

  // A failed fetch is recorded as a failure before the empty list is returned, so tests that
  // expect no keys cannot pass by error.
  std::vector<std::string> fetchKeys(cd::Context& context, const char* name,
                                     ns::Dictionary substitutions) {
    auto found = context.fetch(name, substitutions);
    EXPECT_TRUE(found) << found.error();
    return found ? keys(*found) : std::vector<std::string>{};
  }

  bool logged(std::string_view part) {
    // Guards against a line being appended by another thread while the list is searched.
    const std::lock_guard lock(logLock);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != line.npos; });
  }

  qvtest::TempDir dir;
  std::shared_ptr<const cd::Model> model;
  std::filesystem::path file;
  ns::LogSink previousSink;
  std::mutex logLock;
  std::vector<std::string> lines;
};

// --- Opening --------------------------------------------------------------------------------

struct OpenCase {
  const char* label;
  const char* contents;  // SQL for the sqlite3 shell, raw bytes after "raw:", or null: no file
  // When false, the file must also keep its bytes and the coordinator must end up without a store.
  bool opens;
  const char* reason;  // part of the error when it does not open
};

void PrintTo(const OpenCase& row, std::ostream* out) {
  *out << row.label;
}

// The fixture already derives from ::testing::Test, so the parameter comes through the interface
// class; TestWithParam would bring in a second Test base.
class StoreOpening : public SQLiteStoreTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(StoreOpening, OpensOnlyItsOwnModelAndLeavesAnyOtherFileAsItWas) {
  const OpenCase& row = GetParam();
  if (row.contents != nullptr) {
    const std::string contents = row.contents;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix, whose four characters are then cut off.
    if (contents.rfind("raw:", 0) == 0) {
      // The unnamed stream is closed at the end of the statement, so the bytes are on file before
      // they are read back and the store is opened.
      std::ofstream(file, std::ios::binary) << contents.substr(4);
    } else {
      ASSERT_EQ(loadSQL(file, contents), 0);
    }
  }
  // Read after the file is made and before the store touches it, so any difference later comes
  // from the opening.
  const std::string before = row.contents != nullptr ? bytesOf(file) : std::string();
  auto coordinator = std::make_shared<cd::StoreCoordinator>(model);
  auto added = coordinator->addSQLiteStore(file, {});
  EXPECT_EQ(added.ok(), row.opens) << added.error();
  if (!row.opens) {
    EXPECT_THAT(added.error(), HasSubstr(row.reason));
    EXPECT_EQ(bytesOf(file), before) << "the file was changed";
    EXPECT_FALSE(coordinator->hasStore());
    return;
  }
  // Reached for rows that open, including those with no file or a file of no bytes, so a store
  // made from nothing must also report version 2 and the same journal settings.
  auto facts = coordinator->sqliteStore()->facts();
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_EQ(facts->version, 2);
  EXPECT_EQ(facts->journalMode, "wal");
  EXPECT_EQ(facts->synchronous, "FULL");
}

// currentVersion shows the layout the store expects: a Z_PK key and one column for each attribute,
// dates as REAL, booleans as INTEGER and an untyped column for "any". The name "when" is quoted
// because WHEN is an SQL keyword. The refused rows fail at different depths: not SQLite at all,
// SQLite without the metadata table, another model's name, and a version the model does not have.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoreOpening,
    ::testing::Values(
        OpenCase{"absent", nullptr, true, ""}, OpenCase{"emptyFile", "raw:", true, ""},
        OpenCase{"currentVersion",
                 "CREATE TABLE Z_METADATA (Z_MODEL TEXT NOT NULL, Z_VERSION INTEGER NOT NULL);"
                 "INSERT INTO Z_METADATA VALUES ('Notes', 2);"
                 "CREATE TABLE Item (Z_PK INTEGER PRIMARY KEY, label TEXT, size INTEGER, "
                 "\"when\" REAL, key TEXT, done INTEGER, extra);",
                 true, ""},
        OpenCase{"notADatabase", "raw:This is a mail message, not a store.\n\n\n\n\n\n\n\n\n\n",
                 false, "file is not a database"},
        OpenCase{"unknownVersion",
                 "CREATE TABLE Z_METADATA (Z_MODEL TEXT NOT NULL, Z_VERSION INTEGER NOT NULL);"
                 "INSERT INTO Z_METADATA VALUES ('Notes', 7);",
                 false, "version 7 of Notes"},
        OpenCase{"anotherProgramsDatabase", "CREATE TABLE people (name TEXT);", false,
                 "no such table: Z_METADATA"},
        OpenCase{"anotherModel",
                 "CREATE TABLE Z_METADATA (Z_MODEL TEXT NOT NULL, Z_VERSION INTEGER NOT NULL);"
                 "INSERT INTO Z_METADATA VALUES ('Other', 2);",
                 false, "the model \"Other\""}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Saving and fetching ---------------------------------------------------------------------

TEST_F(SQLiteStoreTest, InsertionsReachTheFileOnlyWhenSavedAndAnotherContextReadsThem) {
  auto coordinator = open();
  auto writer = cd::Context::make(coordinator);
  // Both contexts share the store but not their unsaved objects, so the reader finds nothing until
  // the writer saves.
  auto reader = cd::Context::make(coordinator);
  insert(*writer, "a");
  EXPECT_EQ(fetchKeys(*writer, "ByKey", {{"KEY", "a"}}), std::vector<std::string>{"a"})
      << "an unsaved insertion is found in its own context";
  EXPECT_TRUE(fetchKeys(*reader, "ByKey", {{"KEY", "a"}}).empty());
  ASSERT_TRUE(writer->save());
  EXPECT_EQ(fetchKeys(*reader, "ByKey", {{"KEY", "a"}}), std::vector<std::string>{"a"});
  auto found = reader->fetch("ByKey", {{"KEY", "a"}});
  EXPECT_EQ((*found)[0]->value("when"), ns::Value(ns::Date{100}));
  EXPECT_EQ((*found)[0]->value("done"), ns::Value(false));
  EXPECT_EQ((*found)[0]->value("size"), ns::Value(std::int64_t{7}));

  // A change saved in one context is read again by the other.
  (*found)[0]->setValue("done", true);
  // The writer has to see done as true although it inserted the object with false, and the count
  // of 1 shows that this save updated the row instead of adding another.
  ASSERT_TRUE(reader->save());
  auto again = writer->fetch("ByKey", {{"KEY", "a"}});
  EXPECT_EQ((*again)[0]->value("done"), ns::Value(true));
  EXPECT_EQ(writer->count("Item"), 1u);
}

// The context keeps what it changed until the save writes it, as it keeps what it inserted: a
// change to a fetched object that nobody holds any more is saved, not lost.
TEST_F(SQLiteStoreTest, AChangeToAnObjectLetGoBeforeTheSaveIsStillSaved) {
  auto coordinator = open();
  auto writer = cd::Context::make(coordinator);
  insert(*writer, "a");
  ASSERT_TRUE(writer->save());
  // A new context has to fetch the object from the store, so what it saves below is a change to an
  // existing row and not an insertion.
  auto changer = cd::Context::make(coordinator);
  {
    // The result lives only inside this block, and after it the test holds no pointer to the
    // changed object; only the context can keep it for the save.
    auto found = changer->fetch("ByKey", {{"KEY", "a"}});
    ASSERT_TRUE(found && found->size() == 1u);
    (*found)[0]->setValue("done", true);
  }
  EXPECT_TRUE(changer->hasChanges());
  ASSERT_TRUE(changer->save());
  auto reader = cd::Context::make(coordinator);
  auto again = reader->fetch("ByKey", {{"KEY", "a"}});
  ASSERT_TRUE(again && again->size() == 1u);
  EXPECT_EQ((*again)[0]->value("done"), ns::Value(true));
}

// For the date 100, "old" at 50 is too early and "done" fails the flag, which leaves "new". At 150
// nothing is left because the comparison is strict. A list fetch answers in insertion order, not
// in the order of the list, ignores keys that no row has, and finds nothing for an empty list.
TEST_F(SQLiteStoreTest, TemplatesSelectByEqualityListAndLaterDate) {
  auto coordinator = open();
  auto context = cd::Context::make(coordinator);
  insert(*context, "old", 50);
  insert(*context, "new", 150);
  insert(*context, "done", 150, true);
  ASSERT_TRUE(context->save());
  auto fresh = cd::Context::make(coordinator);
  EXPECT_EQ(fetchKeys(*fresh, "KeysIn", {{"KEYS", ns::Array{"new", "old", "missing"}}}),
            (std::vector<std::string>{"old", "new"}));
  EXPECT_TRUE(fetchKeys(*fresh, "KeysIn", {{"KEYS", ns::Array{}}}).empty());
  EXPECT_EQ(fetchKeys(*fresh, "OpenSince", {{"DATE", ns::Date{100}}}),
            std::vector<std::string>{"new"});
  EXPECT_TRUE(fetchKeys(*fresh, "OpenSince", {{"DATE", ns::Date{150}}}).empty());
}

// Each text must be compared as a whole key, quotes included. Pasted into the SQL, the first would
// select all rows and the last would drop the table, so the empty results and the final count of 2
// show that neither happened.
TEST_F(SQLiteStoreTest, ValuesThatLookLikeSQLMatchNothingAndChangeNothing) {
  auto coordinator = open();
  auto context = cd::Context::make(coordinator);
  insert(*context, "a");
  insert(*context, "b");
  ASSERT_TRUE(context->save());
  for (const char* text : {"' OR 1=1 --", "a' OR '1'='1", "a\"; DROP TABLE Item; --"}) {
    EXPECT_TRUE(fetchKeys(*context, "ByKey", {{"KEY", text}}).empty()) << text;
    EXPECT_TRUE(fetchKeys(*context, "KeysIn", {{"KEYS", ns::Array{text}}}).empty()) << text;
  }
  EXPECT_EQ(cd::Context::make(coordinator)->count("Item"), 2u);
}

// Two stored keys stand at the far ends of a list of 300002 entries, so a fetch that read only the
// first slice would miss "last". The result must also be one list in insertion order, whatever
// slice a key was in.
TEST_F(SQLiteStoreTest, AListLongerThanSQLitesParameterLimitIsTakenInSlices) {
  auto coordinator = open();
  auto context = cd::Context::make(coordinator);
  insert(*context, "first");
  insert(*context, "last");
  ASSERT_TRUE(context->save());
  ns::Array list;
  list.emplace_back("first");
  for (int i = 0; i < 300000; ++i)
    list.emplace_back("k" + std::to_string(i));
  list.emplace_back("last");
  auto db = coordinator->sqliteStore()->connect();
  // Keeps the test honest: with a limit this high the whole list would fit in one statement and no
  // slicing would be tried.
  ASSERT_LT(db->variableLimit(), 300002) << "the list must be longer than the limit";
  EXPECT_EQ(fetchKeys(*context, "KeysIn", {{"KEYS", list}}),
            (std::vector<std::string>{"first", "last"}));
}

TEST_F(SQLiteStoreTest, AFailedSaveKeepsItsInsertionsForTheNextSaveWhichWritesThemOnce) {
  // A short wait for locks makes the blocked save give up after about 20 milliseconds, so the test
  // does not sit through a longer timeout.
  auto coordinator = open({.busyTimeoutMilliseconds = 20});
  auto context = cd::Context::make(coordinator);
  insert(*context, "a");
  {
    auto blocker = sql::Database::open(file, sql::OpenMode::kReadWrite).value();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the save
    // meets a locked file. The lock goes when the connection closes at the end of the block.
    ASSERT_TRUE(blocker.execute("BEGIN IMMEDIATE"));
    auto saved = context->save();
    EXPECT_FALSE(saved);
    EXPECT_THAT(saved.error(), HasSubstr("locked"));
    EXPECT_TRUE(context->hasChanges());
  }
  ASSERT_TRUE(context->save());
  // Adds a second object after the retry, so the final list would show "a" twice if the retried
  // insertion were still counted as pending.
  insert(*context, "b");
  ASSERT_TRUE(context->save());
  auto reader = cd::Context::make(coordinator);
  EXPECT_EQ(fetchKeys(*reader, "Everything", {}), (std::vector<std::string>{"a", "b"}));
}

// Here "a" can be written before "b" fails. The failed save must leave both as pending: treating
// "a" as done would lose it when the transaction is undone.
TEST_F(SQLiteStoreTest, ASaveThatFailsPartWayWritesEveryInsertionAtTheNextSave) {
  auto coordinator = open();
  auto context = cd::Context::make(coordinator);
  insert(*context, "a");
  auto second = insert(*context, "b");
  second->setValue("extra", ns::Array{1, 2});  // no column holds a list
  EXPECT_FALSE(context->save());
  // A value that a column can hold replaces the list, so the same object can go through at the
  // second attempt.
  second->setValue("extra", "plain");
  ASSERT_TRUE(context->save());
  auto reader = cd::Context::make(coordinator);
  EXPECT_EQ(fetchKeys(*reader, "Everything", {}), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SQLiteStoreTest, AConfinedContextRefusesOtherThreads) {
  auto coordinator = open();
  std::shared_ptr<cd::Context> confined;
  // The context is made on this thread and so belongs to it. After the join the test's thread
  // tries the same calls, and each is refused with null or a failure although nothing else is
  // using the context.
  std::thread owner([&] {
    confined = cd::Context::makeConfined(coordinator);
    insert(*confined, "mine");
    EXPECT_TRUE(confined->save());
  });
  owner.join();
  EXPECT_EQ(confined->insert("Item"), nullptr);
  EXPECT_FALSE(confined->fetch("Everything", {}));
  EXPECT_FALSE(confined->save());
  EXPECT_TRUE(logged("A thread-confined object context was asked to insert an object"));

  // A context can also be confined to a queue. Work sent through sync is accepted and counts the
  // one item saved above, while a direct call from the test's thread is refused.
  auto queue = ns::Queue::serial("test.confined");
  std::shared_ptr<cd::Context> onQueue;
  ASSERT_TRUE(queue.sync([&] { onQueue = cd::Context::makeConfined(coordinator, queue); }));
  std::size_t count = 0;
  ASSERT_TRUE(queue.sync([&] { count = onQueue->count("Item"); }));
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(onQueue->fetch("Everything", {}));
}

TEST_F(SQLiteStoreTest, ChangesAreNoticedUnderTheAttributeAndTheKeysThatFollowIt) {
  // Static, so that repeating the test in one process does not define a class of the same name
  // again.
  static objc::Class* const cls =
      objc::defineClass({.name = "TestNoticedItem", .superclass = cd::kManagedObjectClassName});
  ASSERT_NE(cls, nullptr);
  // Makes doneValue follow done: a change to done is then also reported under doneValue, although
  // the model has no such attribute.
  cd::addDependentKey(cls, "done", "doneValue");
  // The class name is added to the entity after its attributes, and it makes insert create an
  // object of TestNoticedItem instead of the general class.
  ns::Dictionary v2{{"entities", ns::Dictionary{{"Item", [] {
                                                   auto entity = entityOf({{"done", "boolean"}});
                                                   entity.emplace("className", "TestNoticedItem");
                                                   return entity;
                                                 }()}}}};
  auto coordinator = std::make_shared<cd::StoreCoordinator>(
      std::make_shared<const cd::Model>(cd::Model::fromValue(v2).value()));
  ASSERT_TRUE(coordinator->addInMemoryStore());
  auto context = cd::Context::make(coordinator);
  auto item = context->insert("Item");
  EXPECT_EQ(objc::className(item.get()), "TestNoticedItem");
  std::vector<std::string> seen;
  auto first = objc::observeValueForKey(
      *item, "done", [&](const objc::ChangeNotice& n) { seen.emplace_back(n.key); });
  auto second = objc::observeValueForKey(
      *item, "doneValue", [&](const objc::ChangeNotice& n) { seen.emplace_back(n.key); });
  // A single change must reach both observers, first under the attribute itself and then under the
  // key that depends on it.
  item->setValue("done", true);
  EXPECT_EQ(seen, (std::vector<std::string>{"done", "doneValue"}));
}

// --- Migration -------------------------------------------------------------------------------

class MigrationTest : public SQLiteStoreTest {
 protected:
  // Prepares an old store and a bundle to look for mappings in, but writes no mapping; each test
  // decides whether there is one. The base SetUp goes first because it sets the file path used
  // here.
  void SetUp() override {
    SQLiteStoreTest::SetUp();
    bundle = dir.path() / "Test.bundle";
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << ns::writePlistXml(ns::Dictionary{{"CFBundleIdentifier", "test.migration"}}).value();
    // The main bundle is shared by the whole process, so the earlier one is kept for TearDown.
    previousMain = ns::Bundle::main();
    ns::Bundle::setMain(ns::Bundle::open(bundle).value());
    // A version 1 file with three records and no columns for key, done or extra, so opening it
    // with the version 2 model needs a migration.
    ASSERT_EQ(loadSQL(file,
                      "CREATE TABLE Z_METADATA (Z_MODEL TEXT NOT NULL, Z_VERSION INTEGER NOT "
                      "NULL); INSERT INTO Z_METADATA VALUES ('Notes', 1);"
                      "CREATE TABLE Item (Z_PK INTEGER PRIMARY KEY, label TEXT, size INTEGER, "
                      "\"when\" REAL);"
                      "INSERT INTO Item VALUES (1, 'one', 1, 10.5), (2, 'two', 2, 20.5), "
                      "(3, 'three', 3, 30.5);"),
              0);
  }
  // Undoes SetUp in reverse order, with the base class last.
  void TearDown() override {
    ns::Bundle::setMain(previousMain);
    SQLiteStoreTest::TearDown();
  }
  // Describes the step from Notes/1 to Notes/2 in the bundle's resources. A null policy leaves the
  // entry out, so the default migration is used; otherwise it names the class that makes the new
  // records.
  void writeMapping(const char* policy) {
    ns::Dictionary mapping{{"sourceEntity", "Item"}, {"destinationEntity", "Item"}};
    if (policy != nullptr) mapping.emplace("policy", policy);
    std::ofstream(bundle / "Contents" / "Resources" / "Notes_1_2.cdm")
        << ns::writePlistXml(ns::Dictionary{{"sourceModel", "Notes/1"},
                                            {"destinationModel", "Notes/2"},
                                            {"entityMappings", ns::Array{mapping}}})
               .value();
  }

  std::filesystem::path bundle;
  std::shared_ptr<ns::Bundle> previousMain;
};

// The second record keeps its label and date because both versions have those attributes, while
// key exists only in version 2 and comes out null. The file itself must then report version 2.
TEST_F(MigrationTest, AnOlderVersionIsMigratedWithTheMappingModelOfTheMainBundle) {
  writeMapping(nullptr);
  auto coordinator = open();
  auto context = cd::Context::make(coordinator);
  auto all = context->fetch("Everything", {});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[1]->value("label"), ns::Value("two"));
  EXPECT_EQ((*all)[1]->value("when"), ns::Value(ns::Date{20.5}));
  EXPECT_TRUE((*all)[1]->value("key").isNull());
  EXPECT_EQ(coordinator->sqliteStore()->facts()->version, 2);
}

// Fails on the second record it is given.
const objc::ClassRegistrar kFailingPolicy{
    {.name = "TestFailingSecondPolicy",
     .superclass = cd::kEntityMigrationPolicyClassName,
     .setup = [](objc::Class& cls) {
       // Replaces the method that is called for each source record. The registrar is a
       // namespace-scope object, so the class is registered before the tests run and the mapping
       // can refer to it by name.
       objc::addMethod(
           &cls,
           objc::sel("createDestinationInstancesForSourceInstance:entityMapping:manager:error:"),
           objc::imp([](objc::Object&, objc::SEL, objc::Id source, objc::Id, objc::Id manager,
                        std::string* error) {
             auto record = std::dynamic_pointer_cast<cd::ManagedObject>(source);
             // Record 2 is the one labelled "two". Returning false stops the migration, and the
             // text put in error becomes the end of the message that the test looks for.
             if (record->value("label") == ns::Value("two")) {
               *error = "refused";
               return false;
             }
             // Record 1 really is inserted in the destination, so by the time record 2 fails there
             // is partial work that must not reach the original file.
             auto made = std::dynamic_pointer_cast<cd::MigrationManager>(manager)
                             ->destinationContext->insert("Item");
             return made != nullptr;
           }));
     }}};

// The failed opening must report the record and the policy's own reason, keep the version 1 file
// byte for byte and leave the coordinator without a store.
TEST_F(MigrationTest, AMigrationThatFailsPartWayLeavesTheFileAsItWas) {
  writeMapping("TestFailingSecondPolicy");
  const std::string before = bytesOf(file);
  auto coordinator = std::make_shared<cd::StoreCoordinator>(model);
  auto added = coordinator->addSQLiteStore(file, {});
  ASSERT_FALSE(added);
  EXPECT_THAT(added.error(), HasSubstr("failed on record 2: refused"));
  EXPECT_EQ(bytesOf(file), before);
  EXPECT_FALSE(coordinator->hasStore());
}

TEST_F(MigrationTest, WithoutAMappingModelOrWithMigrationOffTheStoreDoesNotOpen) {
  const std::string before = bytesOf(file);
  auto coordinator = std::make_shared<cd::StoreCoordinator>(model);
  auto added = coordinator->addSQLiteStore(file, {});
  EXPECT_THAT(added.error(), HasSubstr("no mapping model from Notes/1 to Notes/2"));
  // The mapping now exists, so the second refusal can come only from the option that turns
  // migration off. The bytes are compared after both attempts, and the coordinator is used again
  // after its first failure.
  writeMapping(nullptr);
  added = coordinator->addSQLiteStore(file, {.migrateAutomatically = false});
  EXPECT_THAT(added.error(), HasSubstr("migration is off"));
  EXPECT_EQ(bytesOf(file), before);
}

}  // namespace

// The local message store as the start-up opens it: made when absent, opened when current,
// migrated from the first version, and otherwise left exactly as it was with one log line.

#include "plugin/core/principal/local_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/coredata/migration.h"
#include "platform/coredata/sqlite_store.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/mailbox.h"
#include "plugin/recording/message_info.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"
#include "tests/plugin/recording/log_lines.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using qv::recording::Records;
using ::testing::HasSubstr;

// Prepares a store file in a temporary directory, or leaves it absent, opens it with the same
// function as the start-up, and looks at the records, the file and the log. The path is built from
// the store's own file name, so what load writes is what open finds. A context comes back in the
// failing cases too, so the tests ask its coordinator whether it has a store. The last test asks
// the runtime's mapping model class directly which bundle it takes a mapping from.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new qvtest::GraftedHooks);

// Also called while the parameter rows are being built, which is before any fixture is set up, so
// it depends on nothing but the fixtures' directory.
std::string fixture(const char* name) {
  return qvtest::readWhole(std::filesystem::path(QV_RECORDING_FIXTURES) / name);
}

class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE).value();
    file = dir.path() / qv::core::kLocalStoreFileName;
    qvtest::LogLines::shared().clear();
  }

  // Builds the file from SQL text. The connection is local and closes on return, before the test
  // reads or opens the file.
  void load(const std::string& sqlText) {
    auto db = sql::Database::open(file, sql::OpenMode::kReadWriteCreate).value();
    ASSERT_TRUE(db.execute(sqlText));
  }

  std::shared_ptr<cd::Context> open() {
    return qv::core::openLocalMessageStore(bundle.get(),
                                           ns::Result<std::filesystem::path>(dir.path()));
  }

  std::vector<std::string> linesWith(std::string_view part) const {
    return qvtest::LogLines::shared().with(part);
  }

  qvtest::TempDir dir;
  std::shared_ptr<ns::Bundle> bundle;
  std::filesystem::path file;
};

TEST_F(LocalStoreTest, AnAbsentStoreIsMadeAndOpensAgainAsTheCurrentVersion) {
  {
    // This context lives in an inner scope and is released before the second open, so the record
    // found later has to come from the file.
    auto context = open();
    ASSERT_TRUE(context->coordinator()->hasStore());
    auto record = qv::recording::insertMessageInfo(context);
    qv::recording::setIDString(*record, "1700000000-abc");
    ASSERT_TRUE(context->save());
  }
  auto context = open();
  ASSERT_TRUE(context->coordinator()->hasStore());
  auto facts = context->coordinator()->sqliteStore()->facts();
  // Version 2 is the current one. In WAL mode, synchronous FULL makes SQLite sync the log at each
  // commit.
  EXPECT_EQ(facts->version, 2);
  EXPECT_EQ(facts->journalMode, "wal");
  EXPECT_EQ(facts->synchronous, "FULL");
  EXPECT_EQ(qv::recording::orLogged(qv::recording::fetchEverything(context)).size(), 1u);
}

TEST_F(LocalStoreTest, AFirstVersionStoreMigratesEveryRecordWithAURL) {
  // The first record's message is still in a mailbox of the client.
  auto held = qvtest::messageFrom(
      "From: Ann <ann@example.com>\r\nTo: Bea <bea@example.org>\r\nSubject: Held\r\n"
      "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <held@example.com>\r\n\r\nHi.\r\n");
  auto inbox = mail::Mailbox::make("INBOX");
  auto stored = inbox->addCopyOf(*held);
  // Taken before the migration for comparison: the old record holds a message URL, and the
  // migrated one must carry this identifier of the message found in the mailbox.
  const std::string identity = objc::send<std::string>(stored, "uniqueQuorvellaID");
  ASSERT_FALSE(identity.empty());

  load(fixture("v1_store.sql"));
  auto context = open();
  ASSERT_TRUE(context->coordinator()->hasStore())
      << ::testing::PrintToString(qvtest::LogLines::shared().all());
  Records all = qv::recording::orLogged(qv::recording::fetchEverything(context));
  ASSERT_EQ(all.size(), 2u) << "the record without a URL is skipped";
  EXPECT_EQ(all[0]->value("messageID"), ns::Value(identity));
  EXPECT_EQ(all[0]->value("contactId"), ns::Value(std::int64_t{41}));
  EXPECT_EQ(all[0]->value("direction"), ns::Value(std::int64_t{1}));
  // The half second must survive the migration.
  EXPECT_EQ(all[0]->value("dateAddedToRemote"), ns::Value(ns::Date{1700000000.5}));
  EXPECT_EQ(all[0]->value("synced"), ns::Value(false));
  // No message is found for this URL, so the URL itself is kept as the identifier, and its digest
  // still has the 40 hexadecimal digits of a SHA-1.
  EXPECT_EQ(all[1]->value("messageID"), ns::Value("message://%3cgone@example.com%3e"));
  EXPECT_EQ(all[1]->value("messageIDHash").as<std::string>()->size(), 40u);
  EXPECT_EQ(linesWith("without its message URL is not migrated").size(), 1u);
  EXPECT_EQ(context->coordinator()->sqliteStore()->facts()->version, 2);
}

struct UnopenedCase {
  const char* label;
  std::string contents;  // SQL text, or raw bytes after "raw:"
  // Text that the single log line must contain, next to the file's path.
  const char* reason;
};

void PrintTo(const UnopenedCase& row, std::ostream* out) {
  *out << row.label;
}

class UnopenedStore : public LocalStoreTest, public ::testing::WithParamInterface<UnopenedCase> {};

TEST_P(UnopenedStore, RunsWithoutAStoreLogsOneLineAndLeavesTheFileUntouched) {
  const UnopenedCase& row = GetParam();
  if (row.contents.rfind("raw:", 0) == 0) {
    // The four characters of the prefix are cut off and the rest is written byte for byte, because
    // the row's text is no SQL.
    std::ofstream(file, std::ios::binary) << row.contents.substr(4);
  } else {
    load(row.contents);
  }
  // Read before the open and compared after it, so that even a migration begun and undone must
  // leave the same bytes.
  const std::string before = qvtest::readWhole(file);
  auto context = open();
  EXPECT_FALSE(context->coordinator()->hasStore());
  // Fetching without a store gives an empty result, so callers can go on without a special case.
  EXPECT_TRUE(qv::recording::orLogged(qv::recording::fetchEverything(context)).empty());
  EXPECT_EQ(qvtest::readWhole(file), before);
  const auto failures = linesWith("could not be opened");
  ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(qvtest::LogLines::shared().all());
  EXPECT_THAT(failures[0], HasSubstr(file.string()));
  EXPECT_THAT(failures[0], HasSubstr(row.reason));
}

// The rows fail at different stages: reading the file at all, recognising its version, and
// finishing a migration. In the last row a table already has the name of the index to be made, and
// SQLite keeps tables and indexes in one namespace, so making the index fails.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnopenedStore,
    ::testing::Values(
        UnopenedCase{"notSQLite", "raw:From: someone\r\n\r\nnot a database at all, just text.\r\n",
                     "file is not a database"},
        UnopenedCase{"unknownVersion",
                     "CREATE TABLE Z_METADATA (Z_MODEL TEXT, Z_VERSION INTEGER);"
                     "INSERT INTO Z_METADATA VALUES ('ISLocalModel', 9);",
                     "version 9 of ISLocalModel"},
        // The new index cannot be made once the records have moved: the migration is undone.
        UnopenedCase{
            "failureMidMigration",
            fixture("v1_store.sql") + "CREATE TABLE QVLMessageInfo_messageIDHash (x INTEGER);",
            "already"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(LocalStoreTest, RegisteredBundlesAreSearchedForAMappingBeforeTheGivenOnes) {
  // A bundle that is not registered holds a mapping model for the same versions.
  const auto other = dir.path() / "Other.bundle" / "Contents" / "Resources";
  std::filesystem::create_directories(other);
  // The copy is named to come first in a search sorted by file name, so finding the plug-in's
  // mapping cannot be put down to luck with the order.
  std::filesystem::copy_file(bundle->resourcePath() / "ISLocalModel_1_2.cdm",
                             other / "AAA_first_by_name.cdm");
  (void)open();  // registers the plug-in bundle for the model
  const std::vector<std::string> given{(dir.path() / "Other.bundle").string()};
  // The list is passed by address and must outlive the call. It names only the other bundle, yet
  // the mapping has to come from the registered plug-in bundle.
  const objc::Id found =
      objc::send<objc::Id(const std::vector<std::string>*, std::string, std::string)>(
          objc::getClass(cd::kMappingModelClassName),
          "mappingModelFromBundles:forSourceModel:destinationModel:", &given,
          std::string("ISLocalModel/1"), std::string("ISLocalModel/2"));
  const auto mapping = std::dynamic_pointer_cast<cd::MappingModel>(found);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->file.parent_path(), bundle->resourcePath());

  // The same search for a destination that no mapping here leads to gives null, and the mapping
  // for ISLocalModel/2 is not returned in its place.
  const objc::Id unregistered =
      objc::send<objc::Id(const std::vector<std::string>*, std::string, std::string)>(
          objc::getClass(cd::kMappingModelClassName),
          "mappingModelFromBundles:forSourceModel:destinationModel:", &given,
          std::string("ISLocalModel/1"), std::string("Elsewhere/2"));
  EXPECT_EQ(unregistered, nullptr);
}

}  // namespace

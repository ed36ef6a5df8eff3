// bench_store: the local message store (its recorded test, save and digest-list fetch) beside the
// raw SQLite C API on the same file, in the same run; and the migration of 10,000 first-version
// records. Prints each figure as a ratio against its raw anchor (0.00x: one of the two was not
// run), with the load average.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "platform/coredata/migration.h"
#include "platform/coredata/sqlite_store.h"
#include "platform/foundation/run_loop.h"
#include "platform/objc/runtime.h"
#include "plugin/core/principal/local_store.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/recording/delivery_controller.h"
#include "plugin/recording/message_info.h"

namespace {

// Also the modulus with which the look-up benchmarks wrap around, so the identifiers they ask for
// are among those setUp stored.
constexpr int kRecords = 100000;
constexpr int kMigrated = 10000;

// These globals are filled by setUp and shared by the benchmarks; main removes the folder at the
// end.
std::filesystem::path folder;
std::shared_ptr<ns::Bundle> bundle;
std::shared_ptr<cd::Context> moc;
std::shared_ptr<qv::recording::DeliveryController> controller;
std::vector<std::string> hashes;  // of the stored records, in order

// The same number gives the same identifier, so the look-ups can make it again instead of keeping
// a list.
std::string idOf(int i) {
  return "1700000000-" + qv::core::sha1HexDigest("sender" + std::to_string(i)).value();
}

std::filesystem::path storeFile() {
  return folder / qv::core::kLocalStoreFileName;
}

// Opens a second connection to the file the store under test is using. There is no create flag, so
// a wrong path fails instead of making an empty database. The journal mode is kept in the file,
// but synchronous belongs to the connection and must be set each time. In WAL mode FULL syncs the
// log at every commit, while NORMAL leaves that to checkpoints.
sqlite3* rawConnection(const char* synchronous) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(storeFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str(), nullptr, nullptr,
               nullptr);
  return db;
}

void setUp() {
  // A writable array, because mkdtemp puts the final name in place of the X characters.
  char pattern[] = "/tmp/qv-bench-store-XXXXXX";
  folder = ::mkdtemp(pattern);
  bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE).value();
  moc = qv::core::openLocalMessageStore(bundle.get(), ns::Result<std::filesystem::path>(folder));
  // The records differ in identifier, contact and date, with directions 0 and 1 in turn and dates
  // one second apart.
  for (int i = 0; i < kRecords; ++i) {
    auto record = qv::recording::insertMessageInfo(moc);
    qv::recording::setIDString(*record, idOf(i));
    record->setValue("contactId", std::int64_t{i});
    record->setValue("direction", std::int64_t{i % 2});
    record->setValue("dateAddedToRemote", ns::Date{1.7e9 + i});
    record->setValue("synced", false);
    // Read back from the record: setting the identifier also fills its digest, which hashList
    // later draws on.
    hashes.push_back(*record->value("messageIDHash").as<std::string>());
  }
  // One save for all the records, so the setup does not pay for 100,000 commits. A failure is
  // printed and the run goes on.
  if (auto saved = moc->save(); !saved) std::fprintf(stderr, "setup: %s\n", saved.error().c_str());
  // The controller gets the same context, so the recorded test looks among these records.
  controller = qv::recording::DeliveryController::make();
  controller->setMoc(moc);
}

// The raw look-up asks by digest, not by identifier, so its callers have to hash first. Column 0
// is the key and column 4 the messageID, which readRows relies on.
const char* const kLookup =
    "SELECT Z_PK, contactId, dateAddedToRemote, direction, messageID, messageIDHash, synced FROM "
    "QVLMessageInfo WHERE messageIDHash = ?";

// Steps to the end of the result and touches one number and one text of each row, so the reading
// cannot be optimized away. The caller binds before and resets or finalizes after.
void readRows(sqlite3_stmt* statement, benchmark::State& state) {
  while (sqlite3_step(statement) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(statement, 4));
  }
  (void)state;
}

// The fastest raw form: the SQL is compiled once, outside the loop, and only the binding changes.
// Making the identifier and its digest stays inside the timing, because the recorded test is also
// handed a plain identifier.
void BM_RawLookupReused(benchmark::State& state) {
  sqlite3* db = rawConnection("FULL");
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, kLookup, -1, &statement, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    // The digest of an identifier, as the recorded test makes it.
    const auto digest = qv::core::sha1HexDigest(idOf(static_cast<int>(i++ % kRecords))).value();
    // SQLITE_TRANSIENT makes SQLite take its own copy, since the digest dies at the end of the
    // iteration while the binding stays.
    sqlite3_bind_text(statement, 1, digest.data(), static_cast<int>(digest.size()),
                      SQLITE_TRANSIENT);
    readRows(statement, state);
    // A statement that has been stepped must be reset before it can be bound again.
    sqlite3_reset(statement);
  }
  // Finalized before the close, because sqlite3_close refuses a connection that still has
  // statements.
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// The same look-up with the SQL compiled anew each time; the difference from the reused form is
// the price of preparing.
void BM_RawLookupPreparedEachCall(benchmark::State& state) {
  sqlite3* db = rawConnection("FULL");
  std::size_t i = 0;
  for (auto _ : state) {
    const auto digest = qv::core::sha1HexDigest(idOf(static_cast<int>(i++ % kRecords))).value();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, kLookup, -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, digest.data(), static_cast<int>(digest.size()),
                      SQLITE_TRANSIENT);
    readRows(statement, state);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

// Asks for stored identifiers in the order they were inserted, starting again at 0 after 99,999,
// so it measures the case where the record exists.
void BM_RecordedTest(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(controller->haveAdded(idOf(static_cast<int>(i++ % kRecords))));
  }
}

// Each iteration is one row in its own transaction, the counterpart of a save with one new record.
// Hashing the identifier is timed here because a save has to fill that digest too.
void rawInsert(benchmark::State& state, const char* synchronous) {
  sqlite3* db = rawConnection(synchronous);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO QVLMessageInfo (contactId, dateAddedToRemote, direction, "
                     "messageID, messageIDHash, synced) VALUES (?, ?, ?, ?, ?, ?)",
                     -1, &statement, nullptr);
  int i = 0;
  for (auto _ : state) {
    // The raw- prefix keeps these rows apart from the setup's identifiers, which begin with
    // 1700000000-, and from the ours- ones of the save benchmark.
    const std::string id = "raw-" + std::to_string(i++);
    const auto digest = qv::core::sha1HexDigest(id).value();
    // IMMEDIATE takes the write lock here rather than at the insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(statement, 1, i);
    sqlite3_bind_double(statement, 2, 1.7e9);
    sqlite3_bind_int64(statement, 3, 0);
    sqlite3_bind_text(statement, 4, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 5, digest.data(), static_cast<int>(digest.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 6, 0);
    sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

void BM_RawInsertCommitFull(benchmark::State& state) {
  rawInsert(state, "FULL");
}
// The same insert without a disk sync at each commit; beside the FULL figure it shows how much of
// a commit is waiting for the disk.
void BM_RawInsertCommitNormal(benchmark::State& state) {
  rawInsert(state, "NORMAL");
}

// Making the record and setting its fields is timed together with the save, as the raw insert
// times its binding. Each pass adds one record, so each save has one new record to write.
void BM_Save(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    auto record = qv::recording::insertMessageInfo(moc);
    qv::recording::setIDString(*record, "ours-" + std::to_string(i++));
    record->setValue("contactId", std::int64_t{i});
    record->setValue("direction", std::int64_t{0});
    record->setValue("dateAddedToRemote", ns::Date{1.7e9});
    record->setValue("synced", false);
    benchmark::DoNotOptimize(moc->save());
  }
}

// Even positions take a stored digest and odd ones a digest of a text that was never stored, so
// half the list matches. The factor 7919 scatters the picks: position 2 takes record 15,838 and
// position 14 takes 110,866 mod 100,000, which is 10,866. It shares no factor with 100,000, so no
// record is picked twice in a list of up to 100,000.
std::vector<std::string> hashList(std::size_t count) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < count; ++i)
    list.push_back(i % 2 == 0 ? hashes[(i * 7919) % hashes.size()]
                              : qv::core::sha1HexDigest("absent" + std::to_string(i)).value());
  return list;
}

void BM_RawIn(benchmark::State& state) {
  const auto list = hashList(static_cast<std::size_t>(state.range(0)));
  sqlite3* db = rawConnection("FULL");
  std::string text =
      "SELECT Z_PK, contactId, dateAddedToRemote, direction, messageID, messageIDHash, synced "
      "FROM QVLMessageInfo WHERE messageIDHash IN (";
  // One placeholder for each digest: three digests give ?,?,? before the closing bracket. The text
  // is built once, outside the timing.
  for (std::size_t i = 0; i < list.size(); ++i)
    text += i == 0 ? "?" : ",?";
  text += ")";
  for (auto _ : state) {
    // Compiled in each iteration, so the cost of parsing a long IN list is part of the anchor.
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Parameters are numbered from 1. SQLITE_STATIC avoids a copy and is allowed because the
      // list outlives the statement.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), list[i].data(),
                        static_cast<int>(list[i].size()), SQLITE_STATIC);
    }
    readRows(statement, state);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

// hashList gives the same list for the same count, so this and the raw IN query ask for the same
// digests.
void BM_MatchedIDs(benchmark::State& state) {
  const auto list = hashList(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto found = qv::recording::fetchMatchedIDsFromServerQuery(moc, list);
    benchmark::DoNotOptimize(found);
  }
}

// Only the opening of the store is meant to be timed; an old store is built afresh for each
// iteration while the clock is paused.
void BM_MigrateFirstVersion(benchmark::State& state) {
  const auto migrating = folder / "migrating";
  for (auto _ : state) {
    state.PauseTiming();
    // The iteration before left a store in this folder that has already been opened by the current
    // code, so it has to go.
    std::filesystem::remove_all(migrating);
    std::filesystem::create_directories(migrating);
    {
      // The inner block closes this connection before the store is opened below. The batch ends
      // with BEGIN, so all the inserts share one transaction, ended by the COMMIT after the loop.
      auto db = sql::Database::open(migrating / qv::core::kLocalStoreFileName,
                                    sql::OpenMode::kReadWriteCreate)
                    .value();
      (void)db.execute(
          "CREATE TABLE Z_METADATA (Z_MODEL TEXT NOT NULL, Z_VERSION INTEGER NOT NULL);"
          "INSERT INTO Z_METADATA VALUES ('ISLocalModel', 1);"
          "CREATE TABLE QVLMessageInfo (Z_PK INTEGER PRIMARY KEY, contactId INTEGER, "
          "dateAddedToRemote REAL, direction INTEGER, messageURL TEXT); BEGIN");
      auto insert = db.prepare("INSERT INTO QVLMessageInfo VALUES (NULL, ?, ?, 0, ?)").value();
      for (int i = 0; i < kMigrated; ++i) {
        // Resets ahead of the binding, so each pass can bind a statement the previous pass has
        // run.
        insert.reset();
        (void)insert.bind(1, std::int64_t{i});
        (void)insert.bind(2, 1.7e9 + i);
        (void)insert.bind(3, "message://%3c" + std::to_string(i) + "@example.com%3e");
        (void)insert.run();
      }
      (void)db.execute("COMMIT");
    }
    state.ResumeTiming();
    // The metadata written above says version 1, so opening the store includes bringing its
    // records to the current model.
    auto context =
        qv::core::openLocalMessageStore(bundle.get(), ns::Result<std::filesystem::path>(migrating));
    benchmark::DoNotOptimize(context->coordinator()->hasStore());
  }
}

// Also keeps each run's real time: a commit with synchronous=FULL waits for the disk, which CPU
// time does not show.
class StoreReporter : public qvbench::RatioReporter {
 public:
  // Stores the real time per iteration in microseconds, then hands all runs to the base class,
  // whose micros map serves the CPU ratios. With repetitions the median comes last under the same
  // name and replaces the single runs.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      real[run.run_name.str()] =
          run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
    }
    RatioReporter::ReportRuns(runs);
  }
  std::map<std::string, double> real;
};

// Gives 0 if either name is missing or the anchor is not above zero, which prints as 0.00x. Times
// of 300 and 200 give 1.5.
double ratioOf(const std::map<std::string, double>& times, const std::string& ours,
               const std::string& raw) {
  const auto a = times.find(ours);
  const auto b = times.find(raw);
  if (a == times.end() || b == times.end() || b->second <= 0) return 0;
  return a->second / b->second;
}

double ratio(const qvbench::RatioReporter& reporter, const std::string& ours,
             const std::string& raw) {
  return ratioOf(reporter.micros, ours, raw);
}

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::bindMainToCurrentThread();
  objc::runPendingLoadSteps();
  // Fills the store before any benchmark is run, so no figure includes it.
  setUp();
  benchmark::RegisterBenchmark("Raw/LookupReused", BM_RawLookupReused)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Raw/LookupPreparedEachCall", BM_RawLookupPreparedEachCall)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Store/RecordedTest", BM_RecordedTest)
      ->Unit(benchmark::kMicrosecond);
  // Real time decides how many iterations are run, and it adds /real_time to the name, which the
  // look-ups after the run have to spell out.
  benchmark::RegisterBenchmark("Raw/InsertCommitFull", BM_RawInsertCommitFull)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Raw/InsertCommitNormal", BM_RawInsertCommitNormal)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Store/Save", BM_Save)->Unit(benchmark::kMicrosecond)->UseRealTime();
  // The count becomes part of the name, as in Raw/In/1000; the counts written as text in the
  // report below must match these.
  for (const long count : {1000L, 50000L}) {
    benchmark::RegisterBenchmark("Raw/In", BM_RawIn)->Arg(count)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Store/MatchedIDs", BM_MatchedIDs)
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Store/MigrateFirstVersion10000", BM_MigrateFirstVersion)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  const std::string before = qvbench::loadAverage();
  StoreReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();

  std::printf("\n%d records in %s\n", kRecords, storeFile().c_str());
  std::printf("recorded test / raw look-up reused:        %.2fx (aim <= 2)\n",
              ratio(reporter, "Store/RecordedTest", "Raw/LookupReused"));
  std::printf("recorded test / raw look-up prepared each: %.2fx\n",
              ratio(reporter, "Store/RecordedTest", "Raw/LookupPreparedEachCall"));
  std::printf("save / raw insert+commit FULL, real time:  %.2fx (aim <= 1.5)\n",
              ratioOf(reporter.real, "Store/Save/real_time", "Raw/InsertCommitFull/real_time"));
  // The key ends in real_time because that is the benchmark's name; the value comes from the
  // micros map and is CPU time.
  std::printf("save / raw insert+commit FULL, CPU time:   %.2fx\n",
              ratio(reporter, "Store/Save/real_time", "Raw/InsertCommitFull/real_time"));
  std::printf(
      "raw insert+commit NORMAL / FULL, real:     %.2fx\n",
      ratioOf(reporter.real, "Raw/InsertCommitNormal/real_time", "Raw/InsertCommitFull/real_time"));
  for (const char* count : {"1000", "50000"}) {
    std::printf(
        "MatchedIDs %5s hashes / raw IN:          %.2fx (aim <= 2)\n", count,
        ratio(reporter, std::string("Store/MatchedIDs/") + count, std::string("Raw/In/") + count));
  }
  // The key carries the fixed count of 3 iterations, so it changes with the registration.
  const auto migrate = reporter.real.find("Store/MigrateFirstVersion10000/iterations:3/real_time");
  if (migrate != reporter.real.end()) {
    std::printf("migration of %d first-version records:  %.0f ms (aim < 1000)\n", kMigrated,
                migrate->second / 1000.0);
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(storeFile(), ec);
  std::printf("store file: %.0f bytes per record (before its write-ahead log is folded in)\n",
              static_cast<double>(size) / kRecords);
  struct rusage usage {};
  // The peak covers the life of the process, setUp included. Linux gives ru_maxrss in kilobytes.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory of the whole run (the 100,000-record store included): %ld KB\n",
              usage.ru_maxrss);
  std::printf("load average before: %s, after: %s\n", before.c_str(), after.c_str());
  std::error_code ignored;
  // The error code form does not throw, so a failed clean-up does not spoil a finished run.
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

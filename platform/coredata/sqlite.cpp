/*
 * Gives SQLite connections and prepared statements single, move-only owners and reports their
 * failures as error values. SQL text becomes a statement through prepare or the cache, values go
 * in through bind, and rows come out by alternating step with the column readers. Statements hold
 * the connection's raw handle without owning it, so they have to be finalized before that
 * connection closes. A transaction sends plain SQL text over a connection it refers to, so it has
 * to end before its database does.
 */
#include "platform/coredata/sqlite.h"

#include <sqlite3.h>

#include "platform/foundation/log.h"

namespace sql {

// --- Statement ---------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old handle is released before it is overwritten, or it would leak. sqlite3_finalize does
    // nothing on null, so a default-made or moved-from target needs no check.
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

ns::Error Statement::failure(int code, std::string_view what) const {
  // sqlite3_errmsg describes the latest failed call on the connection, so this must run before
  // anything else uses that connection. The code itself serves when there is no connection to ask.
  const char* reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return ns::Error{std::string(what) + ": " + (reason != nullptr ? reason : sqlite3_errstr(code))};
}

ns::Status Statement::bindNull(int index) {
  const int code = sqlite3_bind_null(statement_, index);
  if (code != SQLITE_OK) return failure(code, "cannot bind a parameter");
  return {};
}

ns::Status Statement::bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(statement_, index, value);
  if (code != SQLITE_OK) return failure(code, "cannot bind a parameter");
  return {};
}

ns::Status Statement::bind(int index, double value) {
  const int code = sqlite3_bind_double(statement_, index, value);
  if (code != SQLITE_OK) return failure(code, "cannot bind a parameter");
  return {};
}

ns::Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end before the
  // statement runs. The length is passed along, so the text needs no closing zero.
  const int code = sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) return failure(code, "cannot bind a parameter");
  return {};
}

ns::Result<bool> Statement::step() {
  // After SQLITE_ROW the column readers see this row until the next step or reset.
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return failure(code, "the statement failed");
}

ns::Status Statement::run() {
  while (true) {
    // Rows that do turn up are passed over; the loop ends at the first error or when the statement
    // is done.
    auto row = step();
    if (!row) return ns::Error{row.error()};
    if (!*row) return {};
  }
}

void Statement::reset() {
  // sqlite3_reset keeps the bindings, so they are cleared separately; a parameter not bound again
  // is then NULL rather than a value from the last run. The code returned by the reset would
  // repeat the error of the last step, which step() has already reported.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(statement_);
}
bool Statement::columnIsNull(int column) const {
  // Ask for the type before reading the value: a reader may convert the column, and its type is
  // undefined after that. Columns count from 0, unlike parameters.
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}
bool Statement::columnIsInteger(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_INTEGER;
}
std::int64_t Statement::columnInteger(int column) const {
  return sqlite3_column_int64(statement_, column);
}
double Statement::columnReal(int column) const {
  return sqlite3_column_double(statement_, column);
}
std::string Statement::columnText(int column) const {
  // The text is fetched before its size because fetching may convert the value to UTF-8, and the
  // size has to be that of the converted bytes. NULL comes back as an empty string, so a caller
  // that must tell them apart asks columnIsNull first.
  const auto* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

// --- Database ----------------------------------------------------------------------------------

ns::Result<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  // SQLite does not lock a connection opened this way, so two threads must not use the same one at
  // once.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::kReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case OpenMode::kReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case OpenMode::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the reason. The message is copied
    // before the close frees it, and the handle has to be closed even so.
    std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close(db);
    return ns::Error{reason};
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db, path);
}

// The cached statements point to the SQLite handle and not to this object, so they stay valid when
// the owner moves.
Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // The statements of the old connection go before it is closed, in the same order as in the
    // destructor.
    cache_.clear();
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Database::~Database() {
  cache_.clear();  // statements first: a connection with live statements does not close
  sqlite3_close(db_);
}

ns::Error Database::failure(int code, std::string_view what) const {
  const char* reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return ns::Error{std::string(what) + ": " + (reason != nullptr ? reason : "unknown")};
}

ns::Status Database::execute(std::string_view sqlText) {
  // sqlite3_exec needs text that ends in a zero, which a string view does not promise, hence the
  // copy. It may hold several statements; the first failure stops the rest.
  const std::string text(sqlText);
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return ns::Error{sqlite3_errmsg(db_)};
  return {};
}

ns::Result<Statement> Database::prepare(std::string_view sqlText) {
  sqlite3_stmt* statement = nullptr;
  // Only the first statement in the text is compiled, as no pointer to the remaining text is asked
  // for.
  const int code = sqlite3_prepare_v2(db_, sqlText.data(), static_cast<int>(sqlText.size()),
                                      &statement, nullptr);
  if (code != SQLITE_OK) return ns::Error{sqlite3_errmsg(db_)};
  return Statement(db_, statement);
}

ns::Result<Statement*> Database::cached(const std::string& sqlText) {
  if (const auto found = cache_.find(sqlText); found != cache_.end()) {
    // A caller may have stopped halfway through the rows, so the reset ends that run and drops its
    // values before the statement is shared again.
    found->second->reset();
    return found->second.get();
  }
  auto statement = prepare(sqlText);
  if (!statement) return ns::Error{statement.error()};
  constexpr std::size_t kCacheLimit = 64;
  // A 65th distinct text drops all 64 kept statements and leaves just its own. Pointers handed out
  // earlier end here, so do not hold one across a call with another text. Preparing comes first,
  // so text that fails to compile leaves the cache as it was.
  if (cache_.size() >= kCacheLimit) cache_.clear();
  auto& kept = cache_[sqlText];
  kept = std::make_unique<Statement>(std::move(*statement));
  return kept.get();
}

void Database::clearCache() {
  cache_.clear();
}

ns::Result<std::optional<std::int64_t>> Database::queryInteger(std::string_view sqlText) {
  auto statement = prepare(sqlText);
  if (!statement) return ns::Error{statement.error()};
  auto row = statement->step();
  if (!row) return ns::Error{row.error()};
  // No row and a NULL in the first column both give an empty optional; an error is kept apart from
  // them.
  if (!*row || statement->columnIsNull(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(statement->columnInteger(0));
}

ns::Result<std::optional<std::string>> Database::queryText(std::string_view sqlText) {
  auto statement = prepare(sqlText);
  if (!statement) return ns::Error{statement.error()};
  auto row = statement->step();
  if (!row) return ns::Error{row.error()};
  if (!*row || statement->columnIsNull(0)) return std::optional<std::string>();
  return std::optional<std::string>(statement->columnText(0));
}

std::int64_t Database::lastInsertRowID() const {
  return sqlite3_last_insert_rowid(db_);
}

int Database::variableLimit() const {
  // A limit of -1 asks for the current value without changing it.
  return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

void Database::setBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}

// --- Transaction -------------------------------------------------------------------------------

Transaction::Transaction(Database& db) : db_(db) {
  // IMMEDIATE takes the write lock now, so a busy database shows up here and not at the first
  // write. A constructor cannot return the error, so it is kept for began().
  began_ = db_.execute("BEGIN IMMEDIATE");
  open_ = began_.ok();
}

Transaction::~Transaction() {
  if (!open_) return;
  // A destructor has no way to return an error, so a failed rollback is logged.
  if (auto undone = db_.execute("ROLLBACK"); !undone) {
    ns::log("A transaction on %@ could not be rolled back: %@", db_.path().string(),
            undone.error());
  }
}

ns::Status Transaction::commit() {
  // This also answers a second commit() after one that succeeded, and a commit() after a BEGIN
  // that failed.
  if (!open_) return ns::Error{"no transaction is open"};
  auto committed = db_.execute("COMMIT");
  if (!committed) return committed;  // still open: the destructor rolls back
  open_ = false;
  return {};
}

}  // namespace sql

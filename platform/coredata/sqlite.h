#pragma once

// A small owner of the SQLite 3 C API: a connection, prepared statements with bound parameters and
// transactions that roll back unless committed. Every failure comes back as an error value that
// carries SQLite's own reason; nothing throws. SQL text is never built from values: values reach a
// statement only through bind().

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1, as in SQLite.
  ns::Status bindNull(int index);
  ns::Status bind(int index, std::int64_t value);
  ns::Status bind(int index, double value);
  ns::Status bind(int index, std::string_view text);

  // One step: true while a row is at hand, false once the statement is done.
  ns::Result<bool> step();
  // Runs to the end, for statements that answer no rows.
  ns::Status run();
  // Makes the statement ready to run again with new bindings.
  void reset();

  int columnCount() const;
  bool columnIsNull(int column) const;
  bool columnIsInteger(int column) const;
  std::int64_t columnInteger(int column) const;
  double columnReal(int column) const;
  std::string columnText(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  ns::Error failure(int code, std::string_view what) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

enum class OpenMode { kReadWriteCreate, kReadWrite, kReadOnly };

class Database {
 public:
  // Opens the file; a file that is not a database opens and fails at its first read, as in SQLite.
  static ns::Result<Database> open(const std::filesystem::path& path, OpenMode mode);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs statements that take no parameters (schema, pragmas, BEGIN/COMMIT).
  ns::Status execute(std::string_view sql);
  ns::Result<Statement> prepare(std::string_view sql);
  // A statement kept by the connection for its SQL text, reset and with its bindings cleared;
  // valid until the connection closes or the cache is cleared.
  ns::Result<Statement*> cached(const std::string& sql);
  void clearCache();

  // The first column of the first row, when the query answers one.
  ns::Result<std::optional<std::int64_t>> queryInteger(std::string_view sql);
  ns::Result<std::optional<std::string>> queryText(std::string_view sql);

  std::int64_t lastInsertRowID() const;
  int variableLimit() const;
  void setBusyTimeout(int milliseconds);
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  Database(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
  ns::Error failure(int code, std::string_view what) const;
  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// BEGIN IMMEDIATE on construction (check ok()); ROLLBACK on destruction unless commit() succeeded.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  const ns::Status& began() const noexcept { return began_; }
  ns::Status commit();

 private:
  Database& db_;
  ns::Status began_;
  bool open_ = false;
};

}  // namespace sql

#pragma once

// The SQLite store kind of the object graph. The file holds one table per entity (the entity's
// name; a column per attribute and the row number Z_PK), an index on every attribute a fetch
// template compares for equality or IN, and the table Z_METADATA naming the model and version the
// file holds.
//
// Opening a store:
//   - a missing or empty file becomes a store of the coordinator's model version;
//   - a file of that version opens as it is;
//   - a file of an older version of the model is migrated, when the options allow, with the mapping
//     model that "NSMappingModel" finds (migration.h): every record, in one transaction, or
//     nothing;
//   - anything else (not a database, another model, an unknown version, no mapping model, a
//     migration that fails) is an error that quotes SQLite's or the migration's reason; the file is
//     left exactly as it was: nothing is written to it before it is known to be a store of the
//     model.
// Once open the file is in WAL mode, and every connection commits with synchronous=FULL, so a
// commit that returned survives a crash or a power cut.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/coredata/model.h"
#include "platform/coredata/sqlite.h"
#include "platform/foundation/result.h"

namespace cd {

struct SQLiteStoreOptions {
  // Migrate a store of an older model version with a mapping model; off: such a store fails.
  bool migrateAutomatically = true;
  // Inferring a mapping is not offered: with or without this, a migration needs a mapping model.
  bool inferMappingAutomatically = false;
  // How long a connection waits for another connection's write lock before its write fails.
  int busyTimeoutMilliseconds = 5000;
};

class SQLiteStore {
 public:
  static ns::Result<std::shared_ptr<const SQLiteStore>> open(const std::filesystem::path& path,
                                                             std::shared_ptr<const Model> model,
                                                             const SQLiteStoreOptions& options);

  const std::filesystem::path& path() const noexcept { return path_; }
  const std::shared_ptr<const Model>& model() const noexcept { return model_; }
  // A new connection to the file, set up for this store (WAL, synchronous=FULL, busy timeout).
  ns::Result<sql::Database> connect() const;

  struct Facts {
    std::string model;
    std::int64_t version = 0;
    std::string journalMode;
    std::string synchronous;
    std::vector<std::pair<std::string, std::int64_t>> rows;  // entity → rows
  };
  ns::Result<Facts> facts() const;

  SQLiteStore(std::filesystem::path path, std::shared_ptr<const Model> model,
              SQLiteStoreOptions options)
      : path_(std::move(path)), model_(std::move(model)), options_(options) {}

 private:
  std::filesystem::path path_;
  std::shared_ptr<const Model> model_;
  SQLiteStoreOptions options_;
};

// SQL text pieces shared by the store and the contexts. Names come from the model and are checked
// when the store opens (letters, digits and "_", not starting with a digit).
bool isPlainName(std::string_view name);
std::string quotedName(std::string_view name);
// The schema of a model: its tables and indexes, made only where missing.
ns::Status createSchema(sql::Database& db, const Model& model);
// Binds a value as its attribute's column holds it; an error for values no column can hold.
ns::Status bindValue(sql::Statement& statement, int index, const ns::Value& value);
// The value of a column as the attribute reads it.
ns::Value columnValue(const sql::Statement& statement, int column, AttributeType type);

}  // namespace cd

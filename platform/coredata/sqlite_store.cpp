/*
 * Creates, checks, migrates and connects to SQLite files that hold the records of a model. Opening
 * first validates the model's names, then reads the stored model and version over a read-only
 * connection, and only after that writes. The new-store and migration paths each put their records
 * or tables and the version row in one transaction, so the two cannot disagree. The opened store
 * keeps a path and options rather than a connection; callers get their own from connect(). Values
 * pass between attributes and columns through bindValue and columnValue, which have to stay in
 * step with the column types chosen for the schema.
 */
#include "platform/coredata/sqlite_store.h"

#include <cctype>
#include <system_error>

#include "platform/coredata/migration.h"

namespace cd {
namespace {

// Each type starts with a space because it is appended straight after the quoted column name. An
// attribute of kind kAny gets no type, so SQLite keeps its values in the form they were bound.
const char* columnType(AttributeType type) {
  switch (type) {
    case AttributeType::kString:
      return " TEXT";
    case AttributeType::kInteger:
    case AttributeType::kBoolean:
      return " INTEGER";
    case AttributeType::kReal:
    case AttributeType::kDate:
      return " REAL";
    case AttributeType::kData:
      return " BLOB";
    case AttributeType::kAny:
      return "";
  }
  return "";
}

// Has to pass before any SQL is built, since names are put into the text and not bound. The prefix
// Z_ is kept for the store's own tables and Z_PK for the key column: an entity "Z_Item" is
// refused, while an attribute "Z_Item" is accepted.
ns::Status checkNames(const Model& model) {
  for (const auto& entity : model.entities()) {
    if (!isPlainName(entity.name()) || entity.name().rfind("Z_", 0) == 0) {
      return ns::Error{"the entity name \"" + entity.name() + "\" cannot name a table"};
    }
    for (const auto& attribute : entity.attributes()) {
      if (!isPlainName(attribute.name) || attribute.name == "Z_PK") {
        return ns::Error{"the attribute name \"" + attribute.name + "\" cannot name a column"};
      }
    }
  }
  return {};
}

struct StoredVersion {
  std::string model;
  std::int64_t version = 0;
};

// What the file holds, read without writing anything.
ns::Result<StoredVersion> readStoredVersion(const std::filesystem::path& path) {
  // Read-only, so a file that turns out to be something else is not changed by the look at it. A
  // file that is no database, or has no Z_METADATA, fails at the prepare below.
  auto db = sql::Database::open(path, sql::OpenMode::kReadOnly);
  if (!db) return ns::Error{db.error()};
  auto statement = db->prepare("SELECT Z_MODEL, Z_VERSION FROM Z_METADATA");
  if (!statement) return ns::Error{statement.error()};
  auto row = statement->step();
  if (!row) return ns::Error{row.error()};
  if (!*row) return ns::Error{"the store names no model"};
  return StoredVersion{statement->columnText(0), statement->columnInteger(1)};
}

// Leaves exactly one row. Callers run it inside their transaction; otherwise a stop between the
// DELETE and the INSERT would leave a store that names no model.
ns::Status writeVersion(sql::Database& db, const Model& model) {
  if (auto made = db.execute(
          "CREATE TABLE IF NOT EXISTS Z_METADATA (Z_MODEL TEXT NOT NULL, Z_VERSION INTEGER NOT "
          "NULL)");
      !made) {
    return made;
  }
  if (auto cleared = db.execute("DELETE FROM Z_METADATA"); !cleared) return cleared;
  auto insert = db.prepare("INSERT INTO Z_METADATA (Z_MODEL, Z_VERSION) VALUES (?, ?)");
  if (!insert) return ns::Error{insert.error()};
  if (auto bound = insert->bind(1, std::string_view(model.name())); !bound) return bound;
  if (auto bound = insert->bind(2, static_cast<std::int64_t>(model.version())); !bound)
    return bound;
  return insert->run();
}

ns::Status useWriteAheadLog(sql::Database& db) {
  auto mode = db.queryText("PRAGMA journal_mode=WAL");
  if (!mode) return ns::Error{mode.error()};
  if (!*mode || **mode != "wal") return ns::Error{"the store cannot use a write-ahead log"};
  return {};
}

ns::Status makeNewStore(const std::filesystem::path& path, const Model& model) {
  auto db = sql::Database::open(path, sql::OpenMode::kReadWriteCreate);
  if (!db) return ns::Error{db.error()};
  if (auto wal = useWriteAheadLog(*db); !wal) return wal;
  // Declared after the connection and so destroyed before it: each early return below rolls back
  // while the connection is still open.
  sql::Transaction transaction(*db);
  if (!transaction.began()) return transaction.began();
  if (auto schema = createSchema(*db, model); !schema) return schema;
  if (auto written = writeVersion(*db, model); !written) return written;
  return transaction.commit();
}

ns::Status migrate(const std::filesystem::path& path, const Model& source,
                   const std::shared_ptr<const Model>& destination) {
  // Looked up before the file is opened for writing, so a missing mapping leaves the store
  // untouched.
  const auto mapping = findMappingModel(source, *destination);
  if (!mapping) {
    return ns::Error{"no mapping model from " + source.versionIdentifier() + " to " +
                     destination->versionIdentifier()};
  }
  auto db = sql::Database::open(path, sql::OpenMode::kReadWrite);
  if (!db) return ns::Error{db.error()};
  sql::Transaction transaction(*db);
  if (!transaction.began()) return transaction.began();
  // The records and the new version number commit together. If either step fails, the rollback
  // brings back the old records under the old version, and a later open can try again.
  if (auto migrated = migrateRecords(*db, source, destination, *mapping); !migrated) {
    return migrated;
  }
  if (auto written = writeVersion(*db, *destination); !written) return written;
  return transaction.commit();
}

}  // namespace

bool isPlainName(std::string_view name) {
  // The cast matters: the character tests are undefined for negative values, which a plain char
  // can hold. "item_2" passes; "2item", "my-item" and the empty name do not.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) != 0) return false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  return true;
}

std::string quotedName(std::string_view name) {
  // Quoting lets an SQL keyword such as "Order" name a table. A quote inside the name is not
  // doubled, so pass names that satisfy isPlainName.
  return "\"" + std::string(name) + "\"";
}

ns::Status createSchema(sql::Database& db, const Model& model) {
  for (const auto& entity : model.entities()) {
    std::string text =
        "CREATE TABLE IF NOT EXISTS " + quotedName(entity.name()) + " (Z_PK INTEGER PRIMARY KEY";
    for (const auto& attribute : entity.attributes()) {
      // A string attribute "title" adds , "title" TEXT to the statement.
      text += ", " + quotedName(attribute.name) + columnType(attribute.type);
    }
    text += ")";
    if (auto made = db.execute(text); !made) return made;
  }
  for (const auto& fetch : model.fetchTemplates()) {
    const Entity* entity = model.entity(fetch.entity);
    for (const auto& condition : fetch.conditions) {
      // Order comparisons and two-valued flags gain little from an index.
      const Attribute& compared = entity->attributes()[condition.attribute];
      if (condition.comparison == Comparison::kGreater || compared.type == AttributeType::kBoolean)
        continue;
      const std::string& attribute = compared.name;
      // Index names are shared by the whole database, so the entity's name goes in front: "title"
      // of "Item" gives "Item_title". A second template that compares the same attribute finds the
      // index already made.
      const std::string text = "CREATE INDEX IF NOT EXISTS " +
                               quotedName(entity->name() + "_" + attribute) + " ON " +
                               quotedName(entity->name()) + " (" + quotedName(attribute) + ")";
      if (auto made = db.execute(text); !made) return made;
    }
  }
  return {};
}

ns::Status bindValue(sql::Statement& statement, int index, const ns::Value& value) {
  using Kind = ns::Value::Kind;
  switch (value.kind()) {
    case Kind::kNull:
      return statement.bindNull(index);
    case Kind::kBool:
      // SQLite has no boolean type, so 1 and 0 stand in; columnValue reads anything but 0 as true.
      return statement.bind(index, static_cast<std::int64_t>(*value.as<bool>() ? 1 : 0));
    case Kind::kInteger:
      return statement.bind(index, *value.as<std::int64_t>());
    case Kind::kReal:
      return statement.bind(index, *value.as<double>());
    case Kind::kString:
      return statement.bind(index, std::string_view(*value.as<std::string>()));
    case Kind::kDate:
      // Dates are stored as a real number of seconds since 1970, which columnValue turns back into
      // a date.
      return statement.bind(index, value.as<ns::Date>()->secondsSince1970);
    default:
      return ns::Error{"a " + value.description() + " cannot be stored in a column"};
  }
}

ns::Value columnValue(const sql::Statement& statement, int column, AttributeType type) {
  // NULL is checked first because the readers below would turn it into 0 or an empty string. It
  // also asks for the type before any conversion.
  if (statement.columnIsNull(column)) return nullptr;
  switch (type) {
    case AttributeType::kString:
      return statement.columnText(column);
    case AttributeType::kInteger:
      return statement.columnInteger(column);
    case AttributeType::kBoolean:
      return statement.columnInteger(column) != 0;
    case AttributeType::kReal:
      return statement.columnReal(column);
    case AttributeType::kDate:
      return ns::Date{statement.columnReal(column)};
    case AttributeType::kData:
    case AttributeType::kAny:
      // These columns convert nothing on storing, so the type of the stored value decides: a bound
      // 7 comes back as an integer.
      if (statement.columnIsInteger(column)) return statement.columnInteger(column);
      return statement.columnText(column);
  }
  return nullptr;
}

ns::Result<std::shared_ptr<const SQLiteStore>> SQLiteStore::open(
    const std::filesystem::path& path, std::shared_ptr<const Model> model,
    const SQLiteStoreOptions& options) {
  // The model is checked before the path is touched, so an unusable model cannot leave a new file
  // behind.
  if (!model) return ns::Error{"the coordinator has no model"};
  if (model->name().empty()) return ns::Error{"an SQLite store needs a named, versioned model"};
  if (auto names = checkNames(*model); !names) return ns::Error{names.error()};

  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  const auto size = exists ? std::filesystem::file_size(path, ec) : 0;
  // If the size cannot be read, ec is set and the path is not taken for an empty file; the version
  // check below then reports the reason.
  if (!exists || (size == 0 && !ec)) {
    if (auto made = makeNewStore(path, *model); !made) return ns::Error{made.error()};
  } else {
    auto stored = readStoredVersion(path);
    if (!stored) return ns::Error{stored.error()};
    // The name is compared first, as version numbers mean something only within one model.
    if (stored->model != model->name()) {
      return ns::Error{"the store holds the model \"" + stored->model + "\", not \"" +
                       model->name() + "\""};
    }
    if (stored->version != model->version()) {
      // With a model at version 3, a stored 2 is looked up as a source, while a stored 0 or 4
      // gives null and ends in the error below. The range is tested before the 64-bit number is
      // narrowed to int.
      const auto source = stored->version > 0 && stored->version < model->version()
                              ? model->versionNamed(static_cast<int>(stored->version))
                              : nullptr;
      if (!source) {
        return ns::Error{"the store holds version " + std::to_string(stored->version) + " of " +
                         model->name() + ", which this model does not know"};
      }
      if (!options.migrateAutomatically) {
        return ns::Error{"the store holds version " + std::to_string(stored->version) +
                         " and migration is off"};
      }
      if (auto migrated = migrate(path, *source, model); !migrated) {
        return ns::Error{"the migration failed: " + migrated.error()};
      }
    }
    // A store that was just migrated comes through here too. The first write to a file of the
    // current version happens after its name and version have matched.
    auto db = sql::Database::open(path, sql::OpenMode::kReadWrite);
    if (!db) return ns::Error{db.error()};
    if (auto wal = useWriteAheadLog(*db); !wal) return ns::Error{wal.error()};
    sql::Transaction transaction(*db);
    if (!transaction.began()) return ns::Error{transaction.began().error()};
    // Adds what is missing even when the version is unchanged, such as the index for a fetch
    // template that was added later.
    if (auto schema = createSchema(*db, *model); !schema) return ns::Error{schema.error()};
    if (auto committed = transaction.commit(); !committed) return ns::Error{committed.error()};
  }
  return std::shared_ptr<const SQLiteStore>(
      std::make_shared<const SQLiteStore>(path, std::move(model), options));
}

ns::Result<sql::Database> SQLiteStore::connect() const {
  // Opened without the create flag, so a file that has since disappeared is an error and not a
  // new, empty database.
  auto db = sql::Database::open(path_, sql::OpenMode::kReadWrite);
  if (!db) return ns::Error{db.error()};
  db->setBusyTimeout(options_.busyTimeoutMilliseconds);
  if (auto wal = useWriteAheadLog(*db); !wal) return ns::Error{wal.error()};
  // WAL mode is recorded in the file, but this setting belongs to the connection and has to be
  // made on each new one.
  if (auto full = db->execute("PRAGMA synchronous=FULL"); !full) return ns::Error{full.error()};
  return db;
}

ns::Result<SQLiteStore::Facts> SQLiteStore::facts() const {
  auto db = connect();
  if (!db) return ns::Error{db.error()};
  Facts facts;
  auto stored = readStoredVersion(path_);
  if (!stored) return ns::Error{stored.error()};
  facts.model = stored->model;
  facts.version = stored->version;
  auto journal = db->queryText("PRAGMA journal_mode");
  if (!journal) return ns::Error{journal.error()};
  facts.journalMode = journal->value_or("");
  auto synchronous = db->queryInteger("PRAGMA synchronous");
  if (!synchronous) return ns::Error{synchronous.error()};
  static const char* const kModes[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
  const auto mode = synchronous->value_or(-1);
  facts.synchronous = mode >= 0 && mode < 4 ? kModes[mode] : std::to_string(mode);
  for (const auto& entity : model_->entities()) {
    auto count = db->queryInteger("SELECT count(*) FROM " + quotedName(entity.name()));
    if (!count) return ns::Error{count.error()};
    facts.rows.emplace_back(entity.name(), count->value_or(0));
  }
  return facts;
}

}  // namespace cd

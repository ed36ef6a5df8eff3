#pragma once

// The object graph: a context of managed objects over a store coordinator and its model.
//
// A context belongs to one thread: the main thread (make), or the queue or thread it was made on
// (makeConfined). Every use from another thread is refused with a log line (nothing is read or
// changed), so work done elsewhere must hand its rows to the context's own thread.
//
// Two store kinds sit behind one interface. The in-memory store keeps every object in the context.
// The SQLite store (sqlite_store.h) keeps saved objects in its file: each context has its own
// connection, fetches read the file (plus the context's unsaved insertions), and a save writes
// every insertion, change and removal in one transaction, or nothing. A failed save keeps its
// changes for the next save. A fetched object that has no unsaved change takes the file's values
// again. Objects are kept in the order they were inserted; fetches answer in that order. Equality
// comparisons that the model's fetch templates make are indexed, so a template fetch does not walk
// every object of its entity.
//
// Values are checked against their attribute's type when the context is saved: numbers convert
// among integer, real and boolean attributes as they are set, anything else of the wrong kind is
// kept as given and makes the save fail, naming the entity and attribute. A save also fails while
// the coordinator has no store.
//
// Runtime classes: "NSManagedObjectContext" (the context) and "NSManagedObject" (its objects).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/coredata/model.h"
#include "platform/coredata/sqlite.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace cd {

inline constexpr const char* kContextClassName = "NSManagedObjectContext";
inline constexpr const char* kManagedObjectClassName = "NSManagedObject";

class SQLiteStore;
struct SQLiteStoreOptions;

// The model and the stores that hold a context's objects. Contexts on several threads may share a
// coordinator.
class StoreCoordinator {
 public:
  explicit StoreCoordinator(std::shared_ptr<const Model> model) : model_(std::move(model)) {}

  const std::shared_ptr<const Model>& model() const noexcept { return model_; }
  ns::Status addInMemoryStore();
  // Opens (making or migrating) the SQLite store at the path; see sqlite_store.h. An error leaves
  // the coordinator without that store and the file as it was.
  ns::Status addSQLiteStore(const std::filesystem::path& path, const SQLiteStoreOptions& options);
  bool hasStore() const;
  std::shared_ptr<const SQLiteStore> sqliteStore() const;

 private:
  std::shared_ptr<const Model> model_;
  mutable std::mutex lock_;
  int stores_ = 0;
  std::shared_ptr<const SQLiteStore> sqlite_;
};

// Keys whose values follow an attribute's, for objects of `cls` and its subclasses: a change of the
// attribute is also noticed (key-value change notices) under each of these keys.
void addDependentKey(objc::Class* cls, std::string attribute, std::string key);

class Context;

class ManagedObject final : public objc::Object {
 public:
  explicit ManagedObject(objc::Class* cls) : Object(cls) {}

  const Entity& entity() const { return *entity_; }
  const std::string& entityName() const { return entity_->name(); }
  // The context the object was inserted into; nil once it is deleted or the context is gone.
  std::shared_ptr<Context> context() const;
  bool isDeleted() const noexcept { return deleted_; }

  // Whether the entity has an attribute for the field (first letter's case ignored).
  bool hasAttribute(std::string_view field) const;
  // The field's value, null when unset. An unknown field, or a read off the context's thread, is
  // logged and gives null.
  ns::Value value(std::string_view field) const;
  // Sets the field's value (null clears it). An unknown field is logged and skipped; a write off
  // the context's thread or to a deleted object is refused and logged. True when the value was
  // stored.
  bool setValue(std::string_view field, ns::Value value);
  // The same for an attribute by its index in the entity (what Entity::attributeIndex gives).
  bool setValue(std::size_t attribute, ns::Value value);

  std::string description() const override;

 private:
  friend class Context;
  std::shared_ptr<const Model> model_;  // keeps entity_ valid
  const Entity* entity_ = nullptr;
  std::weak_ptr<Context> context_;
  std::uint64_t sequence_ = 0;
  std::int64_t rowID_ = 0;  // its row in an SQLite store; 0 until saved there
  std::vector<ns::Value> values_;
  bool deleted_ = false;
  bool changedSinceSave_ = false;  // listed in the context's changed objects
};

class Context final : public objc::Object {
 public:
  explicit Context(objc::Class* cls) : Object(cls) {}

  // A new main-thread context; without a coordinator nothing can be inserted until one is set.
  static std::shared_ptr<Context> make(std::shared_ptr<StoreCoordinator> coordinator = nullptr);
  // A new context of the calling code's own queue (when `queue` is given: it must be the queue
  // whose block is running) or, without one, of the calling thread.
  static std::shared_ptr<Context> makeConfined(std::shared_ptr<StoreCoordinator> coordinator,
                                               std::optional<ns::Queue> queue = std::nullopt);
  // A new detached object of the entity, in no context (what a migration reads a source row into).
  static std::shared_ptr<ManagedObject> makeDetached(std::shared_ptr<const Model> model,
                                                     const Entity& entity);

  const std::shared_ptr<StoreCoordinator>& coordinator() const noexcept { return coordinator_; }
  void setCoordinator(std::shared_ptr<StoreCoordinator> coordinator);

  // A new object of the entity; nil, with a log line, for an unknown entity, without a
  // coordinator, or off the context's thread.
  std::shared_ptr<ManagedObject> insert(std::string_view entityName);
  // Removes the object from the context; it is found no more and can no longer be changed.
  void remove(const std::shared_ptr<ManagedObject>& object);

  // The objects the request matches, in insertion order. An error for an unknown entity or off the
  // context's thread.
  ns::Result<std::vector<std::shared_ptr<ManagedObject>>> fetch(const FetchRequest& request);
  // The model's template filled with `substitutions`, then fetched.
  ns::Result<std::vector<std::shared_ptr<ManagedObject>>> fetch(
      std::string_view templateName, const ns::Dictionary& substitutions);
  // Every object of the entity, in insertion order (empty off the context's thread).
  std::vector<std::shared_ptr<ManagedObject>> objects(std::string_view entityName);
  std::size_t count(std::string_view entityName);

  // Whether objects were inserted, changed or removed since the last successful save.
  bool hasChanges() const noexcept { return !changed_.empty() || removedSinceSave_; }
  // Checks every inserted or changed object against its attributes' types and commits.
  ns::Status save();

  std::string description() const override;

 private:
  friend class ManagedObject;

  struct Store {
    // In insertion order, which is the order of their sequence numbers.
    std::vector<std::shared_ptr<ManagedObject>> objects;
    const std::shared_ptr<ManagedObject>* find(std::uint64_t sequence) const;
    // (attribute, ignoring case) → match key → sequence numbers
    std::map<std::pair<std::size_t, bool>, std::unordered_map<std::string, std::set<std::uint64_t>>>
        indexes;
    std::vector<bool> indexed;  // by attribute: whether an index keeps it
  };

  bool onOwnThread(std::string_view use) const;
  Store* storeFor(const Entity& entity);
  bool sqliteBacked() const;
  ns::Result<sql::Database*> connection();
  ns::Result<std::vector<std::shared_ptr<ManagedObject>>> fetchFromFile(
      const Entity& entity, const FetchRequest& request);
  std::shared_ptr<ManagedObject> objectForRow(const Entity& entity, sql::Statement& row);
  ns::Status saveToFile();
  void indexValue(Store& store, const ManagedObject& object, std::size_t attribute, bool add);
  void noteChanged(ManagedObject& object);

  std::shared_ptr<StoreCoordinator> coordinator_;
  // By entity: an entity stays valid while any of its objects (which keep the model) or the
  // coordinator's model lives, and the stores are dropped with the coordinator.
  std::unordered_map<const Entity*, Store> stores_;
  const Entity* lastEntity_ = nullptr;  // the entity of lastStore_, the store last looked up
  Store* lastStore_ = nullptr;
  // Inserted or changed since the last save, kept until a save writes them (a change must not be
  // lost because nobody else holds its object any more).
  std::vector<std::shared_ptr<ManagedObject>> changed_;
  bool removedSinceSave_ = false;
  std::uint64_t nextSequence_ = 1;

  enum class Confinement { kMainThread, kQueue, kThread };
  Confinement confinement_ = Confinement::kMainThread;
  std::optional<ns::Queue> ownerQueue_;
  std::thread::id ownerThread_;
  // SQLite stores: the context's own connection, its objects by row, and rows removed since the
  // last save.
  std::optional<sql::Database> connection_;
  std::unordered_map<std::int64_t, std::weak_ptr<ManagedObject>> rows_;
  std::size_t rowsPruneAt_ = 4096;
  std::vector<std::pair<const Entity*, std::int64_t>> removedRows_;
};

}  // namespace cd

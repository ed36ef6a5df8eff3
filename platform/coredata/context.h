#pragma once

// The in-memory object graph: a context of managed objects over a store coordinator and its model.
//
// A context belongs to the main thread: every use from another thread is refused with a log line
// (nothing is read or changed), so work done elsewhere must hand its rows to the main thread.
// Objects are kept in the order they were inserted; fetches answer in that order. Equality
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
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/coredata/model.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace cd {

inline constexpr const char* kContextClassName = "NSManagedObjectContext";
inline constexpr const char* kManagedObjectClassName = "NSManagedObject";

// The model and the stores that hold a context's objects. The in-memory store is the only kind so
// far; a context's objects live as long as the context.
class StoreCoordinator {
 public:
  explicit StoreCoordinator(std::shared_ptr<const Model> model) : model_(std::move(model)) {}

  const std::shared_ptr<const Model>& model() const noexcept { return model_; }
  ns::Status addInMemoryStore();
  bool hasStore() const noexcept { return stores_ > 0; }

 private:
  std::shared_ptr<const Model> model_;
  int stores_ = 0;
};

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
  std::vector<ns::Value> values_;
  bool deleted_ = false;
  bool changedSinceSave_ = false;  // listed in the context's changed objects
};

class Context final : public objc::Object {
 public:
  explicit Context(objc::Class* cls) : Object(cls) {}

  // A new context; without a coordinator nothing can be inserted until one is set.
  static std::shared_ptr<Context> make(std::shared_ptr<StoreCoordinator> coordinator = nullptr);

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
  void indexValue(Store& store, const ManagedObject& object, std::size_t attribute, bool add);
  void noteChanged(ManagedObject& object);

  std::shared_ptr<StoreCoordinator> coordinator_;
  // By entity: an entity stays valid while any of its objects (which keep the model) or the
  // coordinator's model lives, and the stores are dropped with the coordinator.
  std::unordered_map<const Entity*, Store> stores_;
  const Entity* lastEntity_ = nullptr;  // the entity of lastStore_, the store last looked up
  Store* lastStore_ = nullptr;
  std::vector<std::weak_ptr<ManagedObject>> changed_;  // inserted or changed since the last save
  bool removedSinceSave_ = false;
  std::uint64_t nextSequence_ = 1;
};

}  // namespace cd

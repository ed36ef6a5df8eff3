/*
 * Keeps attachments outside the objects, in a process-wide store of shards, each with a mutex and
 * a map from object address to keyed entries. Setting, replacing and removing a single key all
 * pass through exchangeAssociatedObject, while lookup and removal of everything lock the shard
 * themselves. Copies are made before the lock is taken and old entries are destroyed after it is
 * let go, so neither runs under it.
 */
#include "platform/objc/associations.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/objc/lifecycle.h"
#include "platform/objc/log.h"
#include "platform/objc/runtime.h"

namespace objc {
namespace {

// Only one of the two references is filled: `weak` for the unretained policy, `strong` for the
// others.
struct Entry {
  AssociationPolicy policy;
  Id strong;
  WeakId weak;

  Id value() const { return policy.retention == Retention::unretained ? weak.lock() : strong; }
};

using Entries = std::unordered_map<AssociationKey, Entry>;

// Attachments by object address, in shards so that unrelated objects seldom share a lock.
class Store {
 public:
  static Store& get() {
    static auto* store = new Store;  // objects may be torn down while the process exits
    return *store;
  }

  struct Shard {
    std::mutex mutex;
    std::unordered_map<const Object*, Entries> objects;
  };

  // Drops the low four bits, which alignment tends to make equal, and mixes in higher ones.
  // Address 0x1230 gives (0x123 ^ 0x4) % 32 = 7.
  Shard& shardOf(const Object& object) {
    auto bits = reinterpret_cast<std::uintptr_t>(&object);
    return shards_[((bits >> 4) ^ (bits >> 10)) % shards_.size()];
  }

 private:
  std::array<Shard, 32> shards_;
};

// The value to keep for `value` under `policy`: the copy for the copy policy, or nothing when no
// copy can be made.
std::optional<Id> prepare(Id value, const AssociationPolicy& policy) {
  // Nil passes even under the copy policy, because it asks for a removal. A refusal is nullopt,
  // which callers must keep apart from nil.
  if (!value || policy.retention != Retention::copy) return value;
  static const SEL copySelector = sel("copy");
  if (!respondsToSelector(value.get(), copySelector)) {
    log("refused to attach a copy of " + value->description() + ": " + className(value.get()) +
        " does not implement copy");
    return std::nullopt;
  }
  Id copy = send<Id>(value, copySelector);
  if (!copy) {
    log("refused to attach a copy of " + value->description() + ": copy gave nil");
    return std::nullopt;
  }
  return copy;
}

}  // namespace

std::optional<Id> exchangeAssociatedObject(Object& object, AssociationKey key, Id value,
                                           AssociationPolicy policy) {
  std::optional<Id> kept = prepare(std::move(value), policy);
  if (!kept) return std::nullopt;
  Entry released;  // released after the lock is let go
  Id previous;
  {
    auto& shard = Store::get().shardOf(object);
    std::lock_guard lock(shard.mutex);
    if (!*kept) {
      auto found = shard.objects.find(&object);
      // An empty Id inside the optional means "nothing was attached"; nullopt is kept for a
      // refused copy.
      if (found == shard.objects.end()) return Id{};
      auto entry = found->second.find(key);
      if (entry == found->second.end()) return Id{};
      // Read before the entry is moved from; an unretained value that is already gone reads as
      // nil.
      previous = entry->second.value();
      released = std::move(entry->second);
      found->second.erase(entry);
      // An object without attachments keeps no map entry, so the store does not grow with
      // addresses once used.
      if (found->second.empty()) shard.objects.erase(found);
    } else {
      Entry next{policy, nullptr, {}};
      if (policy.retention == Retention::unretained) {
        next.weak = *kept;
      } else {
        next.strong = std::move(*kept);
      }
      auto& entries = shard.objects[&object];
      // Finds or creates the entry in one lookup; `inserted` is false when there is an old value
      // to hand back.
      auto [entry, inserted] = entries.try_emplace(key);
      if (!inserted) {
        previous = entry->second.value();
        released = std::move(entry->second);
      }
      entry->second = std::move(next);
      detail::Lifecycle::noteSideState(object);
    }
  }
  return previous;
}

bool setAssociatedObject(Object& object, AssociationKey key, Id value, AssociationPolicy policy) {
  return exchangeAssociatedObject(object, key, std::move(value), policy).has_value();
}

Id associatedObject(const Object& object, AssociationKey key) {
  auto& shard = Store::get().shardOf(object);
  std::lock_guard lock(shard.mutex);
  auto found = shard.objects.find(&object);
  if (found == shard.objects.end()) return nullptr;
  auto entry = found->second.find(key);
  return entry == found->second.end() ? nullptr : entry->second.value();
}

Id removeAssociatedObject(Object& object, AssociationKey key) {
  // The default policy plays no part, since nil is never copied or refused; the fallback only
  // unwraps the optional.
  return exchangeAssociatedObject(object, key, nullptr, {}).value_or(nullptr);
}

void removeAssociatedObjects(Object& object) {
  Entries released;
  {
    auto& shard = Store::get().shardOf(object);
    std::lock_guard lock(shard.mutex);
    auto found = shard.objects.find(&object);
    if (found == shard.objects.end()) return;
    // Moved out whole so that the values die after the lock's scope. A value's teardown may need
    // this same shard, and locking its mutex again on this thread would deadlock.
    released = std::move(found->second);
    shard.objects.erase(found);
  }
}

}  // namespace objc

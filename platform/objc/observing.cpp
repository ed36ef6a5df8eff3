/*
 * Delivers change notices through two process-wide tables, one of observers by object address and
 * one of key dependencies by class. A will-change or did-change call first notifies the observers
 * of the key itself, then those of each dependent key. Each table has its own mutex, and observers
 * are called with neither held. An Observation handle holds only an address and an id, which it
 * uses to take its entry out again.
 */
#include "platform/objc/observing.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/objc/class.h"
#include "platform/objc/lifecycle.h"

namespace objc {
namespace {

struct Observer {
  std::uint64_t id;
  std::string key;
  bool willChange;
  // Shared so that notify can hold the function through a call even when the entry is removed
  // meanwhile.
  std::shared_ptr<const ChangeObserver> callback;
};

// Entries are keyed by address and do not keep the object alive, so they have to be forgotten in
// its teardown, before another object can take the same address.
class Registry {
 public:
  static Registry& get() {
    // Never deleted, so handles and objects destroyed during process exit still find a live mutex
    // and map.
    static auto* registry = new Registry;
    return *registry;
  }

  std::uint64_t add(Object& object, std::string key, ChangeObserver callback, bool willChange) {
    std::lock_guard lock(mutex_);
    // Ids start at 1, because 0 marks an empty Observation, and are not reused, so a stale handle
    // cannot remove the observer of a later object at the same address.
    const std::uint64_t id = ++lastId_;
    observers_[&object].push_back(
        Observer{id, std::move(key), willChange,
                 std::make_shared<const ChangeObserver>(std::move(callback))});
    // Without this flag, teardown would skip the registry and leave the entry behind.
    detail::Lifecycle::noteSideState(object);
    return id;
  }

  void remove(const Object* object, std::uint64_t id) {
    // Declared before the lock so that it is destroyed after the unlock: destroying a callback can
    // destroy captured handles, whose reset takes this same non-recursive mutex.
    std::shared_ptr<const ChangeObserver> released;
    std::lock_guard lock(mutex_);
    auto found = observers_.find(object);
    if (found == observers_.end()) return;
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->id == id) {
        released = std::move(it->callback);
        list.erase(it);
        break;
      }
    }
    // isObserved takes the presence of an entry to mean at least one observer, so empty lists must
    // go.
    if (list.empty()) observers_.erase(found);
  }

  void forget(const Object* object) {
    // Outlives the lock for the same reason as in remove.
    std::vector<Observer> released;
    std::lock_guard lock(mutex_);
    auto found = observers_.find(object);
    if (found == observers_.end()) return;
    released = std::move(found->second);
    observers_.erase(found);
  }

  bool isObserved(const Object& object) {
    std::lock_guard lock(mutex_);
    return observers_.count(&object) != 0;
  }

  void notify(Object& object, std::string_view key, ChangePhase phase) {
    // A snapshot taken under the lock: an observer added during the calls waits for the next
    // notice, and one removed during them may still be called for this one.
    std::vector<std::shared_ptr<const ChangeObserver>> callbacks;
    {
      std::lock_guard lock(mutex_);
      auto found = observers_.find(&object);
      if (found == observers_.end()) return;
      for (const auto& observer : found->second) {
        if (observer.key == key && (phase == ChangePhase::didChange || observer.willChange)) {
          callbacks.push_back(observer.callback);
        }
      }
    }
    const ChangeNotice notice{object, key, phase};
    for (const auto& callback : callbacks)
      (*callback)(notice);
  }

 private:
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;
  std::unordered_map<const Object*, std::vector<Observer>> observers_;
};

// Which keys each class derives from which: class → affecting key → dependent keys, in the order
// they were declared.
class Dependencies {
 public:
  static Dependencies& get() {
    static auto* dependencies = new Dependencies;
    return *dependencies;
  }

  void add(const Class* cls, std::string_view key, const std::vector<std::string>& affecting) {
    std::lock_guard lock(mutex_);
    auto& byKey = byClass_[cls];
    for (const auto& affectingKey : affecting) {
      auto& dependents = byKey[affectingKey];
      // Repeating a declaration adds nothing, so declared order is that of first mention.
      if (std::find(dependents.begin(), dependents.end(), key) == dependents.end())
        dependents.emplace_back(key);
    }
    any_.store(true, std::memory_order_release);
  }

  bool any() const { return any_.load(std::memory_order_acquire); }

  // Walks the dependencies breadth first. If total depends on price and label on total, price
  // yields total, then label. The starting key counts as seen, so a cycle such as a to b to a
  // yields just b for a, and the walk ends.
  std::vector<std::string> dependents(const Class* cls, std::string_view key) const {
    std::vector<std::string> found;
    if (!any()) return found;
    std::set<std::string, std::less<>> seen{std::string(key)};
    std::deque<std::string> pending{std::string(key)};
    std::lock_guard lock(mutex_);
    while (!pending.empty()) {
      const std::string next = std::move(pending.front());
      pending.pop_front();
      // Declarations of the class itself come first, then those inherited from each superclass.
      for (const Class* c = cls; c != nullptr; c = c->superclass()) {
        const auto byKey = byClass_.find(c);
        if (byKey == byClass_.end()) continue;
        const auto direct = byKey->second.find(next);
        if (direct == byKey->second.end()) continue;
        for (const auto& dependent : direct->second) {
          if (!seen.insert(dependent).second) continue;
          found.push_back(dependent);
          pending.push_back(dependent);
        }
      }
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<const Class*, std::map<std::string, std::vector<std::string>, std::less<>>>
      byClass_;
  std::atomic<bool> any_{false};
};

void notifyWithDependents(Object& object, std::string_view key, ChangePhase phase) {
  Registry& registry = Registry::get();
  // Objects without observers cost one look-up and skip the dependency walk.
  if (!registry.isObserved(object)) return;
  registry.notify(object, key, phase);
  for (const auto& dependent : Dependencies::get().dependents(object.cls(), key))
    registry.notify(object, dependent, phase);
}

}  // namespace

// The source is left with id 0, so its destructor does not remove the registration that moved
// here.
Observation::Observation(Observation&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Observation& Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    reset();
    object_ = std::exchange(other.object_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Observation::reset() noexcept {
  if (id_ == 0) return;
  // The id is cleared before remove runs, so a reset reached again while the callback is destroyed
  // does nothing. The address serves only as a map key and is not dereferenced, so a handle may
  // outlive its object.
  Registry::get().remove(object_, std::exchange(id_, 0));
  object_ = nullptr;
}

Observation observeValueForKey(Object& object, std::string key, ChangeObserver observer,
                               ObserveOptions options) {
  // Calling an empty std::function would throw, so none is registered and the handle is empty.
  if (!observer) return {};
  return Observation(&object, Registry::get().add(object, std::move(key), std::move(observer),
                                                  options.willChange));
}

void willChangeValueForKey(Object& object, std::string_view key) {
  notifyWithDependents(object, key, ChangePhase::willChange);
}

void didChangeValueForKey(Object& object, std::string_view key) {
  notifyWithDependents(object, key, ChangePhase::didChange);
}

void setKeysAffectingValueForKey(const Class* cls, std::string_view key,
                                 const std::vector<std::string>& affectingKeys) {
  if (cls == nullptr || key.empty()) return;
  Dependencies::get().add(cls, key, affectingKeys);
}

std::vector<std::string> keysDependingOnKey(const Class* cls, std::string_view key) {
  return Dependencies::get().dependents(cls, key);
}

namespace detail {
// Reached from dropSideState when an object with side state is torn down; handles still held then
// find nothing to remove.
void forgetObservers(const Object& object) noexcept {
  Registry::get().forget(&object);
}
}  // namespace detail

}  // namespace objc

#include "platform/objc/observing.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/objc/lifecycle.h"

namespace objc {
namespace {

struct Observer {
  std::uint64_t id;
  std::string key;
  bool willChange;
  std::shared_ptr<const ChangeObserver> callback;
};

class Registry {
 public:
  static Registry& get() {
    static auto* registry = new Registry;
    return *registry;
  }

  std::uint64_t add(Object& object, std::string key, ChangeObserver callback, bool willChange) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++lastId_;
    observers_[&object].push_back(
        Observer{id, std::move(key), willChange,
                 std::make_shared<const ChangeObserver>(std::move(callback))});
    detail::Lifecycle::noteSideState(object);
    return id;
  }

  void remove(const Object* object, std::uint64_t id) {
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
    if (list.empty()) observers_.erase(found);
  }

  void forget(const Object* object) {
    std::vector<Observer> released;
    std::lock_guard lock(mutex_);
    auto found = observers_.find(object);
    if (found == observers_.end()) return;
    released = std::move(found->second);
    observers_.erase(found);
  }

  void notify(Object& object, std::string_view key, ChangePhase phase) {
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

}  // namespace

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
  Registry::get().remove(object_, std::exchange(id_, 0));
  object_ = nullptr;
}

Observation observeValueForKey(Object& object, std::string key, ChangeObserver observer,
                               ObserveOptions options) {
  if (!observer) return {};
  return Observation(&object, Registry::get().add(object, std::move(key), std::move(observer),
                                                  options.willChange));
}

void willChangeValueForKey(Object& object, std::string_view key) {
  Registry::get().notify(object, key, ChangePhase::willChange);
}

void didChangeValueForKey(Object& object, std::string_view key) {
  Registry::get().notify(object, key, ChangePhase::didChange);
}

namespace detail {
void forgetObservers(const Object& object) noexcept {
  Registry::get().forget(&object);
}
}  // namespace detail

}  // namespace objc

/*
 * Follows a dotted path by registering one observer per key on the object reached so far. attach
 * registers on one object and calls follow, which reads the next link through its getter and calls
 * attach again, until the last key or a nil link. Change notices enter through heard, which
 * rebuilds the links beyond its level before calling the observer.
 */
#include "platform/objc/key_path.h"

#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace objc {

struct KeyPathObservation::State : std::enable_shared_from_this<State> {
  WeakId root;
  std::string path;
  std::vector<std::string> keys;
  ChangeObserver observer;
  ObserveOptions options;
  // One registration and its object per key reached so far.
  std::vector<Observation> links;
  std::vector<WeakId> objects;
  bool ended = false;

  // Observes keys[level] on `object`, then follows the link it names.
  void attach(std::size_t level, const Id& object) {
    if (!object || ended) return;
    // The registry owns this callback and the State owns the registration, so a strong capture
    // would let the State keep itself alive.
    const std::weak_ptr<State> weak = weak_from_this();
    objects.push_back(object);
    links.push_back(observeValueForKey(*object, keys[level],
                                       [weak, level](const ChangeNotice& notice) {
                                         if (const auto self = weak.lock())
                                           self->heard(level, notice);
                                       },
                                       {.willChange = options.willChange}));
    follow(level);
  }

  // Drops what lies beyond `level` and observes the rest of the path from the object its key
  // names now.
  void follow(std::size_t level) {
    // For "customer.tasks", a new customer at level 0 cuts both vectors to one entry, and
    // attach(1, next) adds the second again.
    links.resize(level + 1);
    objects.resize(level + 1);
    if (level + 1 == keys.size()) return;
    const Id object = objects[level].lock();
    const SEL getter = sel(keys[level]);
    const Id next =
        object && respondsToSelector(object.get(), getter) ? send<Id>(object, getter) : Id();
    attach(level + 1, next);
  }

  void heard(std::size_t level, const ChangeNotice& notice) {
    // Callbacks are copied before they are called, so a registration dropped meanwhile can still
    // arrive here; its object then no longer matches.
    if (ended || level >= objects.size() || objects[level].lock().get() != &notice.object) return;
    const Id observed = root.lock();
    if (!observed) return;
    if (notice.phase == ChangePhase::didChange) follow(level);
    const ChangeObserver call = observer;
    call(ChangeNotice{*observed, path, notice.phase});
  }
};

void KeyPathObservation::reset() noexcept {
  if (!state_) return;
  // Set before the links go, so a late callback that still holds the State returns early in heard.
  state_->ended = true;
  state_->links.clear();
  state_.reset();
}

KeyPathObservation observeValueForKeyPath(Object& object, std::string_view keyPath,
                                          ChangeObserver observer, ObserveOptions options) {
  std::vector<std::string> keys;
  for (std::string_view rest = keyPath;;) {
    const auto dot = rest.find('.');
    keys.emplace_back(rest.substr(0, dot));
    // Both "a." and "a..b" yield an empty second key and end here, before anything is registered.
    if (keys.back().empty()) return {};
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  auto state = std::make_shared<KeyPathObservation::State>();
  const Id root = std::const_pointer_cast<Object>(object.shared_from_this());
  state->root = root;
  state->path = std::string(keyPath);
  state->keys = std::move(keys);
  state->observer = std::move(observer);
  state->options = options;
  state->attach(0, root);
  return KeyPathObservation(std::move(state));
}

}  // namespace objc

#pragma once

// Observing a key path ("customer.tasks"): every key but the last names a to-one link, read by
// sending the key's getter (an object, nil ending the path there). The observer is called with
// the path as the key and the observed object as the object when the last key changes on the
// object the path reaches, and when a link along the way changes (the path may then reach another
// value); after a link's change the observation follows the new object and no longer hears the
// old one. Notices are the objects' own (observing.h): the same thread, no lock held. Observations
// end when the handle is reset or destroyed; the observed object is not kept alive by it.

#include <memory>
#include <string_view>

#include "platform/objc/observing.h"

namespace objc {

class KeyPathObservation {
 public:
  struct State;

  KeyPathObservation() = default;
  explicit KeyPathObservation(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
  KeyPathObservation(KeyPathObservation&&) noexcept = default;
  KeyPathObservation& operator=(KeyPathObservation&&) noexcept = default;
  ~KeyPathObservation() { reset(); }

  void reset() noexcept;
  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

// An empty path, or one with an empty key ("a..b"), observes nothing (an empty handle).
[[nodiscard]] KeyPathObservation observeValueForKeyPath(Object& object, std::string_view keyPath,
                                                        ChangeObserver observer,
                                                        ObserveOptions options = {});

}  // namespace objc

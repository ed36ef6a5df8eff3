#pragma once

// Key-value change notices. Code that changes a value an observer may watch brackets the change
// with willChangeValueForKey and didChangeValueForKey; observers of that object and key are called
// on did-change, and on will-change too when they ask for it. Observers are called on the thread
// that sends the notice, in the order they were added, without any runtime lock held.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/objc/object.h"

namespace objc {

enum class ChangePhase { willChange, didChange };

struct ChangeNotice {
  Object& object;
  std::string_view key;
  ChangePhase phase;
};

using ChangeObserver = std::function<void(const ChangeNotice&)>;

struct ObserveOptions {
  bool willChange = false;  // also call the observer before the change
};

// An observer's registration; the observer is removed when this is reset or destroyed.
class Observation {
 public:
  Observation() = default;
  Observation(const Object* object, std::uint64_t id) noexcept : object_(object), id_(id) {}
  Observation(Observation&& other) noexcept;
  Observation& operator=(Observation&& other) noexcept;
  ~Observation() { reset(); }

  // Removes the observer. An observer already running on another thread may finish its call.
  void reset() noexcept;
  explicit operator bool() const noexcept { return id_ != 0; }

 private:
  const Object* object_ = nullptr;
  std::uint64_t id_ = 0;
};

[[nodiscard]] Observation observeValueForKey(Object& object, std::string key,
                                             ChangeObserver observer, ObserveOptions options = {});

void willChangeValueForKey(Object& object, std::string_view key);
void didChangeValueForKey(Object& object, std::string_view key);

}  // namespace objc

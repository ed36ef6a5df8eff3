#pragma once

// Key-value change notices. Code that changes a value an observer may watch brackets the change
// with willChangeValueForKey and didChangeValueForKey; observers of that object and key are called
// on did-change, and on will-change too when they ask for it. Observers are called on the thread
// that sends the notice, in the order they were added, without any runtime lock held.
//
// Dependent keys: a class may declare that a key's value is derived from other keys of the same
// object (setKeysAffectingValueForKey). A notice for an affecting key is then followed, in the
// same phase, by a notice for every key that depends on it, directly or through other dependent
// keys, each once per notice. Declarations hold for the class and its subclasses.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Sends the notice for `key` and for every key that depends on it.
void willChangeValueForKey(Object& object, std::string_view key);
void didChangeValueForKey(Object& object, std::string_view key);

// Declares that `key` of instances of `cls` (and of its subclasses) changes whenever one of
// `affectingKeys` changes. Declarations add up; they cannot be withdrawn. Safe from any thread.
void setKeysAffectingValueForKey(const Class* cls, std::string_view key,
                                 const std::vector<std::string>& affectingKeys);

// The keys that change with `key` for an instance of `cls`: direct and indirect dependents, each
// once, nearest first; never `key` itself.
std::vector<std::string> keysDependingOnKey(const Class* cls, std::string_view key);

}  // namespace objc

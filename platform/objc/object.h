#pragma once

// The base of every object of the runtime. Objects are reference-counted through std::shared_ptr
// and always know their class; everything else about classes and messaging lives in runtime.h.

#include <atomic>
#include <memory>
#include <string>

namespace objc {

class Class;
class Object;

namespace detail {
struct Lifecycle;
}

// A strong reference to an object. Empty means "no object" (nil).
using Id = std::shared_ptr<Object>;
using WeakId = std::weak_ptr<Object>;

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Class* cls) noexcept : cls_(cls) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  // The class the object is an instance of.
  Class* cls() const noexcept { return cls_; }

  // Text that shows the object in logs and in "%@" conversions.
  virtual std::string description() const;

  // A strong reference to this object; nil when no Id owns it (an object on the stack, or one whose
  // last reference is going away and is receiving dealloc).
  Id self() { return weak_from_this().lock(); }

 private:
  friend struct detail::Lifecycle;

  Class* cls_;
  // Set once the object has attached objects or observers, so teardown knows to drop them.
  std::atomic<bool> hasSideState_{false};
  // Where the object is in its teardown (see detail::Lifecycle).
  std::atomic<unsigned char> teardown_{0};
};

}  // namespace objc

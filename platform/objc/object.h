#pragma once

// The base of every object of the runtime. Objects are reference-counted through std::shared_ptr
// and always know their class; everything else about classes and messaging lives in runtime.h.

#include <memory>
#include <string>

namespace objc {

class Class;
class Object;

// A strong reference to an object. Empty means "no object" (nil).
using Id = std::shared_ptr<Object>;
using WeakId = std::weak_ptr<Object>;

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Class* cls) noexcept : cls_(cls) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // The class the object is an instance of.
  Class* cls() const noexcept { return cls_; }

  // Text that shows the object in logs and in "%@" conversions.
  virtual std::string description() const;

  // A strong reference to this object; only valid while something already owns it.
  Id self() { return shared_from_this(); }

 private:
  Class* cls_;
};

}  // namespace objc

#pragma once

// Objects that carry lists, dictionaries and plain values through the runtime: a notification's
// object, a property's value, the result of a send. None of them changes once made.
//
//   "NSArray"        ArrayObject: a list of objects; count → unsigned long
//   "NSValueObject"  ValueObject: one property-list value (text, number, date, data, or a list or
//                    dictionary of them); count → unsigned long (entries of a list or dictionary,
//                    else 0); length → unsigned long (bytes of a text or data, else 0)
// Code reads their contents with objectsOf and valueOf.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace ns {

inline constexpr const char* kArrayClassName = "NSArray";
inline constexpr const char* kValueObjectClassName = "NSValueObject";

class ArrayObject final : public objc::Object {
 public:
  explicit ArrayObject(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<ArrayObject> make(std::vector<objc::Id> items);

  const std::vector<objc::Id>& items() const noexcept { return items_; }
  std::string description() const override;

 private:
  std::vector<objc::Id> items_;
};

class ValueObject final : public objc::Object {
 public:
  explicit ValueObject(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<ValueObject> make(Value value);

  const Value& value() const noexcept { return value_; }
  std::string description() const override { return value_.description(); }

 private:
  Value value_;
};

// The objects of a list the runtime handed over; empty for nil or another kind of object.
std::vector<objc::Id> objectsOf(const objc::Id& list);
// The value a ValueObject carries; null for nil or another kind of object.
Value valueOf(const objc::Id& object);

}  // namespace ns

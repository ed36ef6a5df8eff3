#pragma once

// The emptiness test used before optional values: a value is empty when it is absent, is null,
// is a text or data of length 0, or an array or dictionary with no entries. Numbers, booleans and
// dates are never empty. A runtime object is empty when it is nil or answers `length` or `count`
// with 0 (an integer result of any width); other objects are not.

#include <optional>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace qv::core {

bool MRPIsEmpty(const ns::Value* value);
inline bool MRPIsEmpty(const ns::Value& value) {
  return MRPIsEmpty(&value);
}
inline bool MRPIsEmpty(const std::optional<ns::Value>& value) {
  return MRPIsEmpty(value ? &*value : nullptr);
}
bool MRPIsEmpty(const objc::Id& object);

}  // namespace qv::core

#pragma once

// The emptiness test used before optional values: a value is empty when it is absent, is null,
// is a text or data of length 0, or an array or dictionary with no entries. Numbers, booleans and
// dates are never empty.

#include <optional>

#include "platform/foundation/value.h"

namespace qv::core {

bool MRPIsEmpty(const ns::Value* value);
inline bool MRPIsEmpty(const ns::Value& value) {
  return MRPIsEmpty(&value);
}
inline bool MRPIsEmpty(const std::optional<ns::Value>& value) {
  return MRPIsEmpty(value ? &*value : nullptr);
}

}  // namespace qv::core

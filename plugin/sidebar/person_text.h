#pragma once

// A text value of a CRM record read through the runtime: the records hand their stored texts out
// as value objects, nil when unset.

#include <string>

#include "platform/foundation/collections.h"
#include "platform/objc/runtime.h"

namespace qv::sidebar {

inline std::string recordText(const objc::Id& record, const char* getter) {
  if (!record) return {};
  const ns::Value value = ns::valueOf(objc::send<objc::Id>(record, getter));
  const auto* text = value.as<std::string>();
  return text ? *text : std::string();
}

}  // namespace qv::sidebar

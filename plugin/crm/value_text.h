#pragma once

// How the address and telephone values carry their texts through the runtime: a text travels as
// a value object holding the text, an absent text as nil.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/runtime.h"

namespace qv::crm::detail {

using OptionalText = std::optional<std::string>;

// Whether a text is empty in the sense of MRPIsEmpty: absent or of length 0.
inline bool isEmptyText(const OptionalText& text) {
  return !text || text->empty();
}

// nil, or a value object holding the text.
objc::Id textObject(const OptionalText& text);

// Stores `object` in `field` when it is nil, the null object or a text; any other value is refused
// with a log line naming `key` and the field keeps its value. The change is bracketed with change
// notices for `key` and each of `dependents`.
void setTextFromObject(objc::Object& self, OptionalText& field, std::string_view key,
                       const std::vector<std::string_view>& dependents, const objc::Id& object);

}  // namespace qv::crm::detail

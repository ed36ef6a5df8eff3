#pragma once

// The keys under which the object graph files attributes and values.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace cd {

// The attribute key of a field name: the name with its first letter lowered ("FirstName" →
// "firstName", "Id" → "id"), so that either spelling reaches one attribute.
std::string fieldKey(std::string_view field);

// The key under which a value is indexed for equality: numbers and booleans by their numeric value
// (42, 42.0 and a true 1 meet), texts by their text, folded to one case when `ignoringCase`. None
// for values no comparison can match (null, containers, data).
std::optional<std::string> matchKey(const ns::Value& value, bool ignoringCase);

}  // namespace cd

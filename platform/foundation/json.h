#pragma once

// JSON through nlohmann-json, read into and written from property-list values. Integers and reals
// stay distinct (30 reads as an integer, 30.0 as a real). Input is capped in size and nesting.
// Data and dates have no JSON form and give an error when written.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace ns {

struct JsonLimits {
  std::size_t maxBytes = 8u << 20;
  int maxDepth = 64;
};

Result<Value> readJson(std::string_view text, const JsonLimits& limits = {});
Result<std::string> writeJson(const Value& value, bool pretty = false);

}  // namespace ns

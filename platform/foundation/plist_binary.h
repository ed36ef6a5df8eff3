#pragma once

// Binary property lists ("bplist00") read straight into values, without libplist.
//
// Every offset, reference and length is checked against the bytes before it is used. Refused with
// an error: keys and strings holding a NUL character, text that is not valid UTF-16 or ASCII, keys
// that are no strings, dates outside the years 1 to 9999, containers that hold themselves, nesting
// deeper than the limit and shared objects that would expand beyond what the list's size allows.

#include <string_view>

#include "platform/foundation/plist.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace ns {

// Whether the bytes claim to be a binary property list (of any version).
bool isBinaryPlist(std::string_view bytes);

Result<Value> readBinaryPlist(std::string_view bytes, const PlistLimits& limits);

}  // namespace ns

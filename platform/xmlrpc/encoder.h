#pragma once

// Writes XML-RPC method calls. The body is measured first and then written into one string of
// exactly that size, so a large base64 parameter is encoded straight into its place in the body.
//
// Value kinds: null as <nil/>, booleans, integers (<int> within 32 bits, <i8> beyond), reals
// as "[-]digits.digits" without an exponent (the shortest digits that read back to the same
// number: 1e20 is "100000000000000000000.0", 1.5e-7 is "0.00000015"), strings (escaped), dates as
// dateTime.iso8601 in UTC, data as base64, arrays and dictionaries as structs.
// Refused with an error: an empty or odd method name, a real that is not finite, and text that is
// not UTF-8 or holds characters XML cannot carry.

#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace xmlrpc {

ns::Result<std::string> encodeCall(std::string_view method, const ns::Array& params);

}  // namespace xmlrpc

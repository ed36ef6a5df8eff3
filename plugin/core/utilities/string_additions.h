#pragma once

// String helpers shared by the plug-in.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace qv::core {

// A copy with the first character (a UTF-8 code point) lower-cased and the rest unchanged; the
// empty string stays empty.
std::string lowercaseFirstLetter(std::string_view text);

// Lower-case hexadecimal MD5 (32 digits) and SHA-1 (40 digits) digests of the text's UTF-8 bytes
// up to the first zero byte; nothing when there are no such bytes.
std::optional<std::string> md5HexDigest(std::string_view text);
std::optional<std::string> sha1HexDigest(std::string_view text);

// A URL query string: "?" before the first pair and "&" before every later one, in the
// dictionary's order, each pair "key=value". Keys and values are escaped as query components
// (UTF-8, percent-encoded), so no key or value can add a pair, end the query or change a
// separator: '&', '=', '+', '#' and blanks are escaped; letters, digits, "-._~" and the harmless
// "/?:@" stay as they are. A text value is used as it is; numbers and other values by their
// description. An empty dictionary gives the empty text.
std::string stringOfGETParameters(const ns::Dictionary& parameters);

// The text escaped as a query component, as above.
std::string escapeQueryComponent(std::string_view text);

}  // namespace qv::core

#pragma once

// Base64 as XML-RPC carries it: written without line breaks, read with any whitespace between
// the characters (other implementations break lines every 76 characters) and with or without the
// "=" padding of the last group.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace xmlrpc {

// The length of the encoded text of `size` bytes.
constexpr std::size_t base64Length(std::size_t size) {
  return (size + 2) / 3 * 4;
}

// Appends the encoded text of `data` to `out`, growing it once.
void appendBase64(std::string& out, const ns::Data& data);

// The bytes of `text`, or an error that says what is wrong and where: a character outside the
// alphabet and whitespace, padding anywhere but at the end, or a last group of a single character.
ns::Result<ns::Data> decodeBase64(std::string_view text);

}  // namespace xmlrpc

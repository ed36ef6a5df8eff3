#pragma once

// Reads XML-RPC answers (<methodResponse>) with libxml2's SAX2 interface, building the values as
// the elements arrive; no document tree is made.
//
// The body comes from the network and is treated as hostile: a DOCTYPE is refused (so no entity
// can be declared, and none is ever expanded), the network is never used, the body's size and the
// nesting of values are capped, and anything malformed, truncated or not shaped like an answer is
// an error that says what was wrong. Integers read as 64-bit whichever tag carries them (<i4>,
// <int>, <i8>); a <value> without a type tag is a string; <base64> may hold line breaks and may
// leave out the padding of its last group.

#include <cstddef>
#include <string>

#include "platform/foundation/result.h"
#include "platform/xmlrpc/response.h"

namespace xmlrpc {

struct DecodeLimits {
  std::size_t maxBytes = std::size_t{64} << 20;
  int maxDepth = 64;  // arrays and structs inside each other
};

// Decodes `body`, which the Response keeps as its raw body.
ns::Result<Response> decodeResponse(std::string body, const DecodeLimits& limits = {});

}  // namespace xmlrpc

#pragma once

// Writes XML-RPC method calls. The body is measured first and then written into one string of
// exactly that size, so a large base64 parameter is encoded straight into its place in the body;
// or written as pieces that refer to long plain strings where they are (encodeCallInPieces).
//
// Value kinds: null as <nil/>, booleans, integers (<int> within 32 bits, <i8> beyond), reals
// as "[-]digits.digits" without an exponent (the shortest digits that read back to the same
// number: 1e20 is "100000000000000000000.0", 1.5e-7 is "0.00000015"), strings (escaped), dates as
// dateTime.iso8601 in UTC, data as base64, arrays and dictionaries as structs.
// Refused with an error: an empty or odd method name, a real that is not finite, and text that is
// not UTF-8 or holds characters XML cannot carry.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace xmlrpc {

ns::Result<std::string> encodeCall(std::string_view method, const ns::Array& params);

// The same call as a sequence of pieces sent one after another: the text the encoder wrote, and
// every string of at least kBorrowedStringSize bytes that needs no escaping (base64 text, say)
// referred to where it is instead of copied, so a large parameter is never held twice. The pieces
// refer into the `params` given, which must outlive the call unchanged.
class EncodedCall {
 public:
  static constexpr std::size_t kBorrowedStringSize = std::size_t{64} << 10;

  std::size_t size() const noexcept { return size_; }
  // The bytes of the parameters' own strings that the pieces refer to.
  std::size_t borrowedBytes() const noexcept { return borrowed_; }
  // Copies up to `room` bytes of the call from `offset` on into `out`; returns how many (0 at the
  // end).
  std::size_t read(std::size_t offset, char* out, std::size_t room) const;
  // The whole call in one string.
  std::string joined() const;

 private:
  friend ns::Result<EncodedCall> encodeCallInPieces(std::string_view method,
                                                    const ns::Array& params);
  struct Piece {
    std::size_t start;  // where it begins in the call
    std::size_t length;
    const char* borrowed;  // the parameter's own text, or null for text_[textOffset...]
    std::size_t textOffset;
  };
  std::string text_;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  std::size_t borrowed_ = 0;
};

ns::Result<EncodedCall> encodeCallInPieces(std::string_view method, const ns::Array& params);

}  // namespace xmlrpc

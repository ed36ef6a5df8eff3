/*
 * Encodes code points of one to four UTF-8 bytes into an empty string and expects the exact bytes,
 * with U+FFFD for a surrogate or a value beyond U+10FFFF.
 */
#include "platform/foundation/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, CodePointsOfEveryLengthAndInvalidOnesAsTheReplacement) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'A', "A"},
      {U'\u00e9', "\xc3\xa9"},
      {U'\u20ac', "\xe2\x82\xac"},
      {U'\U0001F600', "\xf0\x9f\x98\x80"},
      {0xD800, "\xef\xbf\xbd"},    // a lone surrogate
      {0x110000, "\xef\xbf\xbd"},  // past the last code point
  };
  for (const auto& [code, bytes] : cases) {
    std::string out;
    ns::appendUtf8(out, code);
    EXPECT_EQ(out, bytes) << static_cast<unsigned>(code);
  }
}

}  // namespace

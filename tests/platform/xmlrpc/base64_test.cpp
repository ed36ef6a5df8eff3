/*
 * Checks the base64 encoder and decoder against each other and against known texts. Each encoding
 * row is appended to a string that already holds something, measured with base64Length and decoded
 * back to the same bytes. A sweep over the sizes 0 to 256 repeats the round trip with generated
 * bytes, and a second table feeds broken texts to the decoder and compares the whole error
 * message.
 */
#include "platform/xmlrpc/base64.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The value of a byte is its index cut to eight bits, so a count of up to 256 gives no value
// twice: firstBytes(3) is 0, 1, 2.
ns::Data firstBytes(std::size_t count) {
  ns::Data data(count);
  for (std::size_t i = 0; i < count; ++i)
    data[i] = static_cast<std::uint8_t>(i);
  return data;
}

ns::Data textBytes(std::string_view text) {
  return ns::Data(text.begin(), text.end());
}

// The text of the bytes 0 to 255, in order.
const std::string kAllBytes =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNE"
    "RUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJ"
    "iouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3O"
    "z9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";

struct Encoding {
  const char* label;
  ns::Data data;
  std::string text;
};

void PrintTo(const Encoding& row, std::ostream* out) {
  *out << row.label;
}

class Base64Encodes : public ::testing::TestWithParam<Encoding> {};

TEST_P(Base64Encodes, AfterWhatTheStringHolds) {
  const auto& row = GetParam();
  // Starting from a string that isn't empty shows that the encoder appends: one that assigned or
  // cleared its output would lose the tag.
  std::string out = "<base64>";
  xmlrpc::appendBase64(out, row.data);
  EXPECT_EQ(out, "<base64>" + row.text);
  EXPECT_EQ(xmlrpc::base64Length(row.data.size()), row.text.size());
  const auto back = xmlrpc::decodeBase64(row.text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(*back == row.data);
}

INSTANTIATE_TEST_SUITE_P(
    KnownTexts, Base64Encodes,
    ::testing::Values(Encoding{"empty", {}, ""}, Encoding{"f", textBytes("f"), "Zg=="},
                      Encoding{"fo", textBytes("fo"), "Zm8="},
                      Encoding{"foo", textBytes("foo"), "Zm9v"},
                      Encoding{"foob", textBytes("foob"), "Zm9vYg=="},
                      Encoding{"fooba", textBytes("fooba"), "Zm9vYmE="},
                      Encoding{"foobar", textBytes("foobar"), "Zm9vYmFy"},
                      Encoding{"sevenBytes", firstBytes(7), "AAECAwQFBg=="},
                      Encoding{"eightBytes", firstBytes(8), "AAECAwQFBgc="},
                      Encoding{"nineBytes", firstBytes(9), "AAECAwQFBgcI"},
                      Encoding{"fourteenBytes", firstBytes(14), "AAECAwQFBgcICQoLDA0="},
                      Encoding{"sentence", textBytes("Many hands make light work."),
                               "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
                      Encoding{"everyByte", firstBytes(256), kAllBytes}),
    [](const auto& test) { return std::string(test.param.label); });

// Every length, so each way the last group and the wider steps of the loop can end is met.
TEST(Base64, EveryLengthReadsBackAndWholeGroupsMatchTheKnownText) {
  for (std::size_t size = 0; size <= 256; ++size) {
    const ns::Data data = firstBytes(size);
    std::string text;
    xmlrpc::appendBase64(text, data);
    ASSERT_EQ(text.size(), xmlrpc::base64Length(size)) << size;
    // A size divisible by 3 fills its last group, so its text is a prefix of kAllBytes: 6 bytes
    // give 6 / 3 * 4 = 8 characters, AAECAwQF. Other sizes end in padding, which the prefix
    // doesn't have, and are checked by length and round trip alone.
    if (size % 3 == 0) {
      EXPECT_EQ(text, kAllBytes.substr(0, size / 3 * 4)) << size;
    }
    const auto back = xmlrpc::decodeBase64(text);
    ASSERT_TRUE(back.ok()) << size << ": " << back.error();
    EXPECT_TRUE(*back == data) << size;
  }
}

struct Broken {
  const char* label;
  std::string text;
  std::string expected;
};

void PrintTo(const Broken& row, std::ostream* out) {
  *out << row.label;
}

class Base64Refuses : public ::testing::TestWithParam<Broken> {};

TEST_P(Base64Refuses, SayingWhatIsWrongAndWhere) {
  const auto data = xmlrpc::decodeBase64(GetParam().text);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error(), GetParam().expected);
}

// Offsets count from 0. In abc== the first = completes the group of four, so the second, at offset
// 4, is the one refused; in a=== the first = already comes too early. The last two rows are found
// at the end of the text and carry no offset: aGVsb leaves one character over, which holds 6 bits,
// less than a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Refuses,
    ::testing::Values(
        Broken{"characterOutsideTheAlphabet",
               "aGVs*bG8=", "the character \"*\", not base64, at offset 4"},
        Broken{"controlCharacter", std::string("aGVsbG8\x01"),
               "the character 0x01, not base64, at offset 7"},
        Broken{"urlSafeAlphabet", "ab-_", "the character \"-\", not base64, at offset 2"},
        Broken{"paddingInside", "ab==cd==", "text after the padding at offset 4"},
        Broken{"paddingTooEarly", "a===", "padding out of place at offset 1"},
        Broken{"tooMuchPadding", "abc==", "padding out of place at offset 4"},
        Broken{"incompletePadding", "ab=", "the padding of the last group is incomplete"},
        Broken{"singleCharacterGroup", "aGVsb", "the last group has a single character"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace

/*
 * Tests the XML-RPC encoder and decoder, mostly by sending values through both. encodeCall writes
 * a call, asAnswer rewraps its parameters as a methodResponse, and decodeResponse must give back
 * an equal value, so no server is needed. Separate tables pin what a round trip can't show: the
 * exact text of calls, dates and reals, the forms other peers write, and the messages for values
 * and answers that are refused. The encoder that writes in pieces is held to the text of
 * encodeCall and to the number of bytes it borrows from the parameters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/xmlrpc/decoder.h"
#include "platform/xmlrpc/encoder.h"

namespace {

using ns::Value;

// Turns an encoded call into the answer that returns its first parameter, so values can be sent
// through the encoder and read back with the decoder.
std::string asAnswer(const std::string& call) {
  // Cuts from the opening params tag up to the closing methodCall tag, so the declaration and the
  // method name are dropped and the params element stays as the encoder wrote it. The call should
  // have one parameter, because the decoder refuses an answer that holds two.
  const auto params = call.find("<params>");
  const auto end = call.find("</methodCall>");
  return "<?xml version=\"1.0\"?>\n<methodResponse>" + call.substr(params, end - params) +
         "</methodResponse>";
}

// valueXml goes in unescaped, so a case can hand the decoder broken or foreign markup as well as a
// complete value element.
std::string answerWith(const std::string& valueXml) {
  return "<?xml version=\"1.0\"?><methodResponse><params><param>" + valueXml +
         "</param></params></methodResponse>";
}

ns::Data bytes(std::initializer_list<int> list) {
  ns::Data data;
  for (int b : list)
    data.push_back(static_cast<std::uint8_t>(b));
  return data;
}

struct RoundTrip {
  const char* label;
  Value value;
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, ReadsBackWhatWasWritten) {
  const auto& value = GetParam().value;
  auto call = xmlrpc::encodeCall("Test.echo", {value});
  ASSERT_TRUE(call.ok()) << call.error();
  // Measured and written in one piece: a wrong measure would have grown the string.
  EXPECT_EQ(call->capacity(), call->size());
  auto answer = xmlrpc::decodeResponse(asAnswer(*call));
  ASSERT_TRUE(answer.ok()) << answer.error() << "\n" << *call;
  EXPECT_FALSE(answer->isFault);
  EXPECT_EQ(answer->object, value) << answer->object.description();
}

// Among the rows, 2147483648 is one more than a signed 32-bit integer holds. The carriage return
// in markup has to leave the encoder as a character reference, since an XML parser turns a literal
// CR LF pair into a line feed. The bytes FB EF BE split into four groups of six bits that all
// equal 62, so they travel as ++++ and reach the end of the base64 alphabet. The date -86400 is
// exactly one day before the start of 1970.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, CodecRoundTrip,
    ::testing::Values(
        RoundTrip{"nil", Value()}, RoundTrip{"true", Value(true)}, RoundTrip{"false", Value(false)},
        RoundTrip{"zero", Value(0)}, RoundTrip{"int32min", Value(std::int64_t{-2147483648LL})},
        RoundTrip{"justBeyondInt32", Value(std::int64_t{2147483648LL})},
        RoundTrip{"int64max", Value(std::numeric_limits<std::int64_t>::max())},
        RoundTrip{"int64min", Value(std::numeric_limits<std::int64_t>::min())},
        RoundTrip{"tenth", Value(0.1)}, RoundTrip{"hugeReal", Value(-1e300)},
        RoundTrip{"denormal", Value(5e-324)}, RoundTrip{"wholeReal", Value(900.0)},
        RoundTrip{"emptyString", Value("")}, RoundTrip{"markup", Value("a&b<c>d]]>\"'\r\n\tend")},
        RoundTrip{"unicode", Value("Zo\xC3\xAB \xF0\x9F\x98\x80 \xE2\x82\xAC")},
        RoundTrip{"emptyData", Value(ns::Data{})}, RoundTrip{"oneByte", Value(bytes({0xFF}))},
        RoundTrip{"twoBytes", Value(bytes({0, 1}))},
        RoundTrip{"threeBytes", Value(bytes({0xFB, 0xEF, 0xBE}))},
        RoundTrip{"date", Value(ns::Date{900684535})},
        RoundTrip{"dateBefore1970", Value(ns::Date{-86400})},
        RoundTrip{"emptyArray", Value(ns::Array{})},
        RoundTrip{"emptyStruct", Value(ns::Dictionary{})},
        RoundTrip{"nested",
                  Value(ns::Dictionary{{"a<&>", Value(ns::Array{Value(1), Value("x"), Value(),
                                                                Value(ns::Array{Value(2.5)})})},
                                       {"ContactId", Value(42)},
                                       {"When", Value(ns::Date{1700000000})},
                                       {"Blob", Value(bytes({1, 2, 3, 4}))}})}),
    [](const auto& test) { return std::string(test.param.label); });

// The whole text is compared, so a change in the declaration, the line breaks or a tag name shows
// here. 1 shifted left by 40 is 1099511627776, beyond 32 bits, and is therefore written as i8.
TEST(Encoder, WritesTheCallInTheStandardForm) {
  auto call = xmlrpc::encodeCall("ContactService.add",
                                 {Value("k"), Value(ns::Dictionary{{"FirstName", Value("A&B")}}),
                                  Value(std::int64_t{1} << 40), Value(true)});
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(*call,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodCall>"
            "<methodName>ContactService.add</methodName><params>"
            "<param><value><string>k</string></value></param>"
            "<param><value><struct><member><name>FirstName</name>"
            "<value><string>A&amp;B</string></value></member></struct></value></param>"
            "<param><value><i8>1099511627776</i8></value></param>"
            "<param><value><boolean>1</boolean></value></param>"
            "</params></methodCall>\n");
}

// A call written in pieces: the same text as written whole, with long strings that need no
// escaping sent from the parameters' own memory instead of copied.
struct PiecesCase {
  const char* label;
  ns::Array params;
  std::size_t borrowed;  // bytes of the parameters' strings the pieces refer to
};
void PrintTo(const PiecesCase& c, std::ostream* out) {
  *out << c.label;
}

// Whole copies of the chunk are appended until the length is at least kBorrowedStringSize + 3,
// which makes the string long enough to be borrowed. Its characters include +, / and = but none
// that XML must escape, which is the other condition for borrowing.
const std::string kLongPlain = [] {
  std::string text;
  while (text.size() < xmlrpc::EncodedCall::kBorrowedStringSize + 3)
    text += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo+/=";
  return text;
}();
// The characters at the end need escaping and keep the whole string from being borrowed, however
// long the plain part before them. This string and kShortPlain, which is one character under the
// threshold, are built from kLongPlain and must be defined after it, because such objects in one
// source file are initialised in order of definition.
const std::string kLongEscaped = kLongPlain + " & <tail>\r";
const std::string kShortPlain = kLongPlain.substr(0, xmlrpc::EncodedCall::kBorrowedStringSize - 1);

class EncoderPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(EncoderPieces, AreTheWholeCallAndBorrowOnlyLongPlainStrings) {
  // The pieces point into the strings of params, so params has to stay alive and unchanged until
  // the last read; here it belongs to the test parameter.
  const auto& params = GetParam().params;
  const auto whole = xmlrpc::encodeCall("FileService.uploadFile", params);
  const auto pieces = xmlrpc::encodeCallInPieces("FileService.uploadFile", params);
  ASSERT_TRUE(whole.ok() && pieces.ok());
  EXPECT_EQ(pieces->size(), whole->size());
  EXPECT_TRUE(pieces->joined() == *whole);
  EXPECT_EQ(pieces->borrowedBytes(), GetParam().borrowed);
  // Read in small chunks from any offset, as libcurl reads the body (and after a rewind).
  for (const std::size_t chunk : {std::size_t{7}, std::size_t{16384}}) {
    std::string read;
    std::vector<char> buffer(chunk);
    // The length read so far is the next offset, so each read resumes where the last one stopped,
    // and a read of 0 bytes ends the loop. Chunks of 7 make reads start and stop inside tags and
    // across the joins between pieces.
    for (std::size_t got; (got = pieces->read(read.size(), buffer.data(), chunk)) > 0;)
      read.append(buffer.data(), got);
    EXPECT_TRUE(read == *whole) << "chunks of " << chunk;
  }
  char tail[8];
  // At the end there is nothing left, so the result is 0 and not an error; 3 bytes before it, a
  // buffer of 8 gets the 3 that remain.
  EXPECT_EQ(pieces->read(pieces->size(), tail, sizeof tail), 0u);
  EXPECT_EQ(pieces->read(pieces->size() - 3, tail, sizeof tail), 3u);
}

// The borrowed count comes from kLongPlain alone. NestedAndTwoLong holds it twice, once in an
// array and once in a struct member, which gives 2 * kLongPlain.size(); the escaped string and the
// binary data beside it add nothing.
INSTANTIATE_TEST_SUITE_P(
    Calls, EncoderPieces,
    ::testing::Values(
        PiecesCase{"ShortOnly", {Value("key"), Value("a.pdf"), Value(kShortPlain)}, 0},
        PiecesCase{"LongPlainUpload",
                   {Value("key"), Value("a.pdf"), Value(kLongPlain)},
                   kLongPlain.size()},
        PiecesCase{"LongNeedingEscapes", {Value("key"), Value(kLongEscaped)}, 0},
        PiecesCase{"NestedAndTwoLong",
                   {Value(ns::Array{Value(kLongPlain), Value(7)}),
                    Value(ns::Dictionary{{"Notes", Value(kLongPlain)}, {"E", Value(kLongEscaped)}}),
                    Value(ns::Data{1, 2, 3})},
                   2 * kLongPlain.size()},
        PiecesCase{"NoParameters", {}, 0}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(EncoderPieces, ReferToTheParametersOwnTextAndRefuseWhatEncodeCallRefuses) {
  ns::Array params{Value("key"), Value(kLongPlain)};
  const auto pieces = xmlrpc::encodeCallInPieces("FileService.uploadFile", params);
  ASSERT_TRUE(pieces.ok());
  // The pieces follow the parameter itself: a change to it (never made while sending) shows.
  std::string& text = const_cast<std::string&>(*params[1].as<std::string>());
  // Overwriting one character keeps the length, so the sizes measured for the pieces still hold.
  // The cast is allowed because params itself isn't const. If the string had been copied, joined()
  // would still show the old first character, Q.
  text[0] = 'Z';
  EXPECT_NE(pieces->joined().find("<string>Z" + kLongPlain.substr(1) + "</string>"),
            std::string::npos);
  EXPECT_FALSE(xmlrpc::encodeCallInPieces("bad name", {}).ok());
  // The string is long enough to borrow, so this shows that its length doesn't spare it the check
  // for control characters.
  EXPECT_FALSE(xmlrpc::encodeCallInPieces("m", {Value(std::string("\x01") + kLongPlain)}).ok());
}

TEST(Encoder, WritesDatesInUtcAndBase64WithoutLineBreaks) {
  ns::Data data(100, 0x41);
  // 1706691900 is 2024-01-31 09:05:00 UTC; the .75 is dropped and not rounded up to the next
  // second.
  auto call = xmlrpc::encodeCall("X.y", {Value(ns::Date{1706691900.75}), Value(data)});
  ASSERT_TRUE(call.ok());
  EXPECT_NE(call->find("<dateTime.iso8601>20240131T09:05:00</dateTime.iso8601>"),
            std::string::npos);
  const auto start = call->find("<base64>") + 8;
  const auto end = call->find("</base64>");
  // 100 bytes make 34 groups, the last one padded, and 34 * 4 = 136 characters. That is more than
  // the 76 at which MIME encoders break lines, so a wrapped text would change the count as well.
  EXPECT_EQ(end - start, 136u);
  EXPECT_EQ(call->substr(start, end - start).find('\n'), std::string::npos);
}

struct RealText {
  const char* label;
  double value;
  std::string text;
};

void PrintTo(const RealText& row, std::ostream* out) {
  *out << row.label;
}

class EncoderWritesReals : public ::testing::TestWithParam<RealText> {};

// XML-RPC's double has no exponent: the digits are spelled out around the point.
TEST_P(EncoderWritesReals, InPlainDecimalFormThatReadsBackExactly) {
  const auto& row = GetParam();
  auto call = xmlrpc::encodeCall("X.y", {Value(row.value)});
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_NE(call->find("<double>" + row.text + "</double>"), std::string::npos) << *call;
  EXPECT_EQ(call->capacity(), call->size());
  auto answer = xmlrpc::decodeResponse(asAnswer(*call));
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_NE(answer->object.as<double>(), nullptr);
  const double read = *answer->object.as<double>();
  // The bits are compared because == takes 0.0 and -0.0 for equal and would miss a lost sign.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(row.value));
}

// The runs of zeros follow from the exponents. The largest double, about 1.797e308, has 309 digits
// before the point: 17 significant ones and 292 zeros. The smallest normal one, about 2.225e-308,
// has 307 zeros between the point and its first digit, and 5e-324 has 323. The sum 0.1 + 0.2 needs
// all its 17 digits, since 0.3 would read back as a different double.
INSTANTIATE_TEST_SUITE_P(
    Table, EncoderWritesReals,
    ::testing::Values(RealText{"zero", 0.0, "0.0"}, RealText{"negativeZero", -0.0, "-0.0"},
                      RealText{"tenth", 0.1, "0.1"}, RealText{"whole", 900.0, "900.0"},
                      RealText{"negative", -12.214, "-12.214"},
                      RealText{"sumWithError", 0.1 + 0.2, "0.30000000000000004"},
                      RealText{"tenToTheTwenty", 1e20, "100000000000000000000.0"},
                      RealText{"largeWithDigits", -1.2345e21, "-1234500000000000000000.0"},
                      RealText{"small", 1.5e-7, "0.00000015"},
                      RealText{"largest", std::numeric_limits<double>::max(),
                               "17976931348623157" + std::string(292, '0') + ".0"},
                      RealText{"smallestNormal", std::numeric_limits<double>::min(),
                               "0." + std::string(307, '0') + "22250738585072014"},
                      RealText{"smallestDenormal", 5e-324, "0." + std::string(323, '0') + "5"}),
    [](const auto& test) { return std::string(test.param.label); });

// Reals from every part of the range: each is written as "[-]digits.digits" and reads back to the
// same bits.
TEST(Encoder, WritesEveryFiniteRealWithoutAnExponent) {
  // A fixed seed gives the same 3000 reals on each run, so a failure can be repeated.
  std::mt19937_64 random(20240131);
  ns::Array reals;
  while (reals.size() < 3000) {
    // Random bits taken as a double spread over the exponents, from tiny to huge, where a uniform
    // range would give almost no small values. About 1 pattern in 2048 is an infinity or a NaN,
    // which the encoder refuses, and is skipped.
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) reals.push_back(Value(value));
  }
  auto call = xmlrpc::encodeCall("X.y", {Value(reals)});
  ASSERT_TRUE(call.ok()) << call.error();
  const std::regex plain("-?[0-9]+\\.[0-9]+");
  std::size_t at = 0;
  std::size_t seen = 0;
  while ((at = call->find("<double>", at)) != std::string::npos) {
    // Steps past the 8 characters of the opening tag, so text starts at the number and the next
    // search can't find the same tag again.
    at += 8;
    const auto text = call->substr(at, call->find("</double>", at) - at);
    EXPECT_TRUE(std::regex_match(text, plain)) << text;
    ++seen;
  }
  // Without this count the loop above would also pass if it found no double at all.
  EXPECT_EQ(seen, reals.size());
  auto answer = xmlrpc::decodeResponse(asAnswer(*call));
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto* read = answer->object.as<ns::Array>();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->size(), reals.size());
  for (std::size_t i = 0; i < reals.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*(*read)[i].as<double>()),
              std::bit_cast<std::uint64_t>(*reals[i].as<double>()));
}

struct Refusal {
  const char* label;
  std::string method;
  Value param;
  std::string expected;
};

class EncoderRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(EncoderRefuses, WhatCannotBeSent) {
  // The refused value comes second, after one that is fine, so the message has to count to it: the
  // nan row expects parameter 2. In the rows with a bad method name both parameters can be sent,
  // so the name alone causes the refusal.
  auto call = xmlrpc::encodeCall(GetParam().method, {Value("ok"), GetParam().param});
  ASSERT_FALSE(call.ok());
  EXPECT_NE(call.error().find(GetParam().expected), std::string::npos) << call.error();
}

// C0 AF is a slash spelled in two bytes where UTF-8 demands the shortest form, and E2 82 is the
// euro sign E2 82 AC without its last byte. badKeyDeepInside puts the bad text in a struct key
// within an array, so the check has to go down through nested values and cover names as well as
// values.
INSTANTIATE_TEST_SUITE_P(
    Table, EncoderRefuses,
    ::testing::Values(
        Refusal{"nan", "A.b", Value(std::nan("")), "parameter 2: a real that is not finite"},
        Refusal{"infinity", "A.b", Value(std::numeric_limits<double>::infinity()), "not finite"},
        Refusal{"controlCharacter", "A.b", Value("bell\x07"), "control character"},
        Refusal{"invalidUtf8", "A.b", Value("\xFF\xFE"), "not UTF-8"},
        Refusal{"overlongUtf8", "A.b", Value("\xC0\xAF"), "not UTF-8"},
        Refusal{"truncatedUtf8", "A.b", Value("ab\xE2\x82"), "not UTF-8"},
        Refusal{"badKeyDeepInside", "A.b",
                Value(ns::Array{Value(ns::Dictionary{{"x\x01", Value(1)}})}), "member name"},
        Refusal{"emptyMethod", "", Value(1), "not a valid XML-RPC name"},
        Refusal{"methodWithMarkup", "A<b>", Value(1), "not a valid XML-RPC name"}),
    [](const auto& test) { return std::string(test.param.label); });

struct Decoding {
  const char* label;
  std::string valueXml;
  Value expected;
};

void PrintTo(const Decoding& row, std::ostream* out) {
  *out << row.label;
}

class DecoderReads : public ::testing::TestWithParam<Decoding> {};

TEST_P(DecoderReads, WhatOtherPeersWrite) {
  auto answer = xmlrpc::decodeResponse(answerWith(GetParam().valueXml));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->object, GetParam().expected) << answer->object.description();
}

// Text directly inside value is a string and keeps its blanks, while blanks around a number are
// dropped. A date without a zone is read as UTC; 16:08:55+02:00 less two hours is 14:08:55, so the
// three date rows give the same moment. Base64 may contain blanks and line breaks and may lack its
// padding: aGVsbG8 is one full group and three characters, 3 + 2 = 5 bytes, and /w is two
// characters for the single byte FF. When a member name is repeated, the later value replaces the
// earlier.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecoderReads,
    ::testing::Values(
        Decoding{"untypedIsString", "<value> plain text </value>", Value(" plain text ")},
        Decoding{"emptyValue", "<value></value>", Value("")},
        Decoding{"emptyStringTag", "<value><string/></value>", Value("")},
        Decoding{"i4WithBlanks", "<value><i4> 42 </i4></value>", Value(42)},
        Decoding{"intWithPlus", "<value><int>+7</int></value>", Value(7)},
        Decoding{"i8", "<value><i8>-9223372036854775808</i8></value>",
                 Value(std::numeric_limits<std::int64_t>::min())},
        Decoding{"boolean", "<value><boolean>0</boolean></value>", Value(false)},
        Decoding{"double", "<value><double>-0.5</double></value>", Value(-0.5)},
        Decoding{"doubleWithoutPoint", "<value><double>3</double></value>", Value(3.0)},
        Decoding{"compactDate",
                 "<value><dateTime.iso8601>19980717T14:08:55</dateTime.iso8601></value>",
                 Value(ns::Date{900684535})},
        Decoding{"dashedDateUtc",
                 "<value><dateTime.iso8601>1998-07-17T14:08:55Z</dateTime.iso8601></value>",
                 Value(ns::Date{900684535})},
        Decoding{"dateWithOffset",
                 "<value><dateTime.iso8601>19980717T16:08:55+02:00</dateTime.iso8601></value>",
                 Value(ns::Date{900684535})},
        Decoding{"base64WithLineBreaks", "<value><base64>aGVs\nbG8=\n</base64></value>",
                 Value(ns::Data{'h', 'e', 'l', 'l', 'o'})},
        Decoding{"base64WithCrLfAndBlanksInside",
                 "<value><base64>\r\n aG Vs\r\n\tbG\n8 = \r\n</base64></value>",
                 Value(ns::Data{'h', 'e', 'l', 'l', 'o'})},
        Decoding{"unpaddedBase64TwoBytes", "<value><base64>aGVsbG8</base64></value>",
                 Value(ns::Data{'h', 'e', 'l', 'l', 'o'})},
        Decoding{"unpaddedBase64OneByte", "<value><base64>/w</base64></value>",
                 Value(bytes({0xFF}))},
        Decoding{"unpaddedBase64WithLineBreaks", "<value><base64>aGVs\nbG8\n</base64></value>",
                 Value(ns::Data{'h', 'e', 'l', 'l', 'o'})},
        Decoding{"emptyBase64", "<value><base64></base64></value>", Value(ns::Data{})},
        Decoding{"nil", "<value><nil/></value>", Value()},
        Decoding{"entitiesAndCharacterReferences",
                 "<value><string>&amp;&lt;&gt;&quot;&apos;&#233;&#x20AC;</string></value>",
                 Value("&<>\"'\xC3\xA9\xE2\x82\xAC")},
        Decoding{"cdata", "<value><![CDATA[a<b&c]]></value>", Value("a<b&c")},
        Decoding{"emptyData", "<value><array><data/></array></value>", Value(ns::Array{})},
        Decoding{"blanksBetweenElements",
                 "<value>\n  <struct>\n    <member>\n      <name>Id</name>\n      "
                 "<value><int>3</int></value>\n"
                 "    </member>\n  </struct>\n</value>",
                 Value(ns::Dictionary{{"Id", Value(3)}})},
        Decoding{"valueBeforeName",
                 "<value><struct><member><value>v</value><name>k</name></member></struct></value>",
                 Value(ns::Dictionary{{"k", Value("v")}})},
        Decoding{"laterMemberWins",
                 "<value><struct><member><name>k</name><value>1</value></member>"
                 "<member><name>k</name><value>2</value></member></struct></value>",
                 Value(ns::Dictionary{{"k", Value("2")}})}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(Decoder, ReadsAFaultWithItsCodeAndText) {
  const std::string body =
      "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
      "<member><name>faultCode</name><value><int>2</int></value></member>"
      "<member><name>faultString</name><value><string>[InvalidKey]Invalid key</string></value>"
      "</member></struct></value></fault></methodResponse>";
  auto answer = xmlrpc::decodeResponse(body);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->isFault);
  EXPECT_EQ(answer->faultCode, 2);
  EXPECT_EQ(answer->faultString, "[InvalidKey]Invalid key");
  // A fault is also kept as the plain struct it arrived as, beside the code and text taken out of
  // it, and body holds the answer unchanged.
  const auto* fault = answer->object.as<ns::Dictionary>();
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(*ns::find(*fault, "faultString"), Value("[InvalidKey]Invalid key"));
  EXPECT_EQ(answer->body, body);
}

TEST(Decoder, AnAnswerWithoutParametersIsNull) {
  // An empty params element counts as a null result. Leaving out both params and fault is an error
  // instead, as the responseWithoutContent row expects.
  auto answer = xmlrpc::decodeResponse("<methodResponse><params/></methodResponse>");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->object.isNull());
  EXPECT_FALSE(answer->isFault);
}

TEST(Decoder, ReadsALargeBase64AnswerWhole) {
  // 3 << 20 is 3145728 bytes, which become 4194304 base64 characters without padding, so the
  // default limits have to admit a body of more than 4 MiB.
  ns::Data data(3 << 20);
  // 7 shares no factor with 256, so i * 7 runs through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7);
  auto call = xmlrpc::encodeCall("FileService.getFile", {Value(data)});
  ASSERT_TRUE(call.ok());
  auto answer = xmlrpc::decodeResponse(asAnswer(*call));
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_NE(answer->object.as<ns::Data>(), nullptr);
  EXPECT_TRUE(*answer->object.as<ns::Data>() == data);
}

// Wraps one string value in depth arrays, so depth counts arrays and not value elements, of which
// there are depth + 1. With a depth of 0 the string value stands alone.
std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += "<value><array><data>";
  text += "<value>x</value>";
  for (int i = 0; i < depth; ++i)
    text += "</data></array></value>";
  return text;
}

TEST(Decoder, ReadsValuesNestedAsDeepAsTheLimit) {
  auto answer = xmlrpc::decodeResponse(answerWith(nested(64)));
  ASSERT_TRUE(answer.ok()) << answer.error();
  Value expected("x");
  for (int i = 0; i < 64; ++i)
    expected = Value(ns::Array{expected});
  EXPECT_EQ(answer->object, expected);
}

const std::string kGood = answerWith(
    "<value><struct><member><name>Id</name><value><int>1</int>"
    "</value></member></struct></value>");

// expected is a part of the message and not all of it, so a row pins the reason and leaves the
// wording around it free.
struct Hostile {
  const char* label;
  std::string body;
  std::string expected;
};

void PrintTo(const Hostile& row, std::ostream* out) {
  *out << row.label;
}

class DecoderRefuses : public ::testing::TestWithParam<Hostile> {};

TEST_P(DecoderRefuses, HostileOrBrokenAnswers) {
  xmlrpc::DecodeLimits limits;
  // The tooLarge row, with 9000 characters, has to exceed this, while the other rows must stay
  // below it to fail for their own reason. The longest of those is nested(100): 43 characters of
  // tags per level make 4300, plus 16 for the innermost value and then the wrapper.
  limits.maxBytes = 8192;
  auto answer = xmlrpc::decodeResponse(GetParam().body, limits);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find(GetParam().expected), std::string::npos) << answer.error();
}

// The limit on nesting is exact: 64 arrays are read in the test above and 65 are refused here.
// 9223372036854775808 is one more than a signed 64-bit integer holds, and the date row has month
// 13 and day 41. truncatedAtTheEnd loses three characters of the last closing tag, so an answer
// whose content is complete is still refused. In the base64 message the offset counts within the
// text of the element, not within the whole answer.
INSTANTIATE_TEST_SUITE_P(
    Table, DecoderRefuses,
    ::testing::Values(
        Hostile{"doctype", "<?xml version=\"1.0\"?><!DOCTYPE methodResponse><methodResponse/>",
                "DOCTYPE"},
        Hostile{
            "billionLaughs",
            "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
            "<methodResponse><params><param><value>&b;</value></param></params></methodResponse>",
            "DOCTYPE"},
        Hostile{"externalEntity", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><methodResponse/>",
                "DOCTYPE"},
        Hostile{"undeclaredEntity", answerWith("<value>&xxe;</value>"), "xxe"},
        Hostile{"nestingBomb", answerWith(nested(100)), "nested more than 64"},
        Hostile{"nestedOneBeyondTheLimit", answerWith(nested(65)), "nested more than 64"},
        Hostile{"tooLarge", answerWith("<value>" + std::string(9000, 'a') + "</value>"),
                "more than the 8192 allowed"},
        Hostile{"truncated", kGood.substr(0, kGood.size() / 2), "malformed"},
        Hostile{"truncatedAtTheEnd", kGood.substr(0, kGood.size() - 3), "malformed"},
        Hostile{"empty", "", "malformed"},
        Hostile{"notXml", "HTTP/1.1 502 Bad Gateway", "malformed"},
        Hostile{"wrongRoot", "<methodCall><methodName>x</methodName></methodCall>",
                "not <methodResponse>"},
        Hostile{"htmlPage", "<html><body>Sign in</body></html>", "not <methodResponse>"},
        Hostile{"unknownType", answerWith("<value><float>1</float></value>"),
                "unexpected element <float>"},
        Hostile{"twoParams",
                "<methodResponse><params><param><value>a</value></param><param><value>b</value>"
                "</param></params></methodResponse>",
                "<param> is not allowed inside <params>"},
        Hostile{"twoTypes", answerWith("<value><int>1</int><int>2</int></value>"),
                "not allowed inside <value>"},
        Hostile{"textAndType", answerWith("<value>x<int>1</int></value>"), "both text"},
        Hostile{"textInParams",
                "<methodResponse><params>junk<param><value>a</value></param></params>"
                "</methodResponse>",
                "text is not allowed inside <params>"},
        Hostile{"badInteger", answerWith("<value><int>12a</int></value>"), "not a valid integer"},
        Hostile{"integerOverflow", answerWith("<value><i8>9223372036854775808</i8></value>"),
                "not a valid integer"},
        Hostile{"badBoolean", answerWith("<value><boolean>true</boolean></value>"),
                "not a valid boolean"},
        Hostile{"badDouble", answerWith("<value><double>1.5.2</double></value>"),
                "not a valid double"},
        Hostile{"infiniteDouble", answerWith("<value><double>inf</double></value>"),
                "not a valid double"},
        Hostile{
            "base64InvalidCharacter", answerWith("<value><base64>aGVs*bG8=</base64></value>"),
            "\"aGVs*bG8=\" is not a valid base64: the character \"*\", not base64, at offset 4"},
        Hostile{"base64LastGroupOfOneCharacter",
                answerWith("<value><base64>aGVsb</base64></value>"),
                "not a valid base64: the last group has a single character"},
        Hostile{"base64PaddingInside", answerWith("<value><base64>ab==cd==</base64></value>"),
                "not a valid base64"},
        Hostile{"base64TooMuchPadding", answerWith("<value><base64>ab===</base64></value>"),
                "not a valid base64"},
        Hostile{"base64PaddingAfterOneCharacter",
                answerWith("<value><base64>a===</base64></value>"), "not a valid base64"},
        Hostile{"base64TextAfterPadding", answerWith("<value><base64>aGU=x</base64></value>"),
                "not a valid base64"},
        Hostile{"badDate",
                answerWith("<value><dateTime.iso8601>20241341T00:00:00</dateTime.iso8601></value>"),
                "not a valid dateTime"},
        Hostile{"memberWithoutName",
                answerWith("<value><struct><member><value>1</value></member></struct></value>"),
                "needs a <name>"},
        Hostile{"arrayWithoutData", answerWith("<value><array></array></value>"), "without <data>"},
        Hostile{"faultWithoutCode",
                "<methodResponse><fault><value><struct><member><name>faultString</name>"
                "<value>x</value></member></struct></value></fault></methodResponse>",
                "integer faultCode"},
        Hostile{"responseWithoutContent", "<methodResponse></methodResponse>", "without <params>"},
        Hostile{"invalidUtf8", answerWith("<value>\xFF\xFE</value>"), "line 1"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace

/*
 * These tests feed ns::readPlist with XML text and with binary lists assembled by BplistBuilder,
 * and pass values to ns::writePlistXml. Tables of rows drive the refused inputs and the dates; the
 * other tests cover value kinds, nesting depth and text holding NUL. Each builder call returns the
 * index of the object it added, which later arrays and dictionaries use as a reference, so
 * children are built before their parents. Some rows then patch the finished bytes to break one
 * field at a time.
 */
#include "platform/foundation/plist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/foundation/bplist_builder.h"

namespace ns {
// Found by argument-dependent lookup, so it has to live in namespace ns. With it a failed
// comparison shows the value's description.
inline void PrintTo(const Value& value, std::ostream* out) {
  *out << value.description();
}
}  // namespace ns

namespace {

using qvtest::BplistBuilder;
using namespace std::literals;

// The days from 1970 to 2001 are 31 * 365 + 8 leap days = 11323, times 86400 seconds. Binary lists
// count dates from 2001 and ns::Date from 1970, so tests subtract this before calling date().
constexpr double kSince1970To2001 = 978307200.0;

std::string xmlOf(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// Input the reader must turn down with an error (whose text holds `error`), in a child process,
// so that a reader that ends the process shows as a failed row.
struct RefusedInput {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string label;
  std::string bytes;
  // Matched as a regular expression against part of the message, so a fragment is enough and
  // special characters would need escaping.
  std::string error;
};

// Without this a failure would print the row's raw bytes.
void PrintTo(const RefusedInput& row, std::ostream* out) {
  *out << row.label;
}

// Binary mode keeps the bytes unchanged on each platform. A file that cannot be opened gives an
// empty string, which then shows up as a row with the wrong error.
std::string fixture(const char* name) {
  std::ifstream in(std::filesystem::path(QV_FOUNDATION_FIXTURES) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<RefusedInput> refusedInputs() {
  std::vector<RefusedInput> rows;
  // Lists that once stopped the process inside the reader.
  rows.push_back({"BinaryUtf16KeyHoldingNulFile", fixture("utf16-key-with-nul.bplist"),
                  "binary property list has text holding a NUL character"});
  // Its key holding NUL comes after an integer wider than 64 bits, which is refused first.
  rows.push_back({"BinaryKeyHoldingNulFile", fixture("binary-key-with-nul.bplist"),
                  "binary property list holds an integer beyond 64 bits"});
  {
    BplistBuilder b;
    // The sv suffix takes the length from the literal, so the NUL stays inside the text. A plain
    // pointer would end at it.
    const auto key = b.utf16(u"a\u0000b"sv);
    b.dict({{key, b.boolean(true)}});
    rows.push_back({"BinaryUtf16KeyHoldingNul", b.bytes(), "NUL"});
  }
  {
    BplistBuilder b;
    // The explicit length of 3 keeps the NUL and the `b` after it.
    const auto key = b.ascii(std::string("a\0b", 3));
    b.dict({{key, b.boolean(true)}});
    rows.push_back({"BinaryAsciiKeyHoldingNul", b.bytes(), "NUL"});
  }
  {
    BplistBuilder b;
    const auto inner = b.dict({{b.utf16(u"\u0000"sv), b.integer(1)}});
    b.dict({{b.ascii("outer"), b.array({inner})}});
    rows.push_back({"BinaryNestedKeyOfOnlyNul", b.bytes(), "NUL"});
  }
  {
    BplistBuilder b;
    b.dict({{b.ascii("k"), b.utf16(u"x\u0000"sv)}});
    rows.push_back({"BinaryStringHoldingNul", b.bytes(), "NUL"});
  }
  {
    BplistBuilder b;
    b.dict({{b.utf16(std::u16string(1, char16_t{0xD800})), b.boolean(true)}});
    rows.push_back({"BinaryKeyWithLoneSurrogate", b.bytes(), "UTF-16"});
  }
  {
    BplistBuilder b;
    b.dict({{b.integer(1), b.boolean(true)}});
    rows.push_back({"BinaryKeyThatIsNoString", b.bytes(), "key"});
  }
  {
    BplistBuilder b;
    b.array({0});  // itself
    rows.push_back({"BinaryArrayHoldingItself", b.bytes(), "itself"});
  }
  {
    // Twenty levels of arrays, each holding the next fourteen times: 14^20 values when expanded.
    BplistBuilder b;
    // The file stores just 21 objects, one boolean and twenty arrays, so its size gives no hint of
    // the expansion. The reader has to count values as it expands them.
    std::size_t inner = b.boolean(true);
    for (int level = 0; level < 20; ++level)
      inner = b.array(std::vector<std::size_t>(14, inner));
    rows.push_back({"BinarySharedObjectsThatExpandBeyondCaps", b.bytes(), "expand"});
  }
  {
    BplistBuilder b;
    b.array({b.boolean(true)});
    std::string bytes = b.bytes();
    // Steps back over the 32-byte trailer and the 8 bytes of the offset table to the last byte of
    // the array, which is its single reference. Adding an object or changing the width of the
    // offsets would move this position.
    bytes[bytes.size() - 32 - 8 - 1] = 0x7F;  // the array's reference now points past the objects
    rows.push_back({"BinaryReferenceOutOfRange", bytes, "reference"});
  }
  {
    BplistBuilder b;
    b.array({b.boolean(true)});
    std::string bytes = b.bytes();
    // Sets the table's start to the file's size, the first position past the last byte.
    BplistBuilder::putBigEndian(bytes, BplistBuilder::kTableFromEnd, bytes.size(), 8);
    rows.push_back({"BinaryOffsetTableOutsideTheFile", bytes, "offset"});
  }
  {
    BplistBuilder b;
    b.array({b.boolean(true)});
    std::string bytes = b.bytes();
    // The count becomes 2^63 - 1, which still fits a signed 64-bit integer but overflows when
    // multiplied by an entry width of two or more.
    BplistBuilder::putBigEndian(bytes, BplistBuilder::kObjectCountFromEnd, ~0ull >> 1, 8);
    rows.push_back({"BinaryObjectCountBeyondTheFile", bytes, "offset"});
  }
  {
    BplistBuilder b;
    b.array({b.boolean(true)});
    std::string bytes = b.bytes();
    BplistBuilder::putBigEndian(bytes, BplistBuilder::kReferenceSizeFromEnd, 0, 1);
    rows.push_back({"BinaryReferenceSizeZero", bytes, "size"});
  }
  {
    BplistBuilder b;
    b.array({b.boolean(true)});
    std::string bytes = b.bytes();
    // The list holds two objects, numbered 0 and 1, so 2 is the first index out of range.
    BplistBuilder::putBigEndian(bytes, BplistBuilder::kTopFromEnd, 2, 8);
    rows.push_back({"BinaryTopObjectOutOfRange", bytes, "top"});
  }
  {
    BplistBuilder b;
    b.add({0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // data of 2^63 bytes
    rows.push_back({"BinaryDataLongerThanTheFile", b.bytes(), "beyond"});
  }
  {
    BplistBuilder b;
    b.add({0x23, 0x40});  // a real cut short by the offset table
    rows.push_back({"BinaryRealCutShort", b.bytes(), "beyond"});
  }
  {
    BplistBuilder b;
    b.add({0x80, 0x01});
    rows.push_back({"BinaryUid", b.bytes(), "unsupported"});
  }
  {
    BplistBuilder b;
    b.boolean(true);
    const std::string bytes = b.bytes();
    rows.push_back({"BinaryWithoutItsTrailer", bytes.substr(0, bytes.size() - 5), "short"});
  }
  // A reference to character 0 is not legal XML, so this row expects the error for unreadable XML,
  // while the raw NUL byte in the next row has a message of its own.
  rows.push_back({"XmlKeyHoldingNulReference", xmlOf("<dict><key>a&#0;b</key><true/></dict>"),
                  "not a readable"});
  // The length 34 counts the NUL as one character. Without it the string would stop after `a`, and
  // the row would test a truncated document instead.
  rows.push_back({"XmlKeyHoldingNulByte",
                  xmlOf(std::string("<dict><key>a\0b</key><true/></dict>", 34)), "NUL"});
  rows.push_back({"XmlDateThatIsNoDate", xmlOf("<date>garbage</date>"), "date"});
  return rows;
}

class PlistRefusal : public ::testing::TestWithParam<RefusedInput> {};

TEST_P(PlistRefusal, ReadingGivesAnErrorAndTheProcessGoesOn) {
  const auto& row = GetParam();
  // Both sources must refuse the same bytes, so each row starts two child processes.
  for (auto source : {ns::PlistSource::kOutside, ns::PlistSource::kOwnFile}) {
    // The child exits with 0 when the reader returned an error and with 1 when it accepted the
    // input; a crash matches neither. The message goes to stderr because that is the stream the
    // expected text is matched against.
    EXPECT_EXIT(
        {
          const auto result = ns::readPlist(row.bytes, source);
          std::fputs(result.ok() ? "read without an error" : result.error().c_str(), stderr);
          std::exit(result.ok() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), row.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PlistRefusal, ::testing::ValuesIn(refusedInputs()),
                         [](const auto& row) { return row.param.label; });

// Dates across the range property lists hold, as text and as seconds since 1970.
struct DateRow {
  std::string label;
  // Must be spelled exactly as the writer spells it, since one test searches the written XML for
  // this text.
  std::string text;
  double secondsSince1970;
};

void PrintTo(const DateRow& row, std::ostream* out) {
  *out << row.label;
}

class PlistDate : public ::testing::TestWithParam<DateRow> {};

TEST_P(PlistDate, XmlTextReadsAsItsMoment) {
  const auto value = ns::readPlist(xmlOf("<date>" + GetParam().text + "</date>"));
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, ns::Value(ns::Date{GetParam().secondsSince1970}));
}

TEST_P(PlistDate, XmlIsWrittenAsTheTextAndReadsBack) {
  // The moment appears both directly in the dictionary and inside an array, next to 1970 itself,
  // so dates are converted at both levels.
  const ns::Value original(ns::Dictionary{
      {"When", ns::Value(ns::Date{GetParam().secondsSince1970})},
      {"List", ns::Value(ns::Array{ns::Value(ns::Date{0}),
                                   ns::Value(ns::Date{GetParam().secondsSince1970})})}});
  const auto xml = ns::writePlistXml(original);
  ASSERT_TRUE(xml.ok()) << xml.error();
  EXPECT_NE(xml->find("<date>" + GetParam().text + "</date>"), std::string::npos) << *xml;
  const auto back = ns::readPlist(*xml, ns::PlistSource::kOwnFile);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, original);
}

TEST_P(PlistDate, BinaryReadsExactlyAndGoesOnThroughXml) {
  // A quarter is exact in binary, and even the largest moment here leaves room for it in a double,
  // so moving between the 1970 and 2001 bases loses nothing and exact comparison holds.
  for (double fraction : {0.0, 0.25}) {
    SCOPED_TRACE(fraction);
    const double moment = GetParam().secondsSince1970 + fraction;
    BplistBuilder b;
    b.dict({{b.ascii("When"), b.date(moment - kSince1970To2001)}});
    const auto value = ns::readPlist(b.bytes());
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(*value, ns::Value(ns::Dictionary{{"When", ns::Value(ns::Date{moment})}}));

    const auto xml = ns::writePlistXml(*value);  // to the whole second
    ASSERT_TRUE(xml.ok()) << xml.error();
    const auto back = ns::readPlist(*xml, ns::PlistSource::kOwnFile);
    ASSERT_TRUE(back.ok()) << back.error();
    // The fraction is dropped towards the earlier second, also before 1970: -5364662400 + 0.25 is
    // -5364662399.75 and comes back as -5364662400, where cutting towards zero would give
    // -5364662399.
    EXPECT_EQ(
        *back,
        ns::Value(ns::Dictionary{{"When", ns::Value(ns::Date{GetParam().secondsSince1970})}}));
  }
}

// Year1 and LastSecond are the two ends of the accepted range. Before32BitSeconds is one below the
// smallest signed 32-bit number, -2147483648, so a 32-bit conversion would show here.
INSTANTIATE_TEST_SUITE_P(
    Range, PlistDate,
    ::testing::Values(DateRow{"Year1", "0001-01-01T00:00:00Z", -62135596800.0},
                      DateRow{"Year1800", "1800-01-01T00:00:00Z", -5364662400.0},
                      DateRow{"Before32BitSeconds", "1901-12-13T20:45:51Z", -2147483649.0},
                      DateRow{"Year1901", "1901-12-13T00:00:00Z", -2147558400.0},
                      DateRow{"Epoch2001", "2001-01-01T00:00:00Z", kSince1970To2001},
                      DateRow{"Year2100", "2100-01-01T00:00:00Z", 4102444800.0},
                      DateRow{"Year4000", "4000-12-31T00:00:00Z", 64092124800.0},
                      DateRow{"LastSecond", "9999-12-31T23:59:59Z", 253402300799.0}),
    [](const auto& row) { return row.param.label; });

TEST(PlistDateRange, DatesNoListCanHoldAreRefusedWithAClearError) {
  // The first two lie one second outside the Year1 and LastSecond rows. NaN compares false with
  // everything, so a check that merely looks for values too low or too high would let it through,
  // and 1e300 does not fit a 64-bit integer.
  for (double moment : {-62135596801.0, 253402300800.0, std::nan(""), 1e300}) {
    SCOPED_TRACE(moment);
    const auto xml = ns::writePlistXml(ns::Value(ns::Array{ns::Value(ns::Date{moment})}));
    ASSERT_FALSE(xml.ok());
    EXPECT_NE(xml.error().find("date"), std::string::npos) << xml.error();

    BplistBuilder b;
    b.date(moment - kSince1970To2001);
    const auto read = ns::readPlist(b.bytes());
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("date"), std::string::npos) << read.error();
  }
  // Among these are a day February lacks, hour 24, a space for the T, a missing Z, a leading sign,
  // a five-digit year and year 0. A parser that rolls values over or ignores leftovers would
  // accept some of them.
  for (const char* text : {"", "2001-02-30T00:00:00Z", "2001-01-01T24:00:00Z",
                           "2001-01-01 00:00:00Z", "2001-01-01T00:00:00", "+2001-01-01T00:00:00Z",
                           "10000-01-01T00:00:00Z", "0000-12-31T00:00:00Z"}) {
    SCOPED_TRACE(text);
    const auto read = ns::readPlist(xmlOf(std::string("<date>") + text + "</date>"));
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("date"), std::string::npos) << read.error();
  }
  EXPECT_FALSE(ns::readPlist(xmlOf("<array><date/></array>")).ok());

  // Only dates are read as dates: not one in a comment, nor text that looks like one.
  const auto commented =
      ns::readPlist(xmlOf("<array><!-- <date>soon</date> --><string>&lt;date&gt;x</string>"
                          "<string><![CDATA[<date>y</date>]]></string>"
                          "<date>2001-01-01T00:00:00Z</date></array>"));
  ASSERT_TRUE(commented.ok()) << commented.error();
  // Three values remain: the date inside the comment leaves no entry, and the escaped and CDATA
  // texts stay strings although they look like date elements.
  EXPECT_EQ(*commented, ns::Value(ns::Array{ns::Value("<date>x"), ns::Value("<date>y</date>"),
                                            ns::Value(ns::Date{kSince1970To2001})}));
}

TEST(PlistBinary, ReadsEveryKindAtEveryWidth) {
  BplistBuilder b;
  std::vector<std::pair<std::size_t, std::size_t>> entries;
  // The value is an argument, so it is added before its key. The order in the file does not
  // matter, because the dictionary refers to both by index.
  auto put = [&](const char* key, std::size_t value) { entries.emplace_back(b.ascii(key), value); };
  put("one byte", b.add({0x10, 0xFF}));
  put("two bytes", b.add({0x11, 0x12, 0x34}));
  // Expected as 2147483648 and not as a negative number: widths below eight bytes read as
  // unsigned, and the top bit is no sign.
  put("four bytes", b.add({0x12, 0x80, 0x00, 0x00, 0x00}));
  put("negative", b.integer(-5));
  // Sixteen bytes are accepted here because the value, 42, fits in 64 bits; one of the refused
  // files holds an integer that does not.
  put("sixteen bytes", b.add({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42}));
  put("float", b.add({0x22, 0x3F, 0xC0, 0x00, 0x00}));
  put("double", b.real(900.0));
  put("yes", b.boolean(true));
  put("no", b.boolean(false));
  put("bytes", b.data({0, 1, 255}));
  // At 28 characters the length no longer fits the marker byte, which holds counts up to 14, so it
  // is stored separately after it.
  put("long text", b.ascii("more than fifteen characters"));
  // Text outside ASCII is stored as UTF-16 and must come back as UTF-8. The emoji takes two UTF-16
  // units and becomes four bytes.
  entries.emplace_back(b.utf16(u"cl\u00e9"), b.utf16(u"Zo\u00eb \U0001F600"));
  put("empty", b.dict({}));
  put("list", b.array({b.ascii("a"), b.array({})}));
  b.dict(entries);

  const auto value = ns::readPlist(b.bytes());
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, ns::Value(ns::Dictionary{
                        {"one byte", ns::Value(255)},
                        {"two bytes", ns::Value(0x1234)},
                        {"four bytes", ns::Value(std::int64_t{0x80000000})},
                        {"negative", ns::Value(-5)},
                        {"sixteen bytes", ns::Value(42)},
                        {"float", ns::Value(1.5)},
                        {"double", ns::Value(900.0)},
                        {"yes", ns::Value(true)},
                        {"no", ns::Value(false)},
                        {"bytes", ns::Value(ns::Data{0, 1, 255})},
                        {"long text", ns::Value("more than fifteen characters")},
                        {"cl\xc3\xa9", ns::Value("Zo\xc3\xab \xf0\x9f\x98\x80")},
                        {"empty", ns::Value(ns::Dictionary{})},
                        {"list", ns::Value(ns::Array{ns::Value("a"), ns::Value(ns::Array{})})},
                    }));
  // Checks the kind by itself, so that a whole number such as 900.0 is known to stay a real and
  // not turn into an integer.
  EXPECT_EQ(value->as<ns::Dictionary>()->at("double").kind(), ns::Value::Kind::kReal);
}

TEST(PlistBinary, SharedObjectsAndNestingUpToTheCapRead) {
  BplistBuilder b;
  const auto shared = b.ascii("same");
  // This array is level one and the loop adds seven around it, which makes eight. A cap of 8
  // therefore reads and 7 fails, so the strings inside do not count as a level. `shared` is
  // referenced nine times, which must not be taken for a cycle.
  std::size_t inner = b.array({shared, shared});
  for (int level = 1; level < 8; ++level)
    inner = b.array({inner, shared});
  const auto list = b.bytes();
  EXPECT_TRUE(ns::readPlist(list, ns::PlistSource::kOutside, {.maxDepth = 8}).ok());
  const auto deep = ns::readPlist(list, ns::PlistSource::kOutside, {.maxDepth = 7});
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().find("deeply"), std::string::npos);
}

TEST(PlistWrite, TextsHoldingNulAreRefusedRatherThanCut) {
  // A key and a plain text are tried separately, since either could be cut. Handled as a C string,
  // "a\0b" would be written as "a" and the data would change without an error.
  const auto key = ns::writePlistXml(ns::Value(ns::Dictionary{{std::string("a\0b", 3), 1}}));
  ASSERT_FALSE(key.ok());
  EXPECT_NE(key.error().find("NUL"), std::string::npos);
  const auto text = ns::writePlistXml(ns::Value(ns::Array{ns::Value(std::string("a\0b", 3))}));
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find("NUL"), std::string::npos);
}

}  // namespace

/*
 * Checks that values survive being written and read again as XML property lists and as JSON, and
 * that bad input comes back as an error result. Integers and whole reals have to stay different
 * kinds on the way, which the round trips check both in the text and in the values read back. The
 * refusal tests cover document type declarations, size and nesting caps, garbage, and kinds a
 * format cannot hold. The last test pins the number conversions and the exact layout of
 * descriptions.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/foundation/json.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/value.h"

namespace ns {
// Lets failing expectations show values as text.
inline void PrintTo(const Value& value, std::ostream* out) {
  *out << value.description();
}
}  // namespace ns

namespace {

// Holds a whole real (900.0) beside an integer, and 1 << 40, which does not fit in 32 bits. It has
// no null, because the XML writer refuses one and the round trip would fail.
ns::Dictionary sample() {
  return ns::Dictionary{
      {"CustomerCacheTimeout", ns::Value(30)},
      {"SyncMessagesListFrequency", ns::Value(900.0)},
      {"Tolerance", ns::Value(60.5)},
      {"Negative", ns::Value(std::int64_t{-5})},
      {"Large", ns::Value(std::int64_t{1} << 40)},
      {"HasAlreadyDoneFirstRun", ns::Value(true)},
      {"Off", ns::Value(false)},
      {"Name", ns::Value("Zoë & <friends>")},
      {"Empty", ns::Value("")},
      {"Bytes", ns::Value(ns::Data{0, 1, 2, 255})},
      {"When", ns::Value(ns::Date{1700000000})},  // XML keeps dates to the second
      {"List", ns::Value(ns::Array{ns::Value("a"), ns::Value(2), ns::Value(ns::Array{})})},
      {"Nested", ns::Value(ns::Dictionary{{"inner", ns::Value(1.25)}})},
  };
}

TEST(Plist, XmlRoundTripKeepsEveryKindAndIntegersApartFromReals) {
  const ns::Value original(sample());
  auto xml = ns::writePlistXml(original);
  ASSERT_TRUE(xml.ok()) << xml.error();
  EXPECT_NE(xml->find("<integer>30</integer>"), std::string::npos);
  // 900.0 must not be written as an integer, or it would come back as another kind. The closing
  // tag is left out of the search so that any number beginning with 900 is caught.
  EXPECT_EQ(xml->find("<integer>900"), std::string::npos);

  // The source matters: a document type line is accepted from kOwnFile and refused from kOutside.
  auto back = ns::readPlist(*xml, ns::PlistSource::kOwnFile);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, original);
  const auto& dict = *back->as<ns::Dictionary>();
  // The kinds are checked separately, so the test does not depend on how == compares an integer
  // with an equal real.
  EXPECT_EQ(dict.at("CustomerCacheTimeout").kind(), ns::Value::Kind::kInteger);
  EXPECT_EQ(dict.at("SyncMessagesListFrequency").kind(), ns::Value::Kind::kReal);
}

// The offsets and the table position follow from the lengths of the objects before them, so
// changing the length of one object means changing all the later positions as well.
TEST(Plist, ReadsBinaryPropertyLists) {
  // A binary list of {"a": 1, "b": 2.5}, written by hand: header, objects, offsets, trailer.
  const unsigned char bytes[] = {
      'b',  'p',  'l',  'i',  's',  't',  '0',  '0',         // 0
      0xD2, 0x01, 0x02, 0x03, 0x04,                          // 8: dict of 2: keys 1,2 values 3,4
      0x51, 'a',                                             // 13: "a"
      0x51, 'b',                                             // 15: "b"
      0x10, 0x01,                                            // 17: integer 1
      0x23, 0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 19: real 2.5
      0x08, 0x0D, 0x0F, 0x11, 0x13,                          // 28: offsets
      0,    0,    0,    0,    0,    0,    0x01, 0x01,        // trailer: sizes 1 and 1
      0,    0,    0,    0,    0,    0,    0,    5,           // 5 objects
      0,    0,    0,    0,    0,    0,    0,    0,           // top object 0
      0,    0,    0,    0,    0,    0,    0,    28,          // offset table at 28
  };
  // The length is passed because the bytes contain zeros; a string made from the pointer alone
  // would end at the first one.
  auto value = ns::readPlist(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, ns::Value(ns::Dictionary{{"a", ns::Value(1)}, {"b", ns::Value(2.5)}}));
}

TEST(Plist, RefusesDoctypeFromOutsideAndDeclarationsAlways) {
  const std::string plain =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict><key>k</key><string>v</string></dict></plist>";
  const std::string entity =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY big \"xxxxxxxx\">]>"
      "<plist version=\"1.0\"><string>&big;</string></plist>";

  EXPECT_FALSE(ns::readPlist(plain, ns::PlistSource::kOutside).ok());
  EXPECT_TRUE(ns::readPlist(plain, ns::PlistSource::kOwnFile).ok());
  // An entity declaration is refused from both sources. Looking for "refused" in the error tells
  // this apart from a mere parse failure.
  for (auto source : {ns::PlistSource::kOutside, ns::PlistSource::kOwnFile}) {
    auto result = ns::readPlist(entity, source);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("refused"), std::string::npos);
  }
  // XML spells the keyword in capitals, but the lower-case form must not get past the check
  // either.
  const std::string lower = "<!doctype plist><plist version=\"1.0\"><true/></plist>";
  EXPECT_FALSE(ns::readPlist(lower, ns::PlistSource::kOutside).ok());
}

TEST(Plist, CapsSizeAndNestingAndReportsGarbage) {
  // 200 nested arrays fail under the default cap and pass with maxDepth 300, which shows that the
  // text is well formed and the depth alone caused the failure.
  std::string deep = "<plist version=\"1.0\">";
  for (int i = 0; i < 200; ++i)
    deep += "<array>";
  for (int i = 0; i < 200; ++i)
    deep += "</array>";
  deep += "</plist>";
  EXPECT_FALSE(ns::readPlist(deep).ok());
  EXPECT_TRUE(
      ns::readPlist(deep, ns::PlistSource::kOutside, {.maxBytes = 1u << 20, .maxDepth = 300}).ok());

  // The text is far longer than 10 bytes and nests well below 8, so only the size cap can refuse
  // it.
  const std::string small = "<plist version=\"1.0\"><string>hello</string></plist>";
  EXPECT_FALSE(
      ns::readPlist(small, ns::PlistSource::kOutside, {.maxBytes = 10, .maxDepth = 8}).ok());
  EXPECT_FALSE(ns::readPlist("this is not a property list {").ok());
  EXPECT_FALSE(ns::readPlist("").ok());
}

// The null sits inside an array, so one unwritable element makes the whole write fail.
TEST(Plist, NullCannotBeWritten) {
  auto result = ns::writePlistXml(ns::Value(ns::Array{ns::Value(1), ns::Value()}));
  EXPECT_FALSE(result.ok());
}

TEST(Json, ReadsKindsAndKeepsIntegersApartFromReals) {
  auto value = ns::readJson(R"({"n": 30, "r": 900.0, "neg": -2, "s": "x\u00e9", "t": true,
                                "z": null, "a": [1, [2], {"k": {}}]})");
  ASSERT_TRUE(value.ok()) << value.error();
  const auto& dict = *value->as<ns::Dictionary>();
  EXPECT_EQ(dict.at("n"), ns::Value(30));
  EXPECT_EQ(dict.at("r"), ns::Value(900.0));
  EXPECT_EQ(dict.at("neg"), ns::Value(-2));
  EXPECT_EQ(dict.at("s"), ns::Value("x\xc3\xa9"));
  EXPECT_TRUE(dict.at("z").isNull());
  EXPECT_EQ(dict.at("a"),
            ns::Value(ns::Array{ns::Value(1), ns::Value(ns::Array{ns::Value(2)}),
                                ns::Value(ns::Dictionary{{"k", ns::Value(ns::Dictionary{})}})}));

  auto text = ns::writeJson(*value);
  ASSERT_TRUE(text.ok());
  // Without the ".0" the next read would make 900 an integer and the comparison below could fail.
  // The search text also fixes that no space follows the colon.
  EXPECT_NE(text->find("\"r\":900.0"), std::string::npos);
  auto again = ns::readJson(*text);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *value);
}

TEST(Json, CapsAndErrors) {
  // The default cap lies exactly between the two cases: 65 open brackets are refused and 64 are
  // read.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  auto tooDeep = ns::readJson(deep);
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_NE(tooDeep.error().find("deeply"), std::string::npos);
  EXPECT_TRUE(ns::readJson(std::string(64, '[') + std::string(64, ']')).ok());
  EXPECT_FALSE(ns::readJson(std::string(100000, '[')).ok());  // deep and unterminated

  EXPECT_FALSE(ns::readJson("[1, 2, 3]", {.maxBytes = 5, .maxDepth = 8}).ok());
  EXPECT_FALSE(ns::readJson("{\"a\": }").ok());
  EXPECT_FALSE(ns::readJson("").ok());
  // This is 2^64 - 1, above the largest signed 64-bit integer, and must be an error instead of
  // wrapping round to -1.
  EXPECT_FALSE(ns::readJson("18446744073709551615").ok());
  // JSON has no kind for bytes or dates, so writing one fails instead of turning it into something
  // else.
  EXPECT_FALSE(ns::writeJson(ns::Value(ns::Data{1})).ok());
  EXPECT_FALSE(ns::writeJson(ns::Value(ns::Date{0})).ok());
}

TEST(Value, NumberReadsAndDescription) {
  EXPECT_EQ(ns::Value(true).integerValue(), 1);
  // The fraction is cut off, not rounded. Text such as "yes" reads as false, and null reads as
  // zero.
  EXPECT_EQ(ns::Value(2.9).integerValue(), 2);
  EXPECT_TRUE(ns::Value(3).boolValue());
  EXPECT_FALSE(ns::Value("yes").boolValue());
  EXPECT_EQ(ns::Value().doubleValue(), 0.0);

  // Text on its own is printed bare, even with a space in it. Inside a container, as in the next
  // case, text and keys with a space are quoted, and each level is indented by four more spaces.
  EXPECT_EQ(ns::Value("plain text").description(), "plain text");
  EXPECT_EQ(ns::Value(ns::Date{0}).description(), "1970-01-01 00:00:00 +0000");
  EXPECT_EQ(
      ns::Value(ns::Dictionary{{"a", ns::Value(1)},
                               {"b c", ns::Value(ns::Array{ns::Value("x y"), ns::Value(2.5)})}})
          .description(),
      "{\n    a = 1;\n    \"b c\" = (\n        \"x y\",\n        2.5\n    );\n}");
}

}  // namespace

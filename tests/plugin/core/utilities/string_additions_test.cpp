/*
 * Checks digests, GET query building, first-letter lowering and the emptiness test, for the most
 * part against tables of input and expected result. Each query is checked twice: against its
 * literal text, and by splitting it again with a small parser written here, so that a value that
 * leaks into a neighbouring pair shows up as a wrong count or a wrong pair. Emptiness is tried on
 * pointers, optionals, values and objects of runtime classes that are defined for the test with or
 * without a size method.
 */
#include "plugin/core/utilities/string_additions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/core/utilities/is_empty.h"

namespace {

using qv::core::md5HexDigest;
using qv::core::sha1HexDigest;
using qv::core::stringOfGETParameters;

TEST(Digests, KnownVectorsInLowerCaseHex) {
  struct Case {
    std::string text;
    const char* md5;
    const char* sha1;
  };
  const Case cases[] = {
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      // Bytes after the first zero byte are not read.
      {std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(md5HexDigest(c.text), c.md5);
    EXPECT_EQ(sha1HexDigest(c.text), c.sha1);
  }
}

TEST(Digests, NothingForTheEmptyString) {
  // The second string has four bytes but begins with a zero byte, so reading up to the first zero
  // leaves nothing. The length is passed because the constructor from a plain literal would itself
  // stop at that zero.
  for (const std::string& text : {std::string(), std::string("\0abc", 4)}) {
    EXPECT_EQ(md5HexDigest(text), std::nullopt);
    EXPECT_EQ(sha1HexDigest(text), std::nullopt);
  }
}

// Splits a query back into its pairs, undoing the escapes.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query) {
  auto unescape = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Two characters must follow the percent sign. In "%20" i is 0 and 2 < 3, so it becomes a
      // space; a cut-off "%2" is copied as it stands.
      if (text[i] == '%' && i + 2 < text.size()) {
        out.push_back(
            static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        // With the loop's own step this passes all three characters of the escape.
        i += 2;
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  // No parameters give a query without even the '?', and removing a prefix from an empty view is
  // undefined.
  if (query.empty()) return pairs;
  std::string_view rest(query);
  rest.remove_prefix(1);  // '?'
  while (true) {
    // Without a further '&' find gives npos and substr takes all that is left, so the last pair is
    // known below by having the size of the rest.
    const std::string_view pair = rest.substr(0, rest.find('&'));
    const std::size_t equals = pair.find('=');
    // The split comes before the unescaping, so a %26 or %3D inside a value cannot pass for a
    // separator. A pair without '=' would give its whole text as both key and value, since npos +
    // 1 wraps to 0.
    pairs.emplace_back(unescape(pair.substr(0, equals)), unescape(pair.substr(equals + 1)));
    if (pair.size() == rest.size()) break;
    rest.remove_prefix(pair.size() + 1);
  }
  return pairs;
}

TEST(QueryString, PairsInOrderWithEscapedKeysAndValues) {
  struct Case {
    ns::Dictionary parameters;
    std::string expected;
  };
  // The row with ratio and flag lists its keys out of order and expects flag first: pairs follow
  // the dictionary's order, not the order they were written in. It also shows that true is sent as
  // 1.
  const Case cases[] = {
      {{}, ""},
      {{{"a", "b"}}, "?a=b"},
      {{{"count", 30}}, "?count=30"},
      {{{"ratio", 1.5}, {"flag", true}}, "?flag=1&ratio=1.5"},
      {{{"a", "x y"}, {"b", "c"}}, "?a=x%20y&b=c"},
      {{{"path", "/dir/file?:@"}}, "?path=/dir/file?:@"},
      {{{"name", "Jos\xc3\xa9"}}, "?name=Jos%C3%A9"},
      // Values and keys that would otherwise add pairs, change separators or end the query.
      {{{"q", "a&b=c+d#e"}}, "?q=a%26b%3Dc%2Bd%23e"},
      {{{"k&admin=1", "v"}}, "?k%26admin%3D1=v"},
      {{{"q", "100%\r\n"}}, "?q=100%25%0D%0A"},
  };
  for (const Case& c : cases) {
    const std::string query = stringOfGETParameters(c.parameters);
    EXPECT_EQ(query, c.expected);
    // Whatever the values hold, the query reads back as exactly the pairs it was made from.
    const auto pairs = parseQuery(query);
    // Must stop the test on a mismatch, because the loop below advances the dictionary's iterator
    // once for each parsed pair.
    ASSERT_EQ(pairs.size(), c.parameters.size()) << query;
    auto parameter = c.parameters.begin();
    for (const auto& [key, value] : pairs) {
      EXPECT_EQ(key, parameter->first);
      // Strings are compared as they are, other values through their description, so the number 30
      // is expected as "30".
      const std::string* text = parameter->second.as<std::string>();
      EXPECT_EQ(value, text ? *text : parameter->second.description());
      ++parameter;
    }
  }
}

TEST(LowercaseFirstLetter, OnlyTheFirstCharacterChanges) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Hello", "hello"},
      {"HELLO World", "hELLO World"},
      {"\xc3\x89lan", "\xc3\xa9lan"},  // É to é: a character of two bytes
      {"1Abc", "1Abc"},
      {"\xff"
       "Abc",
       "\xff"
       "Abc"},  // not UTF-8: unchanged
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(qv::core::lowercaseFirstLetter(text), expected);
}

TEST(IsEmpty, AbsentNullZeroLengthAndNoEntriesAreEmpty) {
  using qv::core::MRPIsEmpty;
  EXPECT_TRUE(MRPIsEmpty(static_cast<const ns::Value*>(nullptr)));
  EXPECT_TRUE(MRPIsEmpty(std::optional<ns::Value>{}));
  // Zero, false and a default date hold something and so are not empty; null and values without
  // bytes or entries are.
  const std::pair<ns::Value, bool> cases[] = {
      {ns::Value{}, true},
      {ns::Value(""), true},
      {ns::Value(ns::Data{}), true},
      {ns::Value(ns::Array{}), true},
      {ns::Value(ns::Dictionary{}), true},
      {ns::Value("x"), false},
      {ns::Value(ns::Array{1}), false},
      {ns::Value(0), false},
      {ns::Value(false), false},
      {ns::Value(ns::Date{}), false},
  };
  for (const auto& [value, empty] : cases)
    EXPECT_EQ(MRPIsEmpty(value), empty) << value.description();
}

// A runtime object answering `length` or `count` (or neither) with its size.
class Sized final : public objc::Object {
 public:
  explicit Sized(objc::Class* cls) : Object(cls) {}
  long size = 0;
};

// Defines a runtime class whose instances answer the selector with their size field, or have no
// such method when the selector is null. The wide flag picks the method's return type, unsigned
// long or int, so the emptiness test has to read both correctly.
objc::Class* sizedClass(const char* name, const char* selector, bool wide) {
  return objc::defineClass(
      {.name = name,
       .factory = objc::instanceFactory<Sized>(),
       .setup = [selector, wide](objc::Class& cls) {
         if (selector == nullptr) return;
         if (wide) {
           objc::addMethod(&cls, objc::sel(selector), objc::imp([](Sized& self, objc::SEL) {
             return static_cast<unsigned long>(self.size);
           }));
         } else {
           objc::addMethod(&cls, objc::sel(selector), objc::imp([](Sized& self, objc::SEL) {
             return static_cast<int>(self.size);
           }));
         }
       }});
}

TEST(IsEmpty, RuntimeObjectsAreEmptyWhenNilOrTheirLengthOrCountIsZero) {
  using qv::core::MRPIsEmpty;
  objc::Class* byLength = sizedClass("EmptinessByLength", "length", true);
  objc::Class* byCount = sizedClass("EmptinessByCount", "count", false);
  objc::Class* plain = sizedClass("EmptinessPlain", nullptr, false);
  // The last row has size 0 too, but its class has no method to tell it, so the object counts as
  // not empty.
  const struct {
    const char* label;
    objc::Class* cls;
    long size;
    bool empty;
  } cases[] = {
      {"length 0", byLength, 0, true}, {"length 3", byLength, 3, false},
      {"count 0", byCount, 0, true},   {"count 2", byCount, 2, false},
      {"neither", plain, 0, false},
  };
  EXPECT_TRUE(MRPIsEmpty(objc::Id()));
  for (const auto& c : cases) {
    const auto object = std::dynamic_pointer_cast<Sized>(objc::make(c.cls));
    ASSERT_TRUE(object) << c.label;
    object->size = c.size;
    EXPECT_EQ(MRPIsEmpty(objc::Id(object)), c.empty) << c.label;
  }
}

}  // namespace

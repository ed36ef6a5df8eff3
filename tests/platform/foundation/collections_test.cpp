#include "platform/foundation/collections.h"

#include <gtest/gtest.h>

namespace {

using ULong = unsigned long;

TEST(Collections, ListsAnswerThroughTheRuntime) {
  const objc::Id one = ns::ValueObject::make("one");
  const objc::Id two = ns::ValueObject::make(2);
  const objc::Id list = ns::ArrayObject::make({one, two});
  EXPECT_EQ(objc::className(list.get()), "NSArray");
  EXPECT_EQ(objc::send<ULong>(list, "count"), 2u);
  EXPECT_EQ(objc::send<objc::Id(ULong)>(list, "objectAtIndex:", 1), two);
  EXPECT_EQ(objc::send<objc::Id(ULong)>(list, "objectAtIndex:", 2), nullptr);
  EXPECT_EQ(objc::send<objc::Id>(list, "firstObject"), one);
  EXPECT_EQ(objc::send<objc::Id>(list, "lastObject"), two);
  EXPECT_TRUE(objc::send<bool>(list, "containsObject:", one));
  EXPECT_FALSE(objc::send<bool>(list, "containsObject:", ns::ValueObject::make("one")))
      << "lists hold objects, compared by identity";
  const objc::Id empty = ns::ArrayObject::make({});
  EXPECT_EQ(objc::send<objc::Id>(empty, "firstObject"), nullptr);
  EXPECT_EQ(objc::send<objc::Id>(empty, "lastObject"), nullptr);
  EXPECT_EQ(ns::objectsOf(list), (std::vector<objc::Id>{one, two}));
  EXPECT_TRUE(ns::objectsOf(one).empty());
}

TEST(Collections, DictionariesFindTheirObjectsByKey) {
  const objc::Id error = ns::ValueObject::make(-1009);
  const objc::Id dictionary = ns::DictionaryObject::make({{"error", error}});
  EXPECT_EQ(objc::send<ULong>(dictionary, "count"), 1u);
  EXPECT_EQ(objc::send<objc::Id>(dictionary, "objectForKey:", "error"), error);
  EXPECT_EQ(objc::send<objc::Id>(dictionary, "objectForKey:", "email"), nullptr);
}

struct ValueRow {
  const char* label;
  ns::Value value;
  ULong count;
  ULong length;
  std::string text;
  long long integer;
  bool boolean;
};

void PrintTo(const ValueRow& row, std::ostream* os) {
  *os << row.label;
}

class ValueObjects : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ValueObjects, AnswerTheValueTheyCarry) {
  const auto& row = GetParam();
  const objc::Id object = ns::ValueObject::make(row.value);
  EXPECT_EQ(objc::send<ULong>(object, "count"), row.count);
  EXPECT_EQ(objc::send<ULong>(object, "length"), row.length);
  EXPECT_EQ(objc::send<std::string>(object, "stringValue"), row.text);
  EXPECT_EQ(objc::send<long long>(object, "integerValue"), row.integer);
  EXPECT_EQ(objc::send<bool>(object, "boolValue"), row.boolean);
  EXPECT_EQ(ns::valueOf(object), row.value);
}

INSTANTIATE_TEST_SUITE_P(
    Collections, ValueObjects,
    ::testing::Values(ValueRow{"Text", "ann@example.com", 0, 15, "ann@example.com", 0, false},
                      ValueRow{"EmptyText", "", 0, 0, "", 0, false},
                      ValueRow{"Integer", 42, 0, 0, "42", 42, true},
                      ValueRow{"Zero", 0, 0, 0, "0", 0, false},
                      ValueRow{"Data", ns::Data{1, 2, 3}, 0, 3, "{length = 3, bytes = 0x010203}", 0, false},
                      ValueRow{"List", ns::Array{1, 2}, 2, 0, "(\n    1,\n    2\n)", 0, false},
                      ValueRow{"Dictionary", ns::Dictionary{{"email", "a@b.c"}}, 1, 0,
                               "{\n    email = \"a@b.c\";\n}", 0, false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(Collections, EntriesOfValueListsAndDictionariesComeBoxed) {
  const objc::Id rows =
      ns::ValueObject::make(ns::Array{ns::Dictionary{{"Id", 7}, {"Email", "ann@example.com"}}});
  const auto first = objc::send<objc::Id(ULong)>(rows, "objectAtIndex:", 0);
  EXPECT_EQ(objc::send<ULong>(first, "count"), 2u);
  const auto email = objc::send<objc::Id>(first, "objectForKey:", "Email");
  EXPECT_EQ(objc::send<std::string>(email, "stringValue"), "ann@example.com");
  EXPECT_EQ(objc::send<objc::Id>(first, "objectForKey:", "Phone1"), nullptr);
  EXPECT_EQ(objc::send<objc::Id(ULong)>(rows, "objectAtIndex:", 1), nullptr);
  EXPECT_EQ(objc::send<objc::Id>(rows, "objectForKey:", "Id"), nullptr) << "a list has no keys";
}

}  // namespace

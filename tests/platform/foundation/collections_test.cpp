/*
 * Checks how values and lists are wrapped as objects, what the wrappers answer to messages, and
 * how they are unwrapped again. A wrapped value and a list of objects are different kinds, and
 * each unwrapping function gives an empty result for the other kind.
 */
#include "platform/foundation/collections.h"

#include <gtest/gtest.h>

namespace {

using ULong = unsigned long;

TEST(Collections, ListsHoldTheirObjectsInOrder) {
  const objc::Id one = ns::ValueObject::make("one");
  const objc::Id two = ns::ValueObject::make(2);
  const objc::Id list = ns::ArrayObject::make({one, two});
  EXPECT_EQ(objc::className(list.get()), "NSArray");
  EXPECT_EQ(objc::send<ULong>(list, "count"), 2u);
  EXPECT_EQ(ns::objectsOf(list), (std::vector<objc::Id>{one, two}));
  EXPECT_TRUE(ns::objectsOf(one).empty()) << "a value is no list";
  EXPECT_TRUE(ns::objectsOf(nullptr).empty());
}

struct ValueRow {
  const char* label;
  ns::Value value;
  ULong count;
  ULong length;
};

// The test library finds this by name and prints the label in failures instead of the bytes of the
// row.
void PrintTo(const ValueRow& row, std::ostream* os) {
  *os << row.label;
}

class ValueObjects : public ::testing::TestWithParam<ValueRow> {};

// count and length are what emptiness tests send.
TEST_P(ValueObjects, AnswerCountLengthAndTheirValue) {
  const auto& row = GetParam();
  const objc::Id object = ns::ValueObject::make(row.value);
  EXPECT_EQ(objc::send<ULong>(object, "count"), row.count);
  EXPECT_EQ(objc::send<ULong>(object, "length"), row.length);
  EXPECT_EQ(ns::valueOf(object), row.value);
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Collections, ValueObjects,
    ::testing::Values(ValueRow{"Text", "ann@example.com", 0, 15}, ValueRow{"EmptyText", "", 0, 0},
                      ValueRow{"Integer", 42, 0, 0}, ValueRow{"Data", ns::Data{1, 2, 3}, 0, 3},
                      ValueRow{"List", ns::Array{1, 2}, 2, 0},
                      ValueRow{"Dictionary", ns::Dictionary{{"email", "a@b.c"}}, 1, 0}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(Collections, OtherObjectsCarryNoValue) {
  EXPECT_TRUE(ns::valueOf(nullptr).isNull());
  // Even an empty list of objects has no value, unlike a ValueObject made from an ns::Array, which
  // gives its array back.
  EXPECT_TRUE(ns::valueOf(ns::ArrayObject::make({})).isNull());
}

}  // namespace

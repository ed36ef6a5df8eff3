/*
 * Checks the e-mail address transformer by two routes: a direct call of its static C++ function on
 * plain text, and messages sent to the class and an instance found by name in the Objective-C
 * runtime. The second route passes and returns boxed objects, so it also covers input that is no
 * text at all.
 */
#include "plugin/core/utilities/email_valid_transformer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/objc/runtime.h"
#include "plugin/core/boxed_value.h"

namespace {

using qv::core::MRPEmailValidTransformer;

// The whole text has to be one address: two addresses joined by a space or a newline are refused.
// The last two rows hold bytes outside ASCII, a two-byte UTF-8 letter and a lone 0xff that is not
// valid UTF-8.
TEST(EmailValidTransformer, TellsAddressesFromOtherTexts) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"first.last+mail@example.co", true},
      {"a_b%c-d@mail.example.info", true},
      {"USER@EXAMPLE.COM", true},
      {"", false},
      {"someone@example.c", false},      // top-level part of one letter
      {"someone@example.abcde", false},  // more than four letters
      {"some one@example.com", false},
      {"a@example.com b@example.com", false},
      {"a@example.com\nb@example.com", false},
      {"someone@example", false},
      {"someone.example.com", false},
      {"someone@@example.com", false},
      {"someone@exa_mple.com", false},
      {"s\xc3\xb8ren@example.com", false},
      {"\xff@example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MRPEmailValidTransformer::transformedValue(c.text), c.valid) << c.text;
  }
}

TEST(EmailValidTransformer, IsARuntimeClassAnsweringBoxedBooleans) {
  objc::Class* cls = objc::getClass("MRPEmailValidTransformer");
  ASSERT_NE(cls, nullptr);
  EXPECT_FALSE(objc::send<bool>(cls, "allowsReverseTransformation"));
  objc::Class* valueClass = objc::send<objc::Class*>(cls, "transformedValueClass");
  ASSERT_NE(valueClass, nullptr);
  EXPECT_EQ(valueClass, qv::core::BoxedValue::boxClass());
  // The two questions above go to the class itself, while transformedValue: needs an instance.
  const objc::Id transformer = objc::make(cls);
  const struct {
    const char* label;
    objc::Id value;
    bool valid;
  } cases[] = {
      {"an address", qv::core::BoxedValue::text("first.last+mail@example.co"), true},
      {"not an address", qv::core::BoxedValue::text("not an address"), false},
      {"nil", objc::Id(), false},
      {"a number", qv::core::BoxedValue::number(1), false},
  };
  for (const auto& c : cases) {
    const objc::Id answer = objc::send<objc::Id>(transformer, "transformedValue:", c.value);
    // Nil and a number must still be answered with a boxed false, not with nil. The assertion also
    // guards the dereference that follows.
    ASSERT_TRUE(answer) << c.label;
    EXPECT_EQ(answer->cls(), valueClass) << c.label;
    const auto boxed = std::dynamic_pointer_cast<qv::core::BoxedValue>(answer);
    ASSERT_TRUE(boxed) << c.label;
    EXPECT_EQ(boxed->numberAs<bool>(), c.valid) << c.label;
  }
}

}  // namespace

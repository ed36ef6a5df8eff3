#include "plugin/core/utilities/email_valid_transformer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/objc/runtime.h"

namespace {

using qv::core::MRPEmailValidTransformer;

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

TEST(EmailValidTransformer, IsARuntimeClassFoundByName) {
  objc::Class* cls = objc::getClass("MRPEmailValidTransformer");
  ASSERT_NE(cls, nullptr);
  EXPECT_FALSE(objc::send<bool>(cls, "allowsReverseTransformation"));
  objc::Id transformer = objc::make(cls);
  EXPECT_TRUE(objc::send<bool>(transformer, "transformedValue:", "first.last+mail@example.co"));
  EXPECT_FALSE(objc::send<bool>(transformer, "transformedValue:", "not an address"));
}

}  // namespace

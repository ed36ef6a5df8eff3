// Addresses and their escapes.

#include "platform/foundation/url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, PartsOfAnyScheme) {
  const auto url = ns::URL::parse("X-Quorvella://oauth.Maker.test/cb?code=abc%2B1&state=1");
  ASSERT_TRUE(url);
  // The scheme is lowered while the host keeps its case. The query stays escaped, so `%2B` is not
  // yet a plus.
  EXPECT_EQ(url->scheme, "x-quorvella");
  EXPECT_EQ(url->host, "oauth.Maker.test");
  EXPECT_EQ(url->path, "/cb");
  EXPECT_EQ(url->query, "code=abc%2B1&state=1");
  EXPECT_FALSE(ns::URL::parse("no scheme here"));
  EXPECT_EQ(ns::URL::parse("https://127.0.0.1:8443")->port, "8443");
}

TEST(Url, RelativeReferencesResolve) {
  const std::string base = "https://crm.test/app/oauth/authorize?x=1";
  EXPECT_EQ(ns::resolveURL(base, "/login"), "https://crm.test/login");
  // A relative name replaces the last path segment, `authorize`, and the base's query is dropped.
  EXPECT_EQ(ns::resolveURL(base, "next?y=2"), "https://crm.test/app/oauth/next?y=2");
  EXPECT_EQ(ns::resolveURL(base, "x-quorvella://h/cb?code=1"), "x-quorvella://h/cb?code=1");
}

TEST(Url, Escapes) {
  struct Case {
    const char* text;
    const char* percent;
    const char* form;
  };
  // The encoders differ in three places: a space becomes `%20` or `+`, and `~` and `*` swap which
  // one is escaped. Decoding reverses the percent form only. The last row is a two-byte UTF-8
  // character, escaped byte by byte.
  const Case cases[] = {
      {"a b/c%", "a%20b%2Fc%25", "a+b%2Fc%25"},
      {"x-quorvella://h/cb", "x-quorvella%3A%2F%2Fh%2Fcb", "x-quorvella%3A%2F%2Fh%2Fcb"},
      {"A~z_0.9*", "A~z_0.9%2A", "A%7Ez_0.9*"},
      {"\xC3\xA9+&=", "%C3%A9%2B%26%3D", "%C3%A9%2B%26%3D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ns::percentEncode(c.text), c.percent) << c.text;
    EXPECT_EQ(ns::formEncode(c.text), c.form) << c.text;
    EXPECT_EQ(ns::percentDecode(c.percent), c.text) << c.text;
  }
  EXPECT_EQ(ns::percentDecode("a+b%2"), "a+b%2");  // "+" stays, a cut-off escape stays
  // A malformed escape is kept as text and decoding carries on behind it, so `%41` still becomes
  // A.
  EXPECT_EQ(ns::percentDecode("%zz%41"), "%zzA");
}

}  // namespace

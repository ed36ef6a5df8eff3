// The two readers of outside input in the OAuth2 client, alone: the redirect address and the
// token endpoint's answer.

#include "plugin/crm/oauth2_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

namespace {

using qv::crm::parseRedirect;
using qv::crm::parseTokenAnswer;
using qv::crm::TokenAnswer;

constexpr const char* kRedirect = "x-quorvella://oauth.quorvella.test/cb";

struct RedirectCase {
  const char* label;
  const char* url;
  // No value means the address is not the redirect address at all; an empty dictionary means it
  // is, but carries no parameters.
  std::optional<ns::Dictionary> parameters;
};
void PrintTo(const RedirectCase& c, std::ostream* out) {
  *out << c.label;
}

class Redirects : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(Redirects, AreReadOnlyAtTheRedirectAddress) {
  EXPECT_EQ(parseRedirect(GetParam().url, kRedirect), GetParam().parameters);
}

// An item is split at its first equals sign, so "e=x=y" gives "x=y" for "e". Only values are
// unescaped: "abc%2B1" becomes "abc+1", while the key "code%2B" stays as written. Scheme, host and
// path must all match, the path in its exact case and length, before the query is read.
INSTANTIATE_TEST_SUITE_P(
    Addresses, Redirects,
    ::testing::Values(
        RedirectCase{"CodeAndState", "x-quorvella://oauth.quorvella.test/cb?code=c&state=s",
                     ns::Dictionary{{"code", "c"}, {"state", "s"}}},
        RedirectCase{"ValuesUnescapedKeysNot",
                     "x-quorvella://oauth.quorvella.test/cb?code=abc%2B1&code%2B=k",
                     ns::Dictionary{{"code", "abc+1"}, {"code%2B", "k"}}},
        RedirectCase{"LaterKeyWinsAndItemsWithoutEqualsAreSkipped",
                     "x-quorvella://oauth.quorvella.test/cb?code=a&&flag&code=b&e=x=y",
                     ns::Dictionary{{"code", "b"}, {"e", "x=y"}}},
        RedirectCase{"NoQuery", "x-quorvella://oauth.quorvella.test/cb", ns::Dictionary{}},
        RedirectCase{"PathInOtherCase", "x-quorvella://oauth.quorvella.test/CB?code=c",
                     std::nullopt},
        RedirectCase{"OtherHost", "x-quorvella://other.test/cb?code=c", std::nullopt},
        RedirectCase{"OtherScheme", "https://oauth.quorvella.test/cb?code=c", std::nullopt},
        RedirectCase{"LongerPath", "x-quorvella://oauth.quorvella.test/cb/x?code=c", std::nullopt},
        RedirectCase{"NotAnAddress", "cb?code=c", std::nullopt},
        RedirectCase{"Empty", "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

// Covers a full answer, a bare one and the failures. The result is a variant, so the kind is
// asserted before each std::get, which would throw on the other kind.
TEST(TokenAnswers, GiveTheTokensOrTheErrorTheyMean) {
  const auto full = parseTokenAnswer(
      200, R"({"access_token":"A","refresh_token":"R","expires_in":60,"scope":"full|x"})");
  ASSERT_TRUE(std::holds_alternative<TokenAnswer>(full));
  const auto& tokens = std::get<TokenAnswer>(full);
  EXPECT_EQ(tokens.accessToken, "A");
  EXPECT_EQ(tokens.refreshToken, "R");
  EXPECT_EQ(tokens.expiresIn, 60);
  EXPECT_EQ(tokens.scope, "full|x");

  // What is not there, or not text, is left out.
  const auto bare = parseTokenAnswer(201, R"({"access_token":"A","refresh_token":7})");
  // Status 201 is accepted like 200. A missing scope comes back as an empty text, unlike the
  // refresh token and the lifetime, which come back without a value.
  ASSERT_TRUE(std::holds_alternative<TokenAnswer>(bare));
  EXPECT_EQ(std::get<TokenAnswer>(bare).refreshToken, std::nullopt);
  EXPECT_EQ(std::get<TokenAnswer>(bare).expiresIn, std::nullopt);
  EXPECT_EQ(std::get<TokenAnswer>(bare).scope, "");

  struct Case {
    const char* label;
    long status;
    std::string body;
    const char* domain;
    std::int64_t code;
  };
  // An "error" entry wins even when a token comes with it and the status is 200, and a status of
  // 500 spoils an answer that has a token. The last two bodies are well-formed JSON refused for
  // their size: 100 nested arrays, and a string of 2,097,152 letters. They are reported with the
  // same domain and code as text that is not JSON.
  const Case failures[] = {
      {"error named", 400, R"({"error":"invalid_grant"})", "SimpleOAuth2ErrorDomain", 102},
      {"error with a token", 200, R"({"error":"x","access_token":"A"})", "SimpleOAuth2ErrorDomain",
       102},
      {"HTTP error", 500, R"({"access_token":"A"})", "SimpleOAuth2ErrorDomain", 104},
      {"empty token", 200, R"({"access_token":""})", "SimpleOAuth2ErrorDomain", 104},
      {"token not text", 200, R"({"access_token":5})", "SimpleOAuth2ErrorDomain", 104},
      {"not an object", 200, "[1]", "SimpleOAuth2ErrorDomain", 104},
      {"not JSON", 200, "<html>", "NSCocoaErrorDomain", 3840},
      {"empty", 200, "", "NSCocoaErrorDomain", 3840},
      {"too deep", 200, std::string(100, '[') + std::string(100, ']'), "NSCocoaErrorDomain", 3840},
      {"too large", 200, "\"" + std::string(2u << 20, 'a') + "\"", "NSCocoaErrorDomain", 3840},
  };
  for (const auto& c : failures) {
    // Adds the label to any failure below, since the rows share the same lines.
    SCOPED_TRACE(c.label);
    const auto answer = parseTokenAnswer(c.status, c.body);
    ASSERT_TRUE(std::holds_alternative<ns::ErrorValue>(answer));
    EXPECT_EQ(std::get<ns::ErrorValue>(answer).domain, c.domain);
    EXPECT_EQ(std::get<ns::ErrorValue>(answer).code, c.code);
  }
}

struct LifetimeCase {
  const char* label;
  const char* expiresIn;  // the JSON of "expires_in"; none: left out
  std::optional<std::int64_t> seconds;
};

void PrintTo(const LifetimeCase& c, std::ostream* os) {
  *os << c.label;
}

struct ClampCase {
  const char* label;
  const char* expiresIn;  // as the answer writes it
  // Not optional, unlike the seconds of LifetimeCase: a row here always expects a lifetime, if
  // need be a clamped one.
  std::int64_t expected;
};

void PrintTo(const ClampCase& c, std::ostream* os) {
  *os << c.label;
}

class Lifetimes : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(Lifetimes, AreReadFromNumbersAndFromNumericText) {
  const LifetimeCase& c = GetParam();
  // The row's text is pasted into the JSON unchanged, so a row for numeric text has to bring its
  // own quotes.
  const std::string body =
      c.expiresIn == nullptr
          ? std::string(R"({"access_token":"A"})")
          : std::string(R"({"access_token":"A","expires_in":)") + c.expiresIn + "}";
  const auto answer = parseTokenAnswer(200, body);
  ASSERT_TRUE(std::holds_alternative<TokenAnswer>(answer)) << body;
  EXPECT_EQ(std::get<TokenAnswer>(answer).expiresIn, c.seconds) << body;
}

// Text counts only if all of it is a finite number, so a unit, a leading blank or "inf" leaves the
// lifetime without a value. That differs from "0", which is a lifetime of zero. Fractions are
// dropped in both forms: 3600.7 gives 3600 and "7200.5" gives 7200.
INSTANTIATE_TEST_SUITE_P(
    ExpiresIn, Lifetimes,
    ::testing::Values(LifetimeCase{"Number", "3600", 3600},
                      LifetimeCase{"FractionalNumber", "3600.7", 3600},
                      LifetimeCase{"NumericText", R"("3600")", 3600},
                      LifetimeCase{"FractionalText", R"("7200.5")", 7200},
                      LifetimeCase{"ZeroText", R"("0")", 0},
                      LifetimeCase{"WordsAreNoLifetime", R"("soon")", std::nullopt},
                      LifetimeCase{"NumberWithUnitIsNoLifetime", R"("3600s")", std::nullopt},
                      LifetimeCase{"NumberAfterBlankIsNoLifetime", R"(" 3600")", std::nullopt},
                      LifetimeCase{"EmptyTextIsNoLifetime", R"("")", std::nullopt},
                      LifetimeCase{"InfinityTextIsNoLifetime", R"("inf")", std::nullopt},
                      LifetimeCase{"Missing", nullptr, std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

class TokenLifetimes : public ::testing::TestWithParam<ClampCase> {};

// Values are limited to the range from 0 to a year. The limit matters before the conversion to an
// integer, because converting a double such as 1e300 to a 64-bit integer is undefined behaviour in
// C++.
TEST_P(TokenLifetimes, AreCutToAYearAndNeverBelowZero) {
  const auto answer = parseTokenAnswer(
      200, std::string(R"({"access_token":"A","expires_in":)") + GetParam().expiresIn + "}");
  ASSERT_TRUE(std::holds_alternative<TokenAnswer>(answer));
  EXPECT_EQ(std::get<TokenAnswer>(answer).expiresIn, GetParam().expected);
}

constexpr std::int64_t kYear = 365 * 24 * 3600;
// Stops the build if the client's limit and the year used in these rows drift apart.
static_assert(qv::crm::kLongestTokenLifetime == kYear);

// The rows sit on both sides of the limits: 31536000 is kept, 31536001 is cut to 31536000, and -60
// becomes 0. A null lifetime gives 0, whereas one left out altogether gives no value, as the
// "Missing" row above shows.
INSTANTIATE_TEST_SUITE_P(
    Answers, TokenLifetimes,
    ::testing::Values(ClampCase{"AnHour", "3600", 3600}, ClampCase{"Zero", "0", 0},
                      ClampCase{"AYear", "31536000", kYear},
                      ClampCase{"AYearAndASecond", "31536001", kYear},
                      ClampCase{"TenThousandYears", "315360000000", kYear},
                      ClampCase{"Fraction", "3599.9", 3599},
                      ClampCase{"Exponent1e300", "1e300", kYear},
                      ClampCase{"LargestInteger", "9223372036854775807", kYear},
                      ClampCase{"BelowZero", "-60", 0}, ClampCase{"Minus1e300", "-1e300", 0},
                      ClampCase{"NumericText", R"("3600")", 3600}, ClampCase{"Null", "null", 0}),
    [](const auto& row) { return std::string(row.param.label); });

// Token answers that once broke the client, in the fuzzer's form: a status byte ('0' is HTTP 200)
// and the body.
std::string fixture(const char* name) {
  // Opened as binary so that the bytes arrive unchanged. A file that cannot be opened gives an
  // empty string, which the size check in the test below turns into a failure.
  std::ifstream in(std::filesystem::path(QV_OAUTH2_FIXTURES) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TokenAnswerFixtures, AbsurdLifetimesAreCutToAYear) {
  struct Case {
    const char* file;
    const char* accessToken;
  };
  const Case cases[] = {{"token-expires-in-1e300", "at-2"}, {"token-expires-in-10000-years", "at"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string input = fixture(c.file);
    ASSERT_GT(input.size(), 1u);
    ASSERT_EQ(input[0], '0');
    // Drops the status byte, already checked to be '0', and passes 200 in its place. The view
    // points into input, which outlives the call.
    const auto answer = parseTokenAnswer(200, std::string_view(input).substr(1));
    ASSERT_TRUE(std::holds_alternative<TokenAnswer>(answer));
    EXPECT_EQ(std::get<TokenAnswer>(answer).accessToken, c.accessToken);
    EXPECT_EQ(std::get<TokenAnswer>(answer).expiresIn, kYear);
  }
}

}  // namespace

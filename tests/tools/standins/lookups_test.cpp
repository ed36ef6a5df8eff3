// The stand-in look-up services as the CRM client's look-ups meet them: the postal-code and
// time-zone answers of the fixture, avatars over TLS only, the failure switches and the record.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/foundation/json.h"
#include "tests/support/standin_lookups.h"

namespace {

// The code is kept beside the status because a dropped connection has no status to look at.
struct Answer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

class StandinLookupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lookups = std::make_unique<qvtest::StandinLookups>(); }
  static void TearDownTestSuite() { lookups.reset(); }
  void SetUp() override { lookups->control(R"({"clearRequests": true})"); }

  // The flag picks the scheme and the host together, so a request always goes to the port that
  // speaks its scheme. A failed transfer is returned in the code and not reported here.
  static Answer get(bool secure, const std::string& pathAndQuery) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    Answer answer;
    const std::string url =
        (secure ? "https://" + lookups->secureHost() : "http://" + lookups->plainHost()) +
        pathAndQuery;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // Set for both schemes, though a request in clear makes no use of it.
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, lookups->caFile().c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          return size * count;
        });
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
    answer.code = curl_easy_perform(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
  }

  static inline std::unique_ptr<qvtest::StandinLookups> lookups;
};

// What the body must be: a JSON value, a PNG image, no JSON, or longer than 1 MiB.
enum class Body { kJson, kPng, kNotJson, kOverOneMebibyte, kNone };

// One request with the switches set before it and the answer expected. The last field has a
// default so that rows without a JSON body can leave it out.
struct Row {
  const char* label;
  const char* switches;
  bool secure;
  const char* pathAndQuery;
  long status;
  Body body;
  const char* json = "";  // the expected value for kJson
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.label;
}

class Answers : public StandinLookupsTest, public ::testing::WithParamInterface<Row> {};

TEST_P(Answers, FollowTheFixtureAndTheSwitches) {
  const Row& row = GetParam();
  // Each row states its switches in full, with "{}" for none, so the order of the rows does not
  // matter.
  lookups->control(row.switches);
  const Answer answer = get(row.secure, row.pathAndQuery);
  // Without an answer there is no status or body to compare, so the row's status goes unused and
  // the test ends here.
  if (row.body == Body::kNone) {
    EXPECT_NE(answer.code, CURLE_OK) << "answered " << answer.status;
    return;
  }
  ASSERT_EQ(answer.code, CURLE_OK) << curl_easy_strerror(answer.code);
  EXPECT_EQ(answer.status, row.status);
  const auto parsed = ns::readJson(answer.body);
  switch (row.body) {
    case Body::kJson: {
      ASSERT_TRUE(parsed) << answer.body;
      // The expected text is parsed too, so that values are compared. Spaces and line breaks in
      // the table's JSON make no difference.
      const auto expected = ns::readJson(row.json);
      ASSERT_TRUE(expected);
      EXPECT_EQ(*parsed, *expected) << answer.body;
      break;
    }
    case Body::kPng:
      // These are the eight bytes that open each PNG file. The length is given so that exactly
      // eight are compared.
      EXPECT_EQ(answer.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
      break;
    case Body::kNotJson:
      EXPECT_FALSE(parsed);
      // An error page must be neither of the two things a look-up could take for a result.
      EXPECT_NE(answer.body.substr(0, 4), "\x89PNG");
      break;
    case Body::kOverOneMebibyte:
      // The shift gives 1048576 bytes, and the body must be longer than that by at least one byte.
      EXPECT_GT(answer.body.size(), std::size_t{1} << 20);
      break;
    // Handled before the switch. The case stands here so that all values of the enum are covered.
    case Body::kNone:
      break;
  }
}

// The path alone, without a query, since one test adds its own and then compares the recorded path
// with this.
constexpr const char* kAnnDigest = "/avatar/dc0fec68c70c7e5487d0189a9c3a6af8";  // ann.b@example.org

// The first two rows ask for the same postal code: alone it gives two places, and the place name
// narrows them to one whatever its case. A latitude of 52.5320000 finds 52.532, so places are
// compared as numbers. An unknown place is answered with status 200 and an error object, not with
// an HTTP error.
INSTANTIATE_TEST_SUITE_P(
    Lookups, Answers,
    ::testing::Values(
        Row{"PostalCodeWithPlaceNameInAnyCase", "{}", false,
            "/postalCodeLookupJSON?postalcode=99999&placename=SHELBYVILLE", 200, Body::kJson,
            R"({"postalcodes": [{"postalcode": "99999", "placeName": "Shelbyville",
                "countryCode": "US", "lat": 39.4, "lng": -88.8}]})"},
        Row{"PostalCodeWithTwoPlaces", "{}", false, "/postalCodeLookupJSON?postalcode=99999", 200,
            Body::kJson,
            R"({"postalcodes": [{"postalcode": "99999", "placeName": "Springfield",
                "countryCode": "US", "lat": 39.8, "lng": -89.6},
               {"postalcode": "99999", "placeName": "Shelbyville", "countryCode": "US",
                "lat": 39.4, "lng": -88.8}]})"},
        Row{"UnknownPostalCode", "{}", false, "/postalCodeLookupJSON?postalcode=12", 200,
            Body::kJson, R"({"postalcodes": []})"},
        Row{"TimeZoneOfAPlaceWrittenLonger", "{}", false, "/timezoneJSON?lat=52.5320000&lng=13.384",
            200, Body::kJson, R"({"lat": 52.532, "lng": 13.384, "timezoneId": "Europe/Berlin"})"},
        Row{"TimeZoneOfAnUnknownPlace", "{}", false, "/timezoneJSON?lat=0&lng=0", 200, Body::kJson,
            R"({"status": {"message": "no time zone for this place", "value": 15}})"},
        Row{"KnownAvatar", "{}", true, "/avatar/dc0fec68c70c7e5487d0189a9c3a6af8?s=52", 200,
            Body::kPng},
        Row{"UnknownAvatar", "{}", true, "/avatar/00000000000000000000000000000000", 404,
            Body::kNotJson},
        Row{"AvatarsAreNotServedInClear", "{}", false, kAnnDigest, 404, Body::kNotJson},
        Row{"LookUpsAreNotServedOverTls", "{}", true, "/postalCodeLookupJSON?postalcode=10115", 404,
            Body::kNotJson},
        Row{"StatusSwitch", R"({"status": 500})", true, kAnnDigest, 500, Body::kNotJson},
        Row{"MalformedSwitch", R"({"malformed": true})", false,
            "/postalCodeLookupJSON?postalcode=10115", 200, Body::kNotJson},
        Row{"OversizeJson", R"({"oversize": true})", false, "/timezoneJSON?lat=0&lng=0", 200,
            Body::kOverOneMebibyte},
        Row{"OversizeImage", R"({"oversize": true})", true, kAnnDigest, 200,
            Body::kOverOneMebibyte},
        Row{"DropSwitch", R"({"drop": true})", false, "/timezoneJSON?lat=0&lng=0", 0, Body::kNone}),
    [](const auto& named) { return std::string(named.param.label); });

TEST_F(StandinLookupsTest, RecordsEachLookUpWithItsSchemeAndQuery) {
  ASSERT_EQ(get(false, "/postalCodeLookupJSON?postalcode=10%20115&placename=a%26b").code, CURLE_OK);
  ASSERT_EQ(get(true, std::string(kAnnDigest) + "?r=g&d=404").code, CURLE_OK);
  const ns::Array record = lookups->requests();
  // The count depends on SetUp having cleared the record, and on nothing else being requested in
  // this test.
  ASSERT_EQ(record.size(), 2u);
  const auto& first = *record[0].as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(first, "scheme"), ns::Value("http"));
  // The record holds decoded values: %20 has become a space, and %26 an "&" inside the value that
  // does not split the query.
  EXPECT_EQ(*ns::find(first, "query"),
            ns::Value(ns::Dictionary{{"postalcode", "10 115"}, {"placename", "a&b"}}));
  const auto& second = *record[1].as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(second, "scheme"), ns::Value("https"));
  EXPECT_EQ(*ns::find(second, "path"), ns::Value(kAnnDigest));
  EXPECT_EQ(*ns::find(second, "query"), ns::Value(ns::Dictionary{{"r", "g"}, {"d", "404"}}));
}

}  // namespace

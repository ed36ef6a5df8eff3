// The stand-in feed service: its routes to fixture files, its switches and its request record.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/foundation/json.h"
#include "tests/support/standin_crm.h"

namespace {

// The curl code tells a request without an answer from one answered with an error status. The
// other fields have a meaning only when it is CURLE_OK.
struct Answer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string contentType;
  std::string body;
};

class StandinFeeds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    feeds = std::make_unique<qvtest::StandinCrm>(std::vector<std::string>{}, "feeds.py");
  }
  static void TearDownTestSuite() { feeds.reset(); }
  void SetUp() override { feeds->control(R"({"clearRequests": true})"); }

  // Does not check the transfer itself, because some tests want it to fail. Callers that need an
  // answer look at the code first.
  static Answer get(const std::string& path, long timeoutMs = 10'000) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    Answer answer;
    const std::string url = feeds->baseUrl() + path;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, feeds->caFile().c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          return size * count;
        });
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
    answer.code = curl_easy_perform(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    char* type = nullptr;
    // Yields null when the answer had no such header. The text is owned by the handle and has to
    // be copied before that goes.
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &type);
    if (type) answer.contentType = type;
    return answer;
  }

  static inline std::unique_ptr<qvtest::StandinCrm> feeds;
};

struct RouteCase {
  const char* label;
  const char* path;
  long status;
  const char* contentType;
  const char* bodyHolds;  // empty: the body is empty
};

// GoogleTest finds this by argument type and prints the label in its messages, where it would
// otherwise dump the struct's bytes.
void PrintTo(const RouteCase& row, std::ostream* out) {
  *out << row.label;
}

class StandinFeedRoutes : public StandinFeeds, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(StandinFeedRoutes, ServeTheirFixtureFile) {
  const auto& row = GetParam();
  const auto answer = get(row.path);
  // Ends the test here when nothing came back, as the checks below would then compare empty
  // fields.
  ASSERT_EQ(answer.code, CURLE_OK) << curl_easy_strerror(answer.code);
  EXPECT_EQ(answer.status, row.status);
  EXPECT_EQ(answer.contentType, row.contentType);
  EXPECT_NE(answer.body.find(row.bodyHolds), std::string::npos) << answer.body;
}

// The rows cover an exact route, a page in a folder, a route that answers for any path below it,
// and two paths that give 404. The third has escaped characters in its path, as a person's name
// and address would bring.
INSTANTIATE_TEST_SUITE_P(
    Paths, StandinFeedRoutes,
    ::testing::Values(
        RouteCase{"the feed", "/messages/qvl", 200, "application/json", "\"welcome-back\""},
        RouteCase{"a page", "/announcements/spring.html", 200, "text/html; charset=utf-8",
                  "The spring release is here"},
        RouteCase{"below a folder route", "/join-list/quorvella/Zo%C3%AB/B/a%2Bb%40x.org", 200,
                  "text/html; charset=utf-8", "You are on the list"},
        RouteCase{"no route", "/messages/other", 404, "text/html; charset=utf-8", "404"},
        RouteCase{"the folder itself is no file", "/announcements/", 404,
                  "text/html; charset=utf-8", "404"}),
    [](const auto& testCase) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "the feed"
      // becomes "the_feed". Two labels must not become the same name.
      std::string name = testCase.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(StandinFeeds, TheFeedFixtureIsTheJsonItsFileHolds) {
  const auto answer = get("/messages/qvl");
  const auto parsed = ns::readJson(answer.body);
  ASSERT_TRUE(parsed) << answer.body;
  const auto* messages = ns::find(*parsed->as<ns::Dictionary>(), "messages");
  ASSERT_NE(messages, nullptr);
  ASSERT_EQ(messages->as<ns::Array>()->size(), 4u);
}

TEST_F(StandinFeeds, RoutesSwitchedToOtherFixturesOrStatusOrPadding) {
  // An empty fixture file is still a good answer, with status 200 and no body.
  feeds->control(R"({"routes": {"/messages/qvl": "messages-empty.json"}})");
  auto answer = get("/messages/qvl");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");

  // The padding is put behind the file's own text: five spaces follow its closing line break.
  feeds->control(R"({"routes": {"/messages/qvl": "messages-logo.json"}, "pad": 5})");
  answer = get("/messages/qvl");
  EXPECT_EQ(answer.body, "{\"suppress-infusionsoft-logo\": false}\n     ");

  // This object names no routes, so the earlier ones are gone and the status alone decides the
  // answer.
  feeds->control(R"({"status": 503})");
  answer = get("/messages/qvl");
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.body.find("welcome-back"), std::string::npos) << "an error page, no feed";

  // A route to a file outside the fixture folder answers nothing from it.
  feeds->control(R"({"routes": {"/messages/qvl": "../feeds.py"}})");
  // The status is 404 and no longer 503, because the new control object has replaced the old one.
  answer = get("/messages/qvl");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body.find("import"), std::string::npos);

  feeds->control("{}");
  EXPECT_EQ(get("/messages/qvl").status, 200);
}

TEST_F(StandinFeeds, DropAndSlowGiveNoAnswer) {
  feeds->control(R"({"drop": true})");
  EXPECT_NE(get("/messages/qvl").code, CURLE_OK);
  feeds->control(R"({"slow": 2})");
  // The limit of 300 ms runs out before the slowed answer comes. It must stay shorter than the
  // delay, or the request would succeed.
  EXPECT_EQ(get("/messages/qvl", 300).code, CURLE_OPERATION_TIMEDOUT);
  feeds->control("{}");
}

// The update feed: one archive per case, named by the feed with its length; the cases bend what
// the feed names or what the archive's address serves.
struct UpdateFeedAnswer {
  std::string url;
  // The length as the feed states it. The cases compare it with the bytes really served, and the
  // two differ on purpose in some.
  std::int64_t length = 0;
  std::string version;
  std::string signature;
  std::size_t served = 0;  // bytes the archive's address answered (https only)
};

TEST_F(StandinFeeds, TheUpdateFeedNamesASignedArchiveAndEachCaseBendsIt) {
  const auto update = ns::readJson(feeds->get("/_update"));
  ASSERT_TRUE(update && update->as<ns::Dictionary>());
  const auto& facts = *update->as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(facts, "feed"), ns::Value(feeds->baseUrl() + "/update/feed.json"));
  // Base64 writes each 3 bytes, or part of them, as 4 characters: 32 bytes make 11 groups and so
  // 44 characters.
  EXPECT_EQ(ns::find(facts, "publicKey")->as<std::string>()->size(), 44u);  // 32 bytes

  const auto& base = feeds->baseUrl();
  // Reads the feed afresh and then fetches the archive it names, so it has to be called after each
  // change of the switch. An unreadable feed gives the default values.
  const auto feedNow = [&] {
    UpdateFeedAnswer feed;
    const auto parsed = ns::readJson(get("/update/feed.json").body);
    const auto* d = parsed ? parsed->as<ns::Dictionary>() : nullptr;
    if (!d) return feed;
    feed.url = *ns::find(*d, "url")->as<std::string>();
    feed.length = ns::find(*d, "length")->integerValue();
    feed.version = *ns::find(*d, "version")->as<std::string>();
    feed.signature = *ns::find(*d, "signature")->as<std::string>();
    // The base address is cut off because get adds it again. An archive named under another
    // address is not fetched and leaves the served size at 0.
    if (feed.url.rfind(base, 0) == 0) feed.served = get(feed.url.substr(base.size())).body.size();
    return feed;
  };
  const auto good = feedNow();
  EXPECT_EQ(good.version, "2.0");
  EXPECT_EQ(good.url.rfind(base + "/update/", 0), 0u) << good.url;
  EXPECT_GT(good.length, 0);
  EXPECT_EQ(good.served, static_cast<std::size_t>(good.length));
  // By the same count 64 bytes make 22 groups and so 88 characters.
  EXPECT_EQ(good.signature.size(), 88u);  // 64 bytes

  feeds->control(R"({"update": "truncated"})");
  const auto truncated = feedNow();
  EXPECT_LT(truncated.served, static_cast<std::size_t>(truncated.length));

  feeds->control(R"({"update": "overLength"})");
  const auto over = feedNow();
  EXPECT_EQ(over.served, static_cast<std::size_t>(over.length) + 1);

  // The version is set by a switch of its own and can be combined with a case.
  feeds->control(R"({"update": "badSignature", "updateVersion": "1.0"})");
  const auto bad = feedNow();
  EXPECT_EQ(bad.version, "1.0");
  EXPECT_NE(bad.signature, good.signature);

  feeds->control(R"({"update": "httpArchive"})");
  // Only the scheme and the host are compared, since the port is not known beforehand.
  EXPECT_EQ(feedNow().url.rfind("http://127.0.0.1:", 0), 0u);

  feeds->control(R"({"update": "packageOnly"})");
  const auto package = feedNow();
  // This case names a different archive whose length is again true, so only its contents can tell
  // it from the good one.
  EXPECT_NE(package.url, good.url);
  EXPECT_EQ(package.served, static_cast<std::size_t>(package.length));
  feeds->control("{}");
}

TEST_F(StandinFeeds, RecordsEveryRequestButItsOwn) {
  get("/messages/qvl?x=1");
  get("/nowhere");
  const auto records = feeds->requests();
  // Two requests give two records: the control calls and the reading of the record itself are left
  // out.
  ASSERT_EQ(records.size(), 2u);
  const auto& first = *records[0].as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(first, "verb"), ns::Value("GET"));
  // The path is recorded without its query, which has its own dictionary: "?x=1" becomes the entry
  // "x" with the text "1".
  EXPECT_EQ(*ns::find(first, "path"), ns::Value("/messages/qvl"));
  EXPECT_EQ(*ns::find(*ns::find(first, "query")->as<ns::Dictionary>(), "x"), ns::Value("1"));
  EXPECT_EQ(*ns::find(*records[1].as<ns::Dictionary>(), "path"), ns::Value("/nowhere"));
}

}  // namespace

// The connection's four callbacks against the stand-in feed service: their order, the failure
// alone, the per-request body cap (an answer one byte over it fails, none of it told), and
// silence after cancel or once the delegate is gone.

#include "platform/foundation/url_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/support/standin_crm.h"

namespace {

// Writes what it is told into a list it shares, which outlives it.
class Told final : public ns::URLConnectionDelegate {
 public:
  void connectionDidReceiveResponse(ns::URLConnection&, const ns::URLResponse& response) override {
    calls->push_back("response " + std::to_string(response.statusCode));
  }
  void connectionDidReceiveData(ns::URLConnection&, std::string_view data) override {
    calls->push_back("data " + std::to_string(data.size()));
  }
  void connectionDidFinishLoading(ns::URLConnection&) override { calls->push_back("finish"); }
  void connectionDidFailWithError(ns::URLConnection&, const ns::URLError& error) override {
    calls->push_back("fail " + std::to_string(error.code));
  }
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
};

class URLConnectionTest : public qvtest::MainThreadTest {
 protected:
  static void SetUpTestSuite() {
    feeds = std::make_unique<qvtest::StandinCrm>(std::vector<std::string>{}, "feeds.py");
  }
  static void TearDownTestSuite() {
    ns::setURLLoadingSettings({});
    feeds.reset();
  }
  void SetUp() override {
    MainThreadTest::SetUp();
    ns::setURLLoadingSettings({.caFile = feeds->caFile()});
  }

  // Runs the exchange and returns what the delegate was told.
  std::vector<std::string> run(const std::string& switches, std::size_t cap = 0) {
    feeds->control(switches);
    auto told = std::make_shared<Told>();
    auto connection = ns::URLConnection::start(
        {.url = feeds->baseUrl() + "/messages/qvl", .timeoutSeconds = 5, .maxBodyBytes = cap},
        told);
    loop.runFor(1);
    return *told->calls;
  }

  static inline std::unique_ptr<qvtest::StandinCrm> feeds;
};

constexpr const char* kLogo = R"({"routes": {"/messages/qvl": "messages-logo.json"}})";
// messages-logo.json holds 38 bytes.
constexpr std::size_t kLogoBytes = 38;

TEST_F(URLConnectionTest, ResponseDataAndEndInThatOrder) {
  EXPECT_EQ(run(kLogo), (std::vector<std::string>{"response 200", "data 38", "finish"}));
  EXPECT_EQ(run(R"({"routes": {"/messages/qvl": "messages-empty.json"}})"),
            (std::vector<std::string>{"response 200", "finish"}));
  EXPECT_EQ(run(R"({"status": 500})").front(), "response 500");
}

TEST_F(URLConnectionTest, AFailureIsToldAlone) {
  const auto calls = run(R"({"drop": true})");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.front().rfind("fail ", 0), 0u) << calls.front();
}

TEST_F(URLConnectionTest, AnAnswerOverTheRequestsCapFailsWithNoneOfItTold) {
  EXPECT_EQ(run(kLogo, kLogoBytes),
            (std::vector<std::string>{"response 200", "data 38", "finish"}));
  EXPECT_EQ(
      run(R"({"routes": {"/messages/qvl": "messages-logo.json"}, "pad": 1})", kLogoBytes),
      (std::vector<std::string>{"fail " + std::to_string(ns::kURLErrorDataLengthExceedsMaximum)}));
}

TEST_F(URLConnectionTest, NothingIsToldAfterCancelOrOnceTheDelegateIsGone) {
  feeds->control(kLogo);
  auto told = std::make_shared<Told>();
  auto connection = ns::URLConnection::start(
      {.url = feeds->baseUrl() + "/messages/qvl", .timeoutSeconds = 5}, told);
  connection->cancel();
  loop.runFor(1);
  EXPECT_TRUE(told->calls->empty());

  // The delegate goes; what it shares with the test stays and hears nothing.
  auto gone = std::make_shared<Told>();
  const auto heard = gone->calls;
  ns::URLConnection::start({.url = feeds->baseUrl() + "/messages/qvl", .timeoutSeconds = 5}, gone);
  gone.reset();
  loop.runFor(1);
  EXPECT_TRUE(heard->empty());
}

}  // namespace

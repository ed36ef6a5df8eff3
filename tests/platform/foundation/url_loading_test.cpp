// URL loading against the stand-in CRM: one request gives one answer (a redirect comes back as it
// is, its target is never asked for), and a server only the test CA vouches for is refused
// unless that CA is the one trusted.

#include "platform/foundation/url_loading.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/standin_crm.h"

namespace {

class URLLoadingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { crm = std::make_unique<qvtest::StandinCrm>(); }
  static void TearDownTestSuite() {
    ns::setURLLoadingSettings({});
    crm.reset();
  }
  void SetUp() override {
    crm->control(R"({"clearRequests": true})");
    ns::setURLLoadingSettings({.caFile = crm->caFile()});
  }

  static std::size_t arrivedAt(const std::string& path) {
    std::size_t count = 0;
    for (const auto& entry : crm->requests())
      count += *ns::find(*entry.as<ns::Dictionary>(), "path")->as<std::string>() == path;
    return count;
  }

  static inline std::unique_ptr<qvtest::StandinCrm> crm;
};

TEST_F(URLLoadingTest, ARedirectComesBackAsItIsAndItsTargetIsNotAskedFor) {
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    crm->control(R"({"clearRequests": true, "hop": {"status": )" + std::to_string(status) +
                 R"(, "location": "/app/oauth/authorize"}})");
    const auto result =
        ns::loadSynchronously({.url = crm->baseUrl() + "/hop", .method = "POST", .body = "a=1"});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.response().statusCode, status);
    EXPECT_EQ(result.response().header("location"), "/app/oauth/authorize");
    EXPECT_EQ(result.response().url, crm->baseUrl() + "/hop");
    EXPECT_EQ(arrivedAt("/hop"), 1u);
    EXPECT_EQ(arrivedAt("/app/oauth/authorize"), 0u);
  }
}

TEST_F(URLLoadingTest, OnlyTheTrustedCaVouchesForTheServer) {
  ns::setURLLoadingSettings({});
  const auto refused = ns::loadSynchronously({.url = crm->baseUrl() + "/hop"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ns::kURLErrorServerCertificateUntrusted);
  EXPECT_EQ(arrivedAt("/hop"), 0u);
}

TEST_F(URLLoadingTest, OtherSchemesAreNotLoaded) {
  const auto result = ns::loadSynchronously({.url = "ftp://127.0.0.1/file"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, ns::kURLErrorUnsupportedURL);
}

}  // namespace

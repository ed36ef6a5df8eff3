// Disconnecting the account: what it removes, and what it reports when the keychain refuses.

#include "plugin/crm/disconnect.h"

#include <algorithm>

#include "plugin/crm/crm_client.h"
#include "tests/plugin/crm/crm_fixture.h"

namespace {

using qv::crm::InfusionsoftController;
using namespace qvtest;

class DisconnectTest : public CrmTest {
 protected:
  void TearDown() override {
    client.reset();
    CrmTest::TearDown();
  }
  // A CRM client that took the stored account and token.
  void startSignedIn() {
    ASSERT_TRUE(settings.setObject("ApplicationUserName", "Ada@ACME.test"));
    storeEntry(kAccessEntry, kStartToken);
    storeEntry(kRefreshEntry, "unknown-refresh");
    storeEntry(kExpiryEntry, expiryIn(3600));
    client = std::dynamic_pointer_cast<InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    ASSERT_TRUE(client);
    setOnline(true);
    ASSERT_TRUE(loop.runUntil([&] { return client->apiKey() == kStartToken; }, 30));
    posted.clear();
  }
  // Every change of the keychain fails from now on (its file cannot be replaced); reads still work.
  void lockKeychain() {
    const auto file = sec::Keychain::user().file();
    ASSERT_TRUE(std::filesystem::exists(file));
    std::filesystem::create_directories(file.string() + ".new");
  }

  bool announcedRemoval() const {
    const auto seen = names();
    return std::find(seen.begin(), seen.end(),
                     qv::crm::kQVLInfusionsoftAuthorizationRemovedNotification) != seen.end();
  }

  qv::core::SettingsDomain settings;
  std::shared_ptr<InfusionsoftController> client;
};

TEST_F(DisconnectTest, RemovesTheAccountAndReportsSuccess) {
  startSignedIn();
  const qv::crm::DisconnectStatus status = qv::crm::disconnectAccount(*client);
  EXPECT_TRUE(status) << status.error();
  EXPECT_FALSE(entry(kAccessEntry) || entry(kRefreshEntry) || entry(kExpiryEntry));
  EXPECT_FALSE(settings.objectForKey("ApplicationUserName"));
  EXPECT_EQ(client->apiKey(), "");
  EXPECT_TRUE(announcedRemoval());
}

TEST_F(DisconnectTest, AKeychainThatRefusesIsReportedAndTheRestIsRemoved) {
  startSignedIn();
  lockKeychain();
  const ns::Status status = qv::crm::disconnectAccount(*client);
  ASSERT_FALSE(status);
  for (const char* name : {kAccessEntry, kRefreshEntry, kExpiryEntry})
    EXPECT_NE(status.error().find(name), std::string::npos) << status.error();
  EXPECT_EQ(status.error().find(kStartToken), std::string::npos) << status.error();
  // The entries stay where they could not be deleted; everything else is gone.
  EXPECT_EQ(entry(kAccessEntry), kStartToken);
  EXPECT_FALSE(client->oauthController()->accessToken());
  EXPECT_FALSE(settings.objectForKey("ApplicationUserName"));
  EXPECT_EQ(client->apiKey(), "");
  EXPECT_EQ(client->username(), "");
  EXPECT_TRUE(announcedRemoval());
}

}  // namespace

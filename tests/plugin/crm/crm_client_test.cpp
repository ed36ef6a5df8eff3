// The CRM client's lifecycle against the stand-in CRM: the start states, taking a token, the
// account and the user, readiness, and the failures it reports.

#include "plugin/crm/crm_client.h"

#include "platform/appkit/table_view.h"
#include "platform/mail/message_viewer.h"
#include "tests/plugin/crm/crm_fixture.h"

namespace {

using qv::crm::InfusionsoftController;
using namespace qvtest;

// Holds the one client a test works with. The tests first put an account into the settings and the
// keychain and then call start(), because what the client reports and requests at its start
// depends on what is stored by then.
class CrmClientTest : public CrmTest {
 protected:
  // The client goes before the base class takes down the network, the service configuration and
  // the home folder, so it can't outlive what it works with. The base class then runs the loop
  // briefly, which lets work the client left behind come to an end.
  void TearDown() override {
    client.reset();
    CrmTest::TearDown();
  }

  // Makes the client by its class name through the object runtime, so the cast also checks that
  // this name leads to an InfusionsoftController. The client has to exist before setOnline(),
  // which waits for the network notice to go round; a client made later would miss it.
  void start() {
    client = std::dynamic_pointer_cast<InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    ASSERT_TRUE(client);
    setOnline(true);  // the client hears that the network is there
  }
  // Name and token are stored independently, so a test can start from half an account. The token
  // expires 3600 seconds after kStart, far beyond the few seconds these tests run.
  void storeSignedInAccount(bool name, bool token) {
    if (name) {
      ASSERT_TRUE(settings.setObject("ApplicationUserName", "Ada@ACME.test"));
    }
    if (token) {
      storeEntry(kAccessEntry, kStartToken);
      storeEntry(kRefreshEntry, "unknown-refresh");
      storeEntry(kExpiryEntry, expiryIn(3600));
    }
  }
  // Moves virtual time on in half-second steps, each waiting for the real work it starts, up to
  // `until` seconds from the test's start.
  void runUntilSecond(double until) {
    // The limit counts from kStart, not from the call: after one second, runUntilSecond(5) runs
    // about four more. A test that wants a span from now passes `clock.now() - kStart + 4`. The
    // last step may carry the time past the limit by less than half a second.
    while (clock.now() - kStart < until)
      loop.runFor(0.5);
  }
  // Gives the parameters of one XML-RPC call by its place among the arrived calls. An index past
  // the last call throws from at(), while a call with no parameter array gives an empty array.
  static ns::Array paramsOfCall(std::size_t index) {
    const auto calls = arrived("/crm/xmlrpc/v1");
    const ns::Value* params = ns::find(dict(calls.at(index), "xmlrpc"), "params");
    return params && params->as<ns::Array>() ? *params->as<ns::Array>() : ns::Array{};
  }

  long countOf(const std::string& name) const {
    const auto seen = names();
    return std::count(seen.begin(), seen.end(), name);
  }

  qv::core::SettingsDomain settings;
  std::shared_ptr<InfusionsoftController> client;
};

// Runs every start state in one test body, so each row must undo by hand what SetUp() would
// otherwise renew.
TEST_F(CrmClientTest, StartStates) {
  struct Case {
    const char* name;
    bool storedName;
    bool storedToken;
    // Without a stored id the client has to ask for the user's id before it can load the user,
    // which is the difference between two calls and one.
    std::optional<std::int64_t> storedId;
    // The exact codes in order, so an additional failure breaks the row as much as a missing one.
    // `calls` works the same way, and `loadedId` is looked at just in rows that expect calls.
    std::vector<std::int64_t> failures;
    std::vector<std::string> calls;
    std::int64_t loadedId;
  };
  // A token without a name reports 1001 and still looks the user up, so that failure does not stop
  // the loading. The id 7 is not stored beforehand and so comes from the first call; the stored 9
  // makes that call unnecessary.
  const Case cases[] = {
      {"no name, no token", false, false, std::nullopt, {1001}, {}, 0},
      {"name, no token", true, false, std::nullopt, {1001}, {}, 0},
      {"token, no name",
       false,
       true,
       std::nullopt,
       {1001},
       {"DataService.getUserInfo", "DataService.load"},
       7},
      {"name and token",
       true,
       true,
       std::nullopt,
       {},
       {"DataService.getUserInfo", "DataService.load"},
       7},
      {"id stored", true, true, 9, {}, {"DataService.load"}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old client goes first and the loop runs on for a second, so its remaining work can't
    // write into the next row's files or show up among its requests. The clock returns to kStart
    // after that, which keeps the times in `posted` comparable between rows.
    client.reset();
    loop.runFor(1);
    std::filesystem::remove_all(home->path() / "Library");
    crm->control(R"({"clearRequests": true})");
    clock.useVirtualTime(kStart);
    storeSignedInAccount(c.storedName, c.storedToken);
    if (c.storedId) {
      ASSERT_TRUE(settings.setObject("InfusionsoftIDForUser", *c.storedId));
    }
    // Cleared right before the start, so that notices from the previous row's client are not
    // counted.
    posted.clear();

    start();
    EXPECT_FALSE(client->allowedToFulfillRequests());
    runUntilSecond(5);

    EXPECT_EQ(failureCodes(), c.failures);
    for (const auto& entry : posted) {
      if (entry.name == qv::crm::kMRPLoadBasicFailureNotification) {
        // The failure is due exactly half a second of virtual time after the start, not at once.
        // `at` counts from kStart, which is why the clock was set back for this row.
        EXPECT_DOUBLE_EQ(entry.at, 0.5);
      }
    }
    // The configuration is shown exactly in the rows that report a failure, including the one that
    // has a token but no name.
    EXPECT_EQ(client->configShown(), !c.failures.empty());
    EXPECT_EQ(apiMethods(), c.calls);
    if (c.storedToken) {
      EXPECT_EQ(client->apiKey(), kStartToken);
      EXPECT_EQ(client->serverURL(), crm->apiUrl(kStartToken));
      EXPECT_EQ(client->username(), c.storedName ? "ada@acme.test" : "");
      // A token found in the keychain is announced just as one from a fresh sign-in is, and once.
      EXPECT_EQ(countOf("QVLOAuthAuthReceivedNotification"), 1);
    } else {
      EXPECT_EQ(client->apiKey(), "");
      EXPECT_EQ(client->serverURL(), "");
    }
    if (!c.calls.empty()) {
      EXPECT_EQ(settings.integerForKey("InfusionsoftIDForUser"), c.loadedId);
      // The load is the last call in both shapes: index 1 after getUserInfo, index 0 when the id
      // was stored.
      const auto params = paramsOfCall(c.calls.size() - 1);
      EXPECT_EQ(params,
                (ns::Array{kStartToken, "User", c.loadedId,
                           ns::Array{"Id", "FirstName", "LastName", "PostalCode", "City"}}));
      if (c.calls.size() == 2) {
        EXPECT_TRUE(paramsOfCall(0).empty());  // getUserInfo goes without the key
      }
    }
    EXPECT_FALSE(client->canFulfillRequests());  // until the sidebar allows requests
  }
}

// Takes away permission, network and key one at a time. Several calls go through the object
// runtime by selector, so the registered method names are checked along with the behaviour.
TEST_F(CrmClientTest, ReadinessNeedsPermissionNetworkAndKey) {
  storeSignedInAccount(true, true);
  start();
  loop.runFor(1);
  const objc::Id object = client;
  EXPECT_FALSE(objc::send<bool>(object, "canFulfillRequests"));
  objc::send<void(bool)>(object, "setAllowedToFulfillRequests:", true);
  EXPECT_TRUE(objc::send<bool>(object, "allowedToFulfillRequests"));
  EXPECT_TRUE(objc::send<bool>(object, "canFulfillRequests"));
  // Losing the network does not withdraw the permission: going online again is enough to make the
  // client ready.
  setOnline(false);
  EXPECT_FALSE(client->canFulfillRequests());
  setOnline(true);
  EXPECT_TRUE(client->canFulfillRequests());
  client->setApiKey({});
  EXPECT_FALSE(client->canFulfillRequests());
  EXPECT_EQ(objc::send<objc::Id>(object, "oauthController"), client->oauthController());
}

// Starts with a name but no token, signs in through the page and then renews the token, to tell
// what happens for a first token from what happens for a later one.
TEST_F(CrmClientTest, SigningInStoresTheAccountAndLoadsTheUserOnce) {
  ASSERT_TRUE(settings.setObject("ApplicationUserName", "Ada@ACME.test"));
  start();
  loop.runFor(1);
  EXPECT_EQ(failureCodes(), (std::vector<std::int64_t>{1001}));  // no token yet
  posted.clear();

  signIn(*client->oauthController());
  // signIn() returns after one new notice, so the client's own notice must be recorded by the time
  // that wait ends. The order matters too: the OAuth2 client announces the token first, then the
  // CRM client announces that it has taken it.
  EXPECT_EQ(names(), (std::vector<std::string>{"SimpleOAuth2AuthorizationNotification",
                                               "QVLOAuthAuthReceivedNotification"}));
  const auto token = client->oauthController()->accessToken();
  ASSERT_TRUE(token);
  EXPECT_EQ(client->apiKey(), *token);
  EXPECT_EQ(client->serverURL(), crm->apiUrl(*token));
  EXPECT_EQ(client->username(), "ada@acme.test");
  // Only the user name was stored before, so this value was written during the sign-in.
  EXPECT_EQ(settings.objectForKey("ApplicationName"), ns::Value("acme"));
  runUntilSecond(clock.now() - kStart + 4);
  EXPECT_EQ(apiMethods(),
            (std::vector<std::string>{"DataService.getUserInfo", "DataService.load"}));

  // A renewed token is taken, but the user is not looked up again.
  client->oauthController()->forceRenewalNow();
  // `posted` was not cleared after the sign-in: its two notices plus the two of the renewal make
  // four.
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() == 4; }, 30));
  EXPECT_NE(client->apiKey(), *token);
  EXPECT_EQ(client->apiKey(), client->oauthController()->accessToken());
  loop.runFor(5);
  // The record of requests still reaches back to the start, so two means that the renewal added
  // none.
  EXPECT_EQ(apiMethods().size(), 2u);
  EXPECT_TRUE(failureCodes().empty());

  // The log level set for the suite lets verbose lines through, so the search covers those as
  // well.
  const std::string logs = logText();
  const std::string file = settingsFileText();
  // The first token, the renewed one, the refresh token and the client secret. An empty value
  // would be found at position 0 and fail the check, so each has to be really present.
  for (const auto& secret :
       {*token, client->apiKey(), *entry(kRefreshEntry), std::string(kClientSecret)}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  }
}

TEST_F(CrmClientTest, EveryViewerReadsItsSelectionAgainWhenTheUserIsLoaded) {
  // Two viewer windows of the mail client; each processing of a list's selection posts the
  // list's selection notice.
  std::vector<std::shared_ptr<mail::MessageViewer>> viewers;
  std::vector<ns::ObserverToken> observing;
  int readAgain = 0;
  for (const char* title : {"Inbox", "Sent"}) {
    viewers.push_back(mail::MessageViewer::open({}, title, {10, 13, 0}));
    ASSERT_TRUE(viewers.back());
    // Each observer listens to one viewer's table view, so selection notices from other tables
    // don't enter the count.
    observing.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        ui::kTableViewSelectionDidChangeNotification, viewers.back()->tableManager()->tableView(),
        [&](const ns::Notification&) { ++readAgain; }));
  }
  ASSERT_TRUE(settings.setObject("ApplicationUserName", "Ada@ACME.test"));
  start();
  loop.runFor(1);
  signIn(*client->oauthController());
  // Taking the token alone must not make the viewers read again; that waits for the loaded user.
  EXPECT_EQ(readAgain, 0);
  runUntilSecond(clock.now() - kStart + 4);
  ASSERT_EQ(apiMethods(),
            (std::vector<std::string>{"DataService.getUserInfo", "DataService.load"}));
  EXPECT_EQ(readAgain, 2) << "once for each of the two viewers";
}

// The two extra settings are stored so that their removal can be seen below.
TEST_F(CrmClientTest, ARefusedGrantReports1001Then1002AndLeavesNothing) {
  storeSignedInAccount(true, true);
  ASSERT_TRUE(settings.setObject("ApplicationName", "acme"));
  ASSERT_TRUE(settings.setObject("LastSyncTokenReceived", "sync"));
  start();
  runUntilSecond(5);
  ASSERT_EQ(client->apiKey(), kStartToken);
  posted.clear();

  crm->control(R"({"tokenError": "invalid_grant"})");
  client->oauthController()->forceRenewalNow();
  // After the second failure the loop runs one more second, so that a third one would show up in
  // the exact comparison.
  ASSERT_TRUE(loop.runUntil([&] { return failureCodes().size() >= 2; }, 30));
  loop.runFor(1);

  // The 1001 is what a removed authorization reports by itself, as the disconnecting test below
  // shows; the 1002 follows and carries the server's reason.
  EXPECT_EQ(failureCodes(), (std::vector<std::int64_t>{1001, 1002}));
  EXPECT_EQ(countOf("QVLInfusionsoftAuthorizationRemovedNotification"), 1);
  // The last notice recorded must be the 1002 failure, since the error is read from there.
  const auto refused = posted.back().error;
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain, "MRPErrorDomain");
  EXPECT_EQ(text(refused->userInfo, "InfusionsoftError"), "invalid_grant");
  EXPECT_EQ(refused->underlyingError()->code, 102);
  EXPECT_EQ(client->apiKey(), "");
  EXPECT_EQ(client->username(), "");
  EXPECT_EQ(client->serverURL(), "");
  EXPECT_FALSE(client->allowedToFulfillRequests());
  for (const char* key :
       {"ApplicationName", "ApplicationUserName", "InfusionsoftIDForUser", "LastSyncTokenReceived"})
    EXPECT_FALSE(settings.objectForKey(key)) << key;
  EXPECT_FALSE(entry(kAccessEntry));
  EXPECT_FALSE(entry(kRefreshEntry));
  EXPECT_FALSE(entry(kExpiryEntry));
  EXPECT_FALSE(client->oauthController()->accessToken());
}

// The counterpart of the refused grant: a dropped connection says nothing about the account, so
// the key, name, URL and keychain entry stay and just the permission is withdrawn.
TEST_F(CrmClientTest, AnyOtherSignInFailureReports1000AndKeepsTheAccount) {
  storeSignedInAccount(true, true);
  start();
  runUntilSecond(5);
  // Granted first, because it is false from the start and the check below would otherwise show no
  // change.
  client->setAllowedToFulfillRequests(true);
  posted.clear();

  crm->control(R"({"drop": true})");
  client->oauthController()->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return !failureCodes().empty(); }, 30));
  loop.runFor(1);
  EXPECT_EQ(failureCodes(), (std::vector<std::int64_t>{1000}));
  const auto failed = posted.back().error;
  EXPECT_EQ(failed->underlyingError()->domain, "NSURLErrorDomain");
  EXPECT_EQ(failed->underlyingError()->code, ns::kURLErrorNetworkConnectionLost);
  EXPECT_FALSE(client->allowedToFulfillRequests());
  EXPECT_EQ(client->apiKey(), kStartToken);
  EXPECT_EQ(client->username(), "ada@acme.test");
  EXPECT_EQ(client->serverURL(), crm->apiUrl(kStartToken));
  EXPECT_EQ(entry(kAccessEntry), kStartToken);
}

// Posts the removal notice itself instead of letting the server refuse a grant, so there is a 1001
// and no 1002.
TEST_F(CrmClientTest, DisconnectingReports1001AndForgetsTheAccount) {
  storeSignedInAccount(true, true);
  start();
  runUntilSecond(5);
  posted.clear();
  ns::NotificationCenter::defaultCenter().post(
      std::string(qv::crm::kQVLInfusionsoftAuthorizationRemovedNotification));
  loop.runOnce();
  EXPECT_EQ(failureCodes(), (std::vector<std::int64_t>{1001}));
  EXPECT_EQ(client->apiKey(), "");
  EXPECT_FALSE(settings.objectForKey("InfusionsoftIDForUser"));
}

}  // namespace

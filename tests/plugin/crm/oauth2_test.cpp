// The OAuth2 client against the stand-in CRM: sign-in through the page, the exact token requests,
// the answers, the renewal timer, storage in the keychain and the move out of the settings.

#include <openssl/evp.h>

#include "tests/plugin/crm/crm_fixture.h"

namespace {

using qv::crm::SimpleOAuth2;
using qvtest::CrmTest;
using namespace qvtest;

// Base64 turns each started group of three bytes into four characters, so the buffer is 4 * ((n +
// 2) / 3) plus one byte for the terminating NUL that EVP_EncodeBlock writes. A text of 22 bytes
// gives 33 bytes of room and 32 characters of result.
std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  // The return value counts the characters without the NUL, so this resize cuts exactly that last
  // byte. Left in, it would end up inside strings built from the result and spoil the comparison
  // with the Basic header.
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(out.data()),
      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()))));
  return out;
}

class OAuth2Test : public CrmTest {
 protected:
  // A null client is reported here but still returned, because a fatal assertion cannot be used in
  // a function that returns a value. Callers dereference the result at once.
  std::shared_ptr<SimpleOAuth2> make() {
    auto client = SimpleOAuth2::make(oauthSettings());
    EXPECT_TRUE(client);
    return client;
  }
  // The fire date of the renewal timer, in seconds from the test's start.
  static std::optional<double> timerIn(const SimpleOAuth2& client) {
    // No timer and a timer at the start itself stay distinguishable: the first is nullopt, the
    // second 0. The number counts from the start of the test and not from the current moment, so a
    // renewal at 700 that sets a timer 3300 seconds ahead reads as 4000.
    const auto date = client.refreshFireDate();
    if (!date) return std::nullopt;
    return *date - kStart;
  }
  // A client that has signed in through the page; its entries are in the keychain.
  std::shared_ptr<SimpleOAuth2> signedIn() {
    // The sign-in goes through the real page and token exchange, so the server has already
    // recorded one page load and one token request when this returns. Tests that count requests
    // either clear them first or include that one.
    auto client = make();
    signIn(*client);
    EXPECT_EQ(posted.back().name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
    // Emptied so that a test counts the notifications it causes itself, starting at zero.
    posted.clear();
    return client;
  }
  // The user's keychain, but every write and delete of `failing` fails.
  static qv::crm::TokenKeychain keychainFailingFor(std::string failing) {
    // The working functions are copied out before they are replaced, and the lambdas hold them by
    // value, so the returned keychain does not depend on this function's locals. Reads are
    // untouched: a client built on it still finds the old value of the failing entry.
    auto keychain = qv::crm::TokenKeychain::user();
    auto write = keychain.write;
    auto remove = keychain.remove;
    keychain.write = [failing, write](std::string_view entry, std::string_view value) {
      return entry == failing ? ns::Status(ns::Error{"the keychain is locked"})
                              : write(entry, value);
    };
    keychain.remove = [failing, remove](std::string_view entry) {
      return entry == failing ? ns::Status(ns::Error{"the keychain is locked"}) : remove(entry);
    };
    return keychain;
  }
  // The user's keychain, but every read of `unreadable` fails.
  static qv::crm::TokenKeychain keychainUnreadableFor(std::string unreadable) {
    // The failing read gives an error, which differs from a successful read that finds no entry.
    // The tests need both, since a locked keychain and an absent token reach the client by
    // different ways.
    auto keychain = qv::crm::TokenKeychain::user();
    auto read = keychain.read;
    keychain.read = [unreadable, read](std::string_view entry) {
      return entry == unreadable
                 ? ns::Result<std::optional<std::string>>(ns::Error{"the keychain is locked"})
                 : read(entry);
    };
    return keychain;
  }
  // The search resumes one character after each hit, so overlapping matches count separately: "aa"
  // is found twice in "aaa". The log lines searched for do not overlap themselves, which makes the
  // result their plain number.
  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }
  // Reads the state out of the latest page request the server recorded, so it has to be called
  // after the sign-in page was loaded. With no page request the result is empty, and a redirect
  // built from it does not match a sign-in.
  std::string tokenStateOfLastAuthorize() {
    const auto pages = arrived("/app/oauth/authorize");
    return pages.empty() ? "" : text(dict(pages.back(), "query"), "state");
  }
};

// --- Creation ---------------------------------------------------------------------------------

TEST_F(OAuth2Test, CreationRefusesSettingsItCannotWorkWith) {
  // Each row starts from settings that work and spoils a single field, so a refusal can be put
  // down to that field alone. The lambdas capture nothing, which is what lets them convert to the
  // plain function pointer.
  struct Case {
    const char* name;
    void (*spoil)(qv::crm::OAuth2Settings&);
  };
  const Case cases[] = {
      {"no client id", [](auto& s) { s.clientId.clear(); }},
      {"no secret", [](auto& s) { s.clientSecret.clear(); }},
      {"no page", [](auto& s) { s.endpointURL.clear(); }},
      {"page over http", [](auto& s) { s.endpointURL = "http://127.0.0.1/app/oauth/authorize"; }},
      {"no redirect", [](auto& s) { s.redirectURL.clear(); }},
      {"no token url", [](auto& s) { s.tokenURL.clear(); }},
      {"token over http", [](auto& s) { s.tokenURL = "http://127.0.0.1/token"; }},
      {"no service", [](auto& s) { s.serviceName.clear(); }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row; otherwise the field spoiled by one row would still be spoiled in
    // the next and hide a check that does not work.
    auto settings = oauthSettings();
    c.spoil(settings);
    EXPECT_FALSE(SimpleOAuth2::make(settings)) << c.name;
  }
  // The unspoiled settings must be accepted, or the refusals above would prove nothing.
  const auto client = make();
  EXPECT_EQ(client->tokenAccountName(), kAccessEntry);
  EXPECT_EQ(client->refreshAccountName(), kRefreshEntry);
  EXPECT_EQ(client->tokenExpiresAccountName(), kExpiryEntry);
  EXPECT_EQ(client->encodedRedirectURLString(), "x-quorvella%3A%2F%2Foauth.quorvella.test%2Fcb");
  EXPECT_EQ(client->scope(), "all");
}

// This is not form encoding: the space stays a space, while the reserved characters and the
// percent sign are escaped. "a b/c%" becomes "a b%2Fc%25"; without escaping the percent sign, a
// text that already contains "%2F" would decode to something else.
TEST(URLEncodedString, EscapesTheReservedCharactersOnly) {
  EXPECT_EQ(qv::crm::URLEncodedStringForString("a b/c%"), "a b%2Fc%25");
  EXPECT_EQ(qv::crm::URLEncodedStringForString("!*'();:@&=+$,/?%#[]"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(qv::crm::URLEncodedStringForString("Az09-._~"), "Az09-._~");
}

// --- Sign-in and the exact requests -------------------------------------------------------------

TEST_F(OAuth2Test, SignInSendsFormEncodedRequestsTheServerDecodes) {
  auto client = make();
  // Set before the sign-in, because the page request carries the scope. The server's answer
  // replaces it later, which is why the scope read after the exchange is a different one.
  client->setScope("full");
  signIn(*client);
  ASSERT_EQ(names(), (std::vector<std::string>{"SimpleOAuth2AuthorizationNotification"}));

  const auto page = arrived("/app/oauth/authorize").at(0);
  const auto& query = dict(page, "query");
  EXPECT_EQ(text(query, "client_id"), kClientId);
  EXPECT_EQ(text(query, "redirect_uri"), kRedirect);
  EXPECT_EQ(text(query, "response_type"), "code");
  EXPECT_EQ(text(query, "scope"), "full");
  EXPECT_EQ(text(query, "state").size(), 32u);

  const auto exchange = arrived("/token").at(0);
  const std::string code = text(dict(arrived("/token").at(0), "form"), "code");
  // The body is compared byte for byte, including the order of the fields. The client id and
  // secret contain a space, a plus, an ampersand, an equals sign and a slash: an unescaped
  // ampersand in the secret would end the field early, and an unescaped plus in the id would be
  // decoded as a space.
  EXPECT_EQ(text(exchange, "body"),
            "grant_type=authorization_code&client_id=qv+client%2B1&client_secret=s3cr%26t%3Dx%2Fy"
            "&code=" +
                ns::formEncode(code) +
                "&redirect_uri=x-quorvella%3A%2F%2Foauth.quorvella.test%2Fcb");
  // The same body as the server decoded it. Comparing the whole dictionary also catches an extra
  // field, which looking up the expected ones would miss.
  EXPECT_EQ(dict(exchange, "form"), (ns::Dictionary{{"grant_type", "authorization_code"},
                                                    {"client_id", kClientId},
                                                    {"client_secret", kClientSecret},
                                                    {"code", code},
                                                    {"redirect_uri", kRedirect}}));
  const auto& headers = dict(exchange, "headers");
  EXPECT_EQ(text(headers, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(text(headers, "Accept"), "application/json");
  EXPECT_EQ(text(headers, "Content-Length"), std::to_string(text(exchange, "body").size()));
  // The exchange puts the client id and secret into the body and sends no Authorization header.
  // The renewal further down does the reverse, with the credentials in the header and just the
  // refresh token in the body.
  EXPECT_EQ(text(headers, "Authorization"), "<none>");

  const auto access = entry(kAccessEntry);
  const auto refresh = entry(kRefreshEntry);
  // Fatal, because the values are dereferenced further down.
  ASSERT_TRUE(access && refresh && entry(kExpiryEntry));
  EXPECT_EQ(client->accessToken(), access);
  EXPECT_EQ(client->scope(), "full|acme.crm.test");
  // The token lives 3600 seconds and the renewal is set 300 seconds before its end, so the timer
  // stands at 3300.
  EXPECT_EQ(timerIn(*client), 3600 - 300);

  // A renewal carries the refresh token in the body and the client in the Basic header.
  client->forceRenewalNow();
  // The sign-in's own notification is still in the list, since it was not cleared here; the
  // renewal's is therefore the second.
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() == 2; }, 30));
  const auto renewal = arrived("/token").at(1);
  EXPECT_EQ(text(renewal, "body"),
            "grant_type=refresh_token&refresh_token=" + ns::formEncode(*refresh));
  EXPECT_EQ(dict(renewal, "form"),
            (ns::Dictionary{{"grant_type", "refresh_token"}, {"refresh_token", *refresh}}));
  EXPECT_EQ(text(dict(renewal, "headers"), "Authorization"),
            "Basic " + base64(std::string(kClientId) + ":" + kClientSecret));
  EXPECT_EQ(posted.back().name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
  // Rotated: the new pair replaced the old one.
  EXPECT_NE(entry(kRefreshEntry), refresh);
  EXPECT_NE(entry(kAccessEntry), access);
  EXPECT_EQ(client->accessToken(), entry(kAccessEntry));

  // No secret reached a log line or the settings file.
  const std::string logs = logText();
  const std::string settings = settingsFileText();
  // Both generations of tokens are searched for, along with the code, the secret and the Basic
  // value. The old pair matters as much as the new one, since a line written during the renewal
  // could hold either.
  for (const std::string& secret :
       {*access, *refresh, *entry(kAccessEntry), *entry(kRefreshEntry), code,
        std::string(kClientSecret), base64(std::string(kClientId) + ":" + kClientSecret)}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    EXPECT_EQ(settings.find(secret), std::string::npos) << secret;
  }
  // Without this line an empty log would pass every search above.
  EXPECT_NE(logs.find("Renewing the access token at:"), std::string::npos);  // the log is there
}

TEST_F(OAuth2Test, AuthorizeWithATokenOrWithoutAViewSchedulesTheResult) {
  auto client = make();
  // True does not mean here that a token is held: the client has none, and a failure with code 101
  // follows. The outcome is posted in the next turn of the loop, so a caller can finish its own
  // work before the notification arrives.
  EXPECT_TRUE(client->alreadyHasToken());  // no view, no token
  EXPECT_TRUE(posted.empty());
  loop.runOnce();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification);
  EXPECT_EQ(posted[0].error->domain, "SimpleOAuth2ErrorDomain");
  EXPECT_EQ(posted[0].error->code, 101);

  client = signedIn();
  client->authorize();  // a token is held: announced again, nothing loaded
  loop.runOnce();
  EXPECT_EQ(names(), (std::vector<std::string>{"SimpleOAuth2AuthorizationNotification"}));
  // The one page request is the one made by signedIn(). A second would mean that authorize()
  // loaded the page although a token was held.
  EXPECT_EQ(arrived("/app/oauth/authorize").size(), 1u);
}

TEST_F(OAuth2Test, DenyingOnThePageReportsTheRedirectsError) {
  auto client = make();
  // The user's refusal comes back as an error in the redirect, so there is no code to exchange.
  // The failure must carry the redirect's own error under IFS_ERROR_INFO, and no token request may
  // follow.
  signIn(*client, "deny");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification);
  EXPECT_EQ(posted[0].error->code, 103);
  const auto& info = dict(posted[0].error->userInfo, "IFS_ERROR_INFO");
  EXPECT_EQ(text(info, "error"), "access_denied");
  EXPECT_FALSE(client->accessToken());
  EXPECT_TRUE(arrived("/token").empty());
}

TEST_F(OAuth2Test, ARedirectsErrorPassesOnOnlyTheErrorParameters) {
  // Each query is sent with the current state appended, so the redirect belongs to the sign-in
  // under way and its error is really read. The order of code and error is varied between the
  // rows: an error wins over a code that stands before it as well as after it.
  struct Case {
    const char* label;
    std::string query;  // before the state
    ns::Dictionary info;
  };
  const Case cases[] = {
      {"all three, with a code and more",
       "error=access_denied&error_description=Not%20now&error_uri=https%3A%2F%2Fcrm.test%2Fe"
       "&code=code-that-must-stay-secret&scope=full&extra=1",
       {{"error", "access_denied"},
        {"error_description", "Not now"},
        {"error_uri", "https://crm.test/e"}}},
      {"the error alone, after a code",
       "code=code-that-must-stay-secret&error=server_error",
       {{"error", "server_error"}}},
  };
  auto client = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts a new sign-in for each row, because a state is good for one redirect. The state must
    // be read after this line, or it would belong to the previous row.
    const auto view = signInPage(*client);
    posted.clear();
    std::string userInfo;
    // Takes the text of the whole user info, not just the part under IFS_ERROR_INFO, so that a
    // code passed on under some other key is found too.
    const auto watch = ns::NotificationCenter::defaultCenter().addObserver(
        std::string(qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification), nullptr,
        [&](const ns::Notification& note) { userInfo = ns::Value(note.userInfo).description(); });
    client->decidePolicyForNavigation(
        *view,
        {.url = std::string(kRedirect) + "?" + c.query + "&state=" + tokenStateOfLastAuthorize()},
        view->mainFrame(), webkit::PolicyDecisionListener([](bool) {}));
    loop.runOnce();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(posted[0].error);
    EXPECT_EQ(posted[0].error->code, 103);
    EXPECT_EQ(dict(posted[0].error->userInfo, "IFS_ERROR_INFO"), c.info);
    EXPECT_EQ(userInfo.find("code-that-must-stay-secret"), std::string::npos) << userInfo;
    // Shows that the searched text was filled; the search for the code would also succeed on an
    // empty string.
    EXPECT_NE(userInfo.find(text(c.info, "error")), std::string::npos) << userInfo;
    EXPECT_TRUE(arrived("/token").empty());
  }
}

// --- Redirect parsing ---------------------------------------------------------------------------

TEST_F(OAuth2Test, OnlyTheRedirectOfTheSignInUnderWayIsTaken) {
  auto client = make();
  const auto view = signInPage(*client);
  const std::string state = tokenStateOfLastAuthorize();
  ASSERT_EQ(state.size(), 32u);

  int used = 0;
  // Plays the part of the web view: it hands the client a navigation and counts the decisions to
  // go on. The loop then runs for a second, so that a redirect taken by mistake would have time to
  // show up as a token request or a notification.
  const auto navigate = [&](const std::string& url) {
    client->decidePolicyForNavigation(
        *view, {.url = url}, view->mainFrame(),
        webkit::PolicyDecisionListener([&](bool use) { used += use; }));
    loop.runFor(1);
  };
  const std::string redirect = kRedirect;
  navigate(redirect + "?code=stolen&state=" + state + "x");  // another sign-in's state
  navigate(redirect + "?code=stolen");                       // none at all
  navigate("x-quorvella://oauth.quorvella.test/CB?code=abc&state=" + state);  // path in other case
  // The state is right here and only the host differs, as only the case of the path does in the
  // line before. A matching state is thus not enough: the address must be the registered redirect
  // too.
  navigate("x-quorvella://other.test/cb?code=abc&state=" + state);
  EXPECT_TRUE(arrived("/token").empty());
  EXPECT_TRUE(posted.empty());

  // The real redirect still works after the four that were ignored, so those did not use up the
  // state. The second parameter is named "code+" once unescaped and must not be taken for the code
  // or replace it.
  navigate(redirect + "?code=abc%2B1&code%2B=k&state=" + state);
  ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, 30));
  ASSERT_EQ(arrived("/token").size(), 1u);
  EXPECT_EQ(text(dict(arrived("/token")[0], "form"), "code"), "abc+1");  // values unescaped
  EXPECT_EQ(posted[0].error->code, 102);  // the stand-in never issued that code

  // The state is used up: the same redirect again is ignored.
  navigate(redirect + "?code=abc&state=" + state);
  EXPECT_EQ(arrived("/token").size(), 1u);
  // Four ignored redirects, the one that was taken and its repetition make six. An ignored
  // navigation still gets a decision; a listener left without one would keep the page waiting.
  EXPECT_EQ(used, 6);  // every navigation is used; none is redirected by the client
}

TEST_F(OAuth2Test, ARedirectOfOursWithNeitherCodeNorErrorIsAFailure) {
  auto client = make();
  // The three ways of carrying nothing useful: the state alone, a code that is present but empty,
  // and an unrelated parameter. An empty code counts as no code, so it is not sent to the server.
  for (const std::string rest : {"", "&code=", "&scope=full"}) {
    SCOPED_TRACE("query: state=...'" + rest + "'");
    const auto view = signInPage(*client);
    posted.clear();
    const std::string state = tokenStateOfLastAuthorize();
    bool used = false;
    client->decidePolicyForNavigation(
        *view, {.url = std::string(kRedirect) + "?state=" + state + rest}, view->mainFrame(),
        webkit::PolicyDecisionListener([&](bool use) { used = use; }));
    EXPECT_TRUE(posted.empty());  // through the main queue, never at once
    loop.runOnce();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification);
    ASSERT_TRUE(posted[0].error);
    EXPECT_EQ(posted[0].error->domain, "SimpleOAuth2ErrorDomain");
    EXPECT_EQ(posted[0].error->code, 104);
    EXPECT_TRUE(used);
    EXPECT_TRUE(arrived("/token").empty());
    // The client must be out of the sign-in again, or it would go on reporting a request that was
    // not sent.
    EXPECT_FALSE(client->retrievingToken());
  }
}

// --- Token answers ------------------------------------------------------------------------------

TEST_F(OAuth2Test, TokenAnswerTable) {
  // A row gives either a transport error or an answer; with a transport error the status and the
  // body are not used. Where the domain is empty the row expects success, and the code is not
  // compared with anything.
  struct Case {
    const char* name;
    std::optional<int> transportError;  // else an answer:
    long status;
    const char* body;
    bool tokenHeldBefore;
    // expected:
    std::optional<std::string> domain;  // none: success
    std::int64_t code;
    std::optional<std::string> accessAfter;
    std::optional<std::string> refreshAfter;
    std::optional<double> timer;
  };
  // A lifetime is first limited to a year and then shortened by 300 seconds, so both huge values
  // give 31536000 - 300 = 31535700. The negative one would give a moment in the past and is raised
  // to the minimum delay. Failed answers leave both stored tokens as they were, and being offline
  // counts as success as long as a token is held.
  const Case cases[] = {
      {"full answer", std::nullopt, 200,
       R"({"access_token":"A2","refresh_token":"R2","expires_in":7200,"scope":"full|x.crm.test"})",
       true, std::nullopt, 0, "A2", "R2", 7200 - 300},
      {"no refresh token", std::nullopt, 200, R"({"access_token":"A2","expires_in":7200})", true,
       std::nullopt, 0, "A2", "R1", 7200 - 300},
      {"no expiry", std::nullopt, 200, R"({"access_token":"A2"})", true, std::nullopt, 0, "A2",
       "R1", std::nullopt},
      // A lifetime beyond a year is a year; one below zero is over already.
      {"lifetime of 1e300 seconds", std::nullopt, 200,
       R"({"access_token":"A2","expires_in":1e300})", true, std::nullopt, 0, "A2", "R1",
       365 * 86400 - 300},
      {"lifetime of ten thousand years", std::nullopt, 200,
       R"({"access_token":"A2","expires_in":315360000000})", true, std::nullopt, 0, "A2", "R1",
       365 * 86400 - 300},
      {"lifetime below zero", std::nullopt, 200, R"({"access_token":"A2","expires_in":-7200})",
       true, std::nullopt, 0, "A2", "R1", qv::crm::kMinimumRenewalDelay},
      {"refused, HTTP 400", std::nullopt, 400, R"({"error":"invalid_grant"})", true,
       "SimpleOAuth2ErrorDomain", 102, "A1", "R1", std::nullopt},
      {"refused, HTTP 200", std::nullopt, 200, R"({"error":"access_denied"})", true,
       "SimpleOAuth2ErrorDomain", 102, "A1", "R1", std::nullopt},
      {"token with HTTP error", std::nullopt, 500, R"({"access_token":"A2"})", true,
       "SimpleOAuth2ErrorDomain", 104, "A1", "R1", std::nullopt},
      {"neither error nor token", std::nullopt, 200, R"({"token_type":"bearer"})", true,
       "SimpleOAuth2ErrorDomain", 104, "A1", "R1", std::nullopt},
      {"not an object", std::nullopt, 200, "[1, 2]", true, "SimpleOAuth2ErrorDomain", 104, "A1",
       "R1", std::nullopt},
      {"not JSON", std::nullopt, 200, "<html>oops</html>", true, "NSCocoaErrorDomain", 3840, "A1",
       "R1", std::nullopt},
      {"refused connection", ns::kURLErrorCannotConnectToHost, 0, "", true, "NSURLErrorDomain",
       -1004, "A1", "R1", std::nullopt},
      {"offline with a token", ns::kURLErrorNotConnectedToInternet, 0, "", true, std::nullopt, 0,
       "A1", "R1", std::nullopt},
      {"offline without a token", ns::kURLErrorNotConnectedToInternet, 0, "", false,
       "NSURLErrorDomain", -1009, std::nullopt, "R1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous row stored. The last row depends on it: it expects no access
    // token, and the row before it leaves "A1" behind.
    std::filesystem::remove_all(home->path() / "Library");
    if (c.tokenHeldBefore) storeEntry(kAccessEntry, "A1");
    storeEntry(kRefreshEntry, "R1");
    // Created after the entries are stored, because the client picks up its token at creation. No
    // expiry is stored, so creation neither sets a timer nor starts a renewal that would disturb
    // the row.
    auto client = make();
    posted.clear();
    if (c.transportError) {
      client->processResultsOfAuthResponse(ns::URLError{*c.transportError, "failed"});
    } else {
      client->processResultsOfAuthResponse(ns::URLResponse{
          .url = "https://x/token", .statusCode = c.status, .headers = {}, .body = c.body});
    }
    EXPECT_TRUE(posted.empty());  // through the main queue, never at once
    // A single turn of the loop must be enough to deliver the outcome, and it must deliver exactly
    // one notification.
    loop.runOnce();
    ASSERT_EQ(posted.size(), 1u);
    if (c.domain) {
      EXPECT_EQ(posted[0].name, qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification);
      ASSERT_TRUE(posted[0].error);
      EXPECT_EQ(posted[0].error->domain, *c.domain);
      EXPECT_EQ(posted[0].error->code, c.code);
    } else {
      EXPECT_EQ(posted[0].name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
    }
    // A refusal passes on the server's whole JSON answer as its details, so the body is parsed
    // again and compared in full.
    if (c.code == 102) {
      const auto info = dict(posted[0].error->userInfo, "IFS_ERROR_INFO");
      EXPECT_EQ(ns::Value(info), *ns::readJson(c.body));
    }
    // The token in memory and the one in the keychain are checked separately: a client that
    // updated just one of them would work until the next start and then fall back to the other.
    EXPECT_EQ(client->accessToken(), c.accessAfter);
    EXPECT_EQ(entry(kAccessEntry), c.accessAfter);
    EXPECT_EQ(entry(kRefreshEntry), c.refreshAfter);
    EXPECT_EQ(timerIn(*client), c.timer);
    EXPECT_FALSE(client->retrievingToken());
  }
}

TEST_F(OAuth2Test, ARefusedRenewalFromTheServerIsAFailure) {
  // The sign-in comes before the control call, since the error applies to each token request from
  // then on and would make the sign-in itself fail.
  auto client = signedIn();
  crm->control(R"({"tokenError": "invalid_grant"})");
  client->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, 30));
  EXPECT_EQ(posted[0].error->code, 102);
  EXPECT_EQ(text(dict(posted[0].error->userInfo, "IFS_ERROR_INFO"), "error"), "invalid_grant");
}

TEST_F(OAuth2Test, WithoutARefreshTokenNothingIsSentAndTheAccountStays) {
  auto client = signedIn();
  crm->control(R"({"clearRequests": true})");
  // Deleted behind the client's back after the sign-in. The renewal fails with 101 nevertheless,
  // so the refresh token is looked up when it is needed and not remembered from the sign-in.
  ASSERT_TRUE(sec::Keychain::user().deletePassword(kRefreshEntry, kRefreshEntry));
  const auto access = client->accessToken();
  client->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, 30));
  ASSERT_TRUE(posted[0].error);
  EXPECT_EQ(posted[0].error->code, 101);
  EXPECT_TRUE(arrived("/token").empty());
  // A renewal that cannot be sent does not sign the user out: the access token may still be good
  // for a while.
  EXPECT_EQ(client->accessToken(), access);
  EXPECT_FALSE(client->retrievingToken());
}

TEST_F(OAuth2Test, AShortLivedTokenIsRenewedAgainOnlyAfterAPause) {
  auto client = signedIn();
  // A lifetime of 60 seconds lies below the 300 seconds of lead, so the renewal moment is already
  // past when the answer arrives: 60 - 300 = -240. Renewing right away would repeat without end,
  // with each answer causing the next request.
  crm->control(R"({"clearRequests": true, "expiresIn": 60})");
  client->forceRenewalNow();
  // Within five seconds on the clock: the answer, and no second renewal yet.
  ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, 5));
  EXPECT_EQ(posted.back().name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
  EXPECT_EQ(arrived("/token").size(), 1u);
  EXPECT_FALSE(client->retrievingToken());
  // Renewed again ten seconds after the answer: not at once, and not never.
  loop.runFor(8);
  EXPECT_EQ(arrived("/token").size(), 1u);
  EXPECT_TRUE(loop.runUntil([&] { return arrived("/token").size() >= 2; }, 10));
}

TEST_F(OAuth2Test, ALifetimeGivenAsTextIsReadAsItsNumber) {
  // Set before the sign-in, because it is the answer to the code exchange that has to carry the
  // lifetime as text.
  crm->control(R"({"expiresInAsText": true})");
  auto client = signedIn();
  EXPECT_EQ(entry(kExpiryEntry), expiryIn(3600));
  EXPECT_EQ(timerIn(*client), 3600 - 300);
  // Not renewed soon after, as a lifetime of nothing would have it.
  loop.runFor(600);
  // The one request is the sign-in's. Had the text been read as zero, the minimum pause would have
  // led to further requests long before the 600 seconds were over.
  EXPECT_EQ(arrived("/token").size(), 1u);
}

TEST_F(OAuth2Test, ARenewalThatFailedOnTheWayIsTriedAgainLaterAndLater) {
  auto client = signedIn();
  crm->control(R"({"clearRequests": true, "drop": true})");
  client->forceRenewalNow();
  // The wait doubles from 30 up to 480; the next step would be 960 and is held at 900, where it
  // stays. The second 900 shows that the limit is kept and not just reached once.
  const double waits[] = {30, 60, 120, 240, 480, 900, 900};
  for (std::size_t i = 0; i < std::size(waits); ++i) {
    SCOPED_TRACE("failure " + std::to_string(i + 1));
    // Within two seconds on the clock: the try (a second after the last check) and its answer.
    ASSERT_TRUE(loop.runUntil([&] { return posted.size() == i + 1; }, 2));
    ASSERT_TRUE(posted.back().error);
    EXPECT_EQ(posted.back().error->domain, "NSURLErrorDomain");
    EXPECT_EQ(posted.back().error->code, ns::kURLErrorNetworkConnectionLost);
    ASSERT_TRUE(timerIn(*client));
    // The wait counts from the moment the failure was announced, not from the start of the
    // request. Both are sums of floating-point seconds, hence the small tolerance.
    EXPECT_NEAR(*timerIn(*client), posted.back().at + waits[i], 1e-6);
    // Not tried before its time.
    loop.runFor(waits[i] - 1);
    // One second before the wait ends there is still no new request. The next round, or the lines
    // after the loop, then finds the try within its two seconds.
    EXPECT_EQ(arrived("/token").size(), i + 1);
  }
  // Once a renewal goes through, the regular timer is back and the waits start over.
  crm->control(R"({"clearRequests": true})");
  // The control call just before replaced the server's behaviour as a whole, so connections are no
  // longer dropped. The try still pending from the seventh failure is the one that goes through.
  const std::size_t before = posted.size();
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() > before; }, 2));
  EXPECT_EQ(posted.back().name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
  ASSERT_TRUE(timerIn(*client));
  EXPECT_NEAR(*timerIn(*client), posted.back().at + 3300, 1e-6);
  crm->control(R"({"drop": true})");
  client->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() > before + 1; }, 2));
  ASSERT_TRUE(timerIn(*client));
  // The wait is 30 again and not 900, so the success in between has reset the row of waits.
  EXPECT_NEAR(*timerIn(*client), posted.back().at + 30, 1e-6);
  crm->control("{}");
}

TEST_F(OAuth2Test, ACodeExchangeThatFailedOnTheWayIsNotRepeated) {
  auto settings = oauthSettings();
  // The page is still served by the test server; just the exchange goes to a port that refuses the
  // connection. The sign-in thus gets as far as a valid code before it fails.
  settings.tokenURL = "https://127.0.0.1:1/token";  // nothing listens there
  auto client = SimpleOAuth2::make(settings);
  ASSERT_TRUE(client);
  signIn(*client);
  ASSERT_EQ(posted.size(), 1u);
  ASSERT_TRUE(posted[0].error);
  EXPECT_EQ(posted[0].error->code, ns::kURLErrorCannotConnectToHost);
  EXPECT_EQ(timerIn(*client), std::nullopt);  // a code is good once: nothing to try again
  // Longer than the longest wait of 900 seconds, so a repetition at any step of the row of waits
  // would have shown.
  loop.runFor(1000);
  EXPECT_EQ(posted.size(), 1u);
}

// --- The renewal timer ---------------------------------------------------------------------------

TEST_F(OAuth2Test, TimerTableAtCreation) {
  struct Case {
    const char* name;
    std::optional<double> expiresIn;  // stored expiry from now; none: nothing stored
    std::optional<double> timer;      // expected timer, from now
    bool renewsAtOnce;
    bool announcedAtCreation;
  };
  // With 3600 seconds left the timer is set to 3300; with 200 the moment 300 seconds before the
  // end is past, so the client renews at once. In the second row the year limits the timer itself,
  // so no 300 is taken off. The last row lands on the zero of the stored date scale, which counts
  // as no expiry and not as one long past.
  const Case cases[] = {
      {"far", 3600, 3300, false, true},
      {"further than a token lives", 1e300, 365 * 86400, false, true},
      {"near", 200, std::nullopt, true, false},
      {"passed", -100, std::nullopt, true, false},
      {"nothing stored", std::nullopt, std::nullopt, false, false},
      {"zero", -(kStart - qv::crm::kReferenceDateOffset), std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home->path() / "Library");
    crm->control(R"({"clearRequests": true})");
    // A real refresh token, so that a renewal succeeds.
    signedIn().reset();
    // Drops the record of the sign-in, so that the request counted below can only come from the
    // client created for this row.
    crm->control(R"({"clearRequests": true})");
    posted.clear();
    if (c.expiresIn) {
      storeEntry(kExpiryEntry, expiryIn(*c.expiresIn));
    } else {
      // The sign-in has stored an expiry of its own, which must go for this row to have none.
      ASSERT_TRUE(sec::Keychain::user().deletePassword(kExpiryEntry, kExpiryEntry));
    }
    const auto client = make();
    EXPECT_TRUE(posted.empty());  // nothing during creation itself
    EXPECT_EQ(timerIn(*client), c.timer);
    // While a renewal is under way there is no timer; its answer sets the next one.
    EXPECT_EQ(client->retrievingToken(), c.renewsAtOnce);
    // The result is not checked on purpose: the rows that expect no notification let the full 30
    // seconds pass, which shows that none comes late.
    loop.runUntil([&] { return !posted.empty(); }, 30);
    if (c.renewsAtOnce) {
      ASSERT_EQ(arrived("/token").size(), 1u);
      EXPECT_EQ(text(dict(arrived("/token")[0], "form"), "grant_type"), "refresh_token");
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
      EXPECT_EQ(timerIn(*client), 3600 - 300);
    } else {
      EXPECT_TRUE(arrived("/token").empty());
      EXPECT_EQ(posted.size(), c.announcedAtCreation ? 1u : 0u);
    }
  }
}

TEST_F(OAuth2Test, AStoredExpiryWithoutAReadableTokenIsNoTokenHeld) {
  // The expiry alone would ask for a timer and an announcement when it lies ahead, and for a
  // renewal when its moment has passed. Each of the ways to have no usable token is set against
  // it, because the token has to be looked at before the expiry is acted on.
  enum class Token { missing, empty, unreadable };
  struct Case {
    const char* name;
    Token token;
    double expiresIn;  // the stored expiry, from now
  };
  const Case cases[] = {
      {"missing, expiry ahead", Token::missing, 3600},
      {"missing, renewal moment passed", Token::missing, 200},
      {"empty, expiry ahead", Token::empty, 3600},
      {"unreadable, expiry ahead", Token::unreadable, 3600},
      {"unreadable, renewal moment passed", Token::unreadable, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home->path() / "Library");
    crm->control(R"({"clearRequests": true})");
    posted.clear();
    // A refresh token is there in each row, so the absence of a request cannot be explained by
    // having nothing to renew with.
    storeEntry(kRefreshEntry, "R1");
    storeEntry(kExpiryEntry, expiryIn(c.expiresIn));
    // The unreadable row does store a token; it is the keychain passed to the client that refuses
    // to hand it out.
    if (c.token != Token::missing) storeEntry(kAccessEntry, c.token == Token::empty ? "" : "A1");
    const auto client = SimpleOAuth2::make(
        oauthSettings(), c.token == Token::unreadable ? keychainUnreadableFor(kAccessEntry)
                                                      : qv::crm::TokenKeychain::user());
    ASSERT_TRUE(client);
    loop.runFor(5);
    EXPECT_EQ(names(), std::vector<std::string>{});  // no success with an empty key
    EXPECT_FALSE(client->accessToken());
    EXPECT_EQ(timerIn(*client), std::nullopt);
    EXPECT_TRUE(arrived("/token").empty());
    EXPECT_FALSE(client->retrievingToken());
  }
}

TEST_F(OAuth2Test, TheTimerRenewsFollowsTheNetworkAndTheClock) {
  auto client = signedIn();
  crm->control(R"({"clearRequests": true})");
  ASSERT_EQ(timerIn(*client), 3300);

  // Going offline takes the timer away, since a renewal could not be sent; coming back sets it
  // from the stored expiry.
  setOnline(false);
  EXPECT_EQ(timerIn(*client), std::nullopt);
  setOnline(true);
  EXPECT_EQ(timerIn(*client), 3300);

  // The clock was set: the timer is rebuilt from what is stored.
  storeEntry(kExpiryEntry, expiryIn(1000));
  ns::NotificationCenter::defaultCenter().post(std::string(ns::kSystemClockDidChangeNotification));
  // The stored expiry was changed without telling the client, so 1000 - 300 = 700 shows that the
  // timer is computed from the keychain and not from a remembered date.
  EXPECT_EQ(timerIn(*client), 700);

  // It fires in the common modes too, and the renewal sets the next one.
  loop.runFor(699, ns::kModalPanelRunLoopMode);
  // The loop ran in the mode of a modal panel and stopped one second short of the timer. A timer
  // registered for the default mode alone would not fire while such a panel is open.
  EXPECT_TRUE(arrived("/token").empty());
  loop.runUntil([&] { return !posted.empty(); }, 5, ns::kModalPanelRunLoopMode);
  ASSERT_EQ(arrived("/token").size(), 1u);
  // The renewal happened 700 seconds after the start and the new token lives 3600 seconds, so the
  // next timer stands at 700 + 3600 - 300 = 4000.
  EXPECT_EQ(timerIn(*client), 700 + 3300);
}

TEST_F(OAuth2Test, ARenewalWhileOfflineIsTriedAgainTenSecondsLater) {
  auto client = signedIn();
  crm->control(R"({"clearRequests": true})");
  storeEntry(kExpiryEntry, expiryIn(400));
  setOnline(false);
  EXPECT_EQ(timerIn(*client), std::nullopt);
  // The clock is set while offline: the timer comes back from the stored expiry.
  ns::NotificationCenter::defaultCenter().post(std::string(ns::kSystemClockDidChangeNotification));
  // The stored 400 seconds less 300 give 100. The clock change sets the timer although there is no
  // connection, which is how it can come to fire while offline.
  ASSERT_EQ(timerIn(*client), 100);

  loop.runFor(100);  // it fires and finds no connection
  // A timer that fires offline sends nothing, announces nothing and sets itself ten seconds ahead.
  // This repeats at 110 and 120, so the renewal is not lost and the user is not told about each
  // try.
  EXPECT_EQ(timerIn(*client), 100 + 10);
  loop.runFor(10);
  EXPECT_EQ(timerIn(*client), 110 + 10);
  EXPECT_TRUE(arrived("/token").empty());
  EXPECT_FALSE(client->retrievingToken());
  EXPECT_TRUE(posted.empty());

  setOnline(true);  // rebuilt from the stored expiry, whose renewal moment has passed
  ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, 30));
  EXPECT_EQ(arrived("/token").size(), 1u);
  EXPECT_EQ(posted.back().name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
}

// --- Deauthorising ---------------------------------------------------------------------------

TEST_F(OAuth2Test, DeauthorisingDiscardsARenewalInFlight) {
  auto client = signedIn();
  // The server holds its answer back for half a second, so that the sign-out falls between the
  // request and the answer.
  crm->control(R"({"slow": 0.5, "clearRequests": true})");
  client->forceRenewalNow();
  EXPECT_TRUE(client->retrievingToken());
  EXPECT_TRUE(client->deauthorize());
  EXPECT_FALSE(client->accessToken());
  EXPECT_EQ(timerIn(*client), std::nullopt);
  // The answer arrives and is dropped: nothing stored, nothing announced.
  ASSERT_TRUE(loop.runUntil([&] { return arrived("/token").size() == 1; }, 30));
  // Well beyond the half second of delay, so the answer has had time to reach the client. A client
  // that stored it would sign the user in again after the sign-out.
  loop.runFor(2);
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(entry(kAccessEntry));
  EXPECT_FALSE(entry(kRefreshEntry));
  EXPECT_FALSE(entry(kExpiryEntry));
  EXPECT_FALSE(client->accessToken());
  EXPECT_EQ(timerIn(*client), std::nullopt);
}

TEST_F(OAuth2Test, DeauthorisingReportsAFailedDeleteAndRemovesTheRest) {
  // Later on the clock than the other tests, so that this test's log file is the newest.
  clock.useVirtualTime(kStart + 2 * 86400);
  {
    // First the plain case, where the three entries go and the status is a success. The block ends
    // the life of this client before the next one is made.
    auto client = signedIn();
    EXPECT_TRUE(client->deauthorize());
    EXPECT_FALSE(entry(kAccessEntry) || entry(kRefreshEntry) || entry(kExpiryEntry));
  }
  signedIn().reset();
  const auto access = entry(kAccessEntry);
  ASSERT_TRUE(access);
  const auto client = SimpleOAuth2::make(oauthSettings(), keychainFailingFor(kAccessEntry));
  ASSERT_TRUE(client);
  // Lets the announcement of the held token be delivered before the part that is tested.
  loop.runOnce();
  const std::string line = std::string("Could not delete the keychain entry ") + kAccessEntry;
  // The log may already hold such lines, so just the increase is judged.
  const std::size_t linesBefore = occurrences(logText(), line);

  const ns::Status status = client->deauthorize();
  ASSERT_FALSE(status);
  // The message must tell which entry is concerned without giving away its value.
  EXPECT_NE(status.error().find(kAccessEntry), std::string::npos) << status.error();
  EXPECT_EQ(status.error().find(*access), std::string::npos) << status.error();
  // What could be removed is gone; the token is forgotten in memory all the same.
  EXPECT_EQ(entry(kAccessEntry), access);
  // The delete that failed did not keep the other two from being removed.
  EXPECT_FALSE(entry(kRefreshEntry));
  EXPECT_FALSE(entry(kExpiryEntry));
  EXPECT_FALSE(client->accessToken());
  EXPECT_EQ(timerIn(*client), std::nullopt);
  const std::string logs = logText();
  EXPECT_EQ(occurrences(logs, line) - linesBefore, 1u);
  EXPECT_EQ(logs.find(*access), std::string::npos);
}

// --- Secrets ---------------------------------------------------------------------------------

TEST_F(OAuth2Test, NoSecretReachesTheLogsTheSettingsOrAFailuresDetails) {
  clock.useVirtualTime(kStart + 3 * 86400);
  qv::core::SettingsDomain domain;
  ASSERT_TRUE(domain.setObject("ApplicationName", "acme"));  // the settings file is there
  // Collects the text of each failure in the test, so that one search at the end covers them
  // together. Nothing clears it in between.
  std::string details;                                       // every failure's user info, as text
  const auto watch = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification), nullptr,
      [&](const ns::Notification& note) { details += ns::Value(note.userInfo).description(); });

  // A sign-in, a renewal, and then the failures that carry details: a refused renewal, one that
  // broke off on the way, and a redirect with an error beside a code.
  auto client = make();
  signIn(*client);
  const std::string code = text(dict(arrived("/token").at(0), "form"), "code");
  const auto access = entry(kAccessEntry);
  const auto refresh = entry(kRefreshEntry);
  ASSERT_TRUE(access && refresh);
  client->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() == 2; }, 30));
  const auto renewedAccess = entry(kAccessEntry);
  const auto renewedRefresh = entry(kRefreshEntry);
  ASSERT_TRUE(renewedAccess && renewedRefresh && *renewedRefresh != *refresh);
  crm->control(R"({"tokenError": "invalid_grant"})");
  client->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() == 3; }, 30));
  crm->control(R"({"drop": true})");
  client->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() == 4; }, 30));
  crm->control("{}");
  // Needed before the next sign-in page: with a token held, the client would announce it and load
  // nothing. It also takes away the timer that the broken renewal left for another try.
  ASSERT_TRUE(client->deauthorize());
  const auto view = signInPage(*client);
  client->decidePolicyForNavigation(
      *view,
      {.url = std::string(kRedirect) + "?error=access_denied&code=" + ns::percentEncode(code) +
              "&state=" + tokenStateOfLastAuthorize()},
      view->mainFrame(), webkit::PolicyDecisionListener([](bool) {}));
  ASSERT_TRUE(loop.runUntil([&] { return posted.size() == 5; }, 30));
  EXPECT_EQ(names(), (std::vector<std::string>{"SimpleOAuth2AuthorizationNotification",
                                               "SimpleOAuth2AuthorizationNotification",
                                               "SimpleOAuth2AuthorizationFailedNotification",
                                               "SimpleOAuth2AuthorizationFailedNotification",
                                               "SimpleOAuth2AuthorizationFailedNotification"}));

  // What is searched is there: log files with lines of this run, the settings, the details.
  const std::string logs = logText();
  std::size_t logFiles = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(logHome->path()))
    logFiles += file.is_regular_file() && file.file_size() > 0;
  // These checks are fatal because the searches below look for what must be absent, and they would
  // succeed just as well on empty texts.
  ASSERT_GT(logFiles, 0u);
  ASSERT_NE(logs.find("Renewing the access token at:"), std::string::npos);
  ASSERT_NE(logs.find("OAuth connection:"), std::string::npos);
  const std::string settings = settingsFileText();
  ASSERT_NE(settings.find("acme"), std::string::npos);
  ASSERT_NE(details.find("invalid_grant"), std::string::npos) << details;
  ASSERT_NE(details.find("access_denied"), std::string::npos) << details;

  const std::string basic = base64(std::string(kClientId) + ":" + kClientSecret);
  for (const std::string& secret : {*access, *refresh, *renewedAccess, *renewedRefresh, code,
                                    std::string(kClientSecret), basic}) {
    // A very short value could turn up in a log by chance. The client secret, with its ten
    // characters, just meets the limit.
    ASSERT_GE(secret.size(), 10u) << "a value too short to search for: " << secret;
    // A logged address or request body would hold the escaped spelling, which a search for the raw
    // value misses: the secret's ampersand, for instance, would appear as "%26".
    for (const std::string& form : {secret, ns::formEncode(secret), ns::percentEncode(secret)}) {
      EXPECT_EQ(logs.find(form), std::string::npos) << "in the logs: " << form;
      EXPECT_EQ(settings.find(form), std::string::npos) << "in the settings: " << form;
      EXPECT_EQ(details.find(form), std::string::npos) << "in a failure's details: " << form;
    }
  }
}

// --- Storage ---------------------------------------------------------------------------------

TEST_F(OAuth2Test, EntriesLeftInTheSettingsMoveIntoTheKeychain) {
  qv::core::SettingsDomain domain;
  // The settings use the same names as the keychain entries. The fourth value is not a token entry
  // and must survive the move.
  ASSERT_TRUE(domain.update([&](ns::Dictionary& settings) {
    settings[kAccessEntry] = "legacy-access";
    settings[kRefreshEntry] = "legacy-refresh";
    settings[kExpiryEntry] = expiryIn(3600);
    settings["ApplicationName"] = "acme";
  }));
  // Creating the client is what moves the entries, and it uses them at once: the token and the
  // timer are right without a restart.
  const auto client = make();
  EXPECT_EQ(client->accessToken(), "legacy-access");
  EXPECT_EQ(entry(kAccessEntry), "legacy-access");
  EXPECT_EQ(entry(kRefreshEntry), "legacy-refresh");
  EXPECT_EQ(entry(kExpiryEntry), expiryIn(3600));
  EXPECT_EQ(timerIn(*client), 3300);
  const auto left = domain.read();
  // The whole dictionary is compared, so a token entry left behind and a lost setting would both
  // show.
  EXPECT_EQ(left, (ns::Dictionary{{"ApplicationName", "acme"}}));
  const std::string file = settingsFileText();
  EXPECT_EQ(file.find("legacy-access"), std::string::npos);
  EXPECT_EQ(file.find("legacy-refresh"), std::string::npos);

  // A write removes a copy that reappeared in the settings; a delete removes both.
  ASSERT_TRUE(domain.setObject(kAccessEntry, "stale"));
  EXPECT_TRUE(client->store().setStoredToken("new-access", kAccessEntry));
  EXPECT_FALSE(domain.objectForKey(kAccessEntry));
  ASSERT_TRUE(domain.setObject(kRefreshEntry, "stale"));
  EXPECT_TRUE(client->store().deleteTokenForKey(kRefreshEntry));
  EXPECT_FALSE(domain.objectForKey(kRefreshEntry));
  EXPECT_FALSE(entry(kRefreshEntry));
}

// One change to the store and what must be left of the value in each of the two places. The label
// also becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct StoreCase {
  const char* label;
  bool remove;  // else a write of "new"
  bool keychainFails;
  // expected:
  std::optional<std::string> keychainAfter;
  bool copyLeft;  // the settings copy
};
// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of StoreCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StoreCase& c, std::ostream* out) {
  *out << c.label;
}

class TokenStoreTest : public OAuth2Test, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(TokenStoreTest, AFailedKeychainChangeIsReportedAndLosesNoValue) {
  const StoreCase& c = GetParam();
  storeEntry(kRefreshEntry, "old");
  qv::core::SettingsDomain domain;
  ASSERT_TRUE(domain.setObject(kRefreshEntry, "old"));
  // The store is used directly, without a client, so its returned status is seen as it is.
  const qv::crm::TokenStore store(domain.name(), c.keychainFails ? keychainFailingFor(kRefreshEntry)
                                                                 : qv::crm::TokenKeychain::user());
  const ns::Status status = c.remove ? store.deleteTokenForKey(kRefreshEntry)
                                     : store.setStoredToken("new", kRefreshEntry);
  EXPECT_EQ(status.ok(), !c.keychainFails);
  if (c.keychainFails) {
    EXPECT_NE(status.error().find(kRefreshEntry), std::string::npos) << status.error();
    // The message names the entry but holds neither the value that was to be written nor the one
    // that is stored.
    EXPECT_EQ(status.error().find("new"), std::string::npos) << status.error();
    EXPECT_EQ(status.error().find("old"), std::string::npos) << status.error();
  }
  EXPECT_EQ(entry(kRefreshEntry), c.keychainAfter);
  // A failed write keeps the settings copy, because the new value has no other place yet. A failed
  // delete removes it all the same, since the purpose was to have fewer copies of the value and
  // not more.
  EXPECT_EQ(domain.objectForKey(kRefreshEntry).has_value(), c.copyLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TokenStoreTest,
    ::testing::Values(StoreCase{"WriteReplacesAndRemovesTheCopy", false, false, "new", false},
                      StoreCase{"FailedWriteKeepsOldValueAndCopy", false, true, "old", true},
                      StoreCase{"DeleteRemovesBoth", true, false, std::nullopt, false},
                      StoreCase{"FailedDeleteStillRemovesTheCopy", true, true, "old", false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(OAuth2Test, ARotatedRefreshTokenThatCannotBeStoredKeepsTheOldOneAndIsLoggedOnce) {
  // A day later on the clock than the other tests of the program: the log files are ordered by
  // their moment of creation, and the file this test writes must be the newest, never one pruned
  // as older when every test of a run starts at the same moment.
  clock.useVirtualTime(kStart + 86400);
  signedIn().reset();
  const auto old = entry(kRefreshEntry);
  ASSERT_TRUE(old);
  // An earlier release's copy is still in the settings too.
  qv::core::SettingsDomain domain;
  ASSERT_TRUE(domain.setObject(kRefreshEntry, *old));
  // Built on the entries the previous client left. Reads still work, so the renewal can be sent
  // with the old refresh token; it is the storing of the new one that fails.
  const auto client = SimpleOAuth2::make(oauthSettings(), keychainFailingFor(kRefreshEntry));
  ASSERT_TRUE(client);
  loop.runOnce();
  // The announcement made at creation was delivered by the turn of the loop before; left in the
  // list, it would end the wait below before the renewal was answered.
  posted.clear();
  const std::string line = std::string("Could not store the keychain entry ") + kRefreshEntry;
  const std::size_t linesBefore = occurrences(logText(), line);

  client->forceRenewalNow();
  ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, 30));
  // The renewal counts as a success although the refresh token could not be stored, since the new
  // access token can be used.
  EXPECT_EQ(posted[0].name, qv::crm::kMRPSimpleOAuth2AuthorizationNotification);
  // The new access token and expiry are stored; the refresh token stays the old one, in the
  // keychain and in the settings, so there is never a moment without one.
  EXPECT_EQ(entry(kAccessEntry), client->accessToken());
  EXPECT_EQ(entry(kRefreshEntry), old);
  const auto copy = domain.objectForKey(kRefreshEntry);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, ns::Value(*old));

  const std::string logs = logText();
  // Exactly one more line than before: the failure is neither passed over nor repeated.
  EXPECT_EQ(occurrences(logs, line) - linesBefore, 1u);
  for (const std::string& secret : {*old, *client->accessToken()})
    EXPECT_EQ(logs.find(secret), std::string::npos);
}

}  // namespace

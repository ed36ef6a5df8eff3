// The stand-in CRM's sign-in page and token endpoint, as the OAuth2 client will meet them.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/url_loading.h"
#include "platform/xmlrpc/client.h"
#include "tests/support/standin_crm.h"

namespace {

using ns::Value;

// The scheme belongs to an app and not to the web, so no HTTP client can follow it. The tests read
// the redirect's address and never load it.
constexpr const char* kRedirect = "x-quorvella://oauth.quorvella.test/cb";
// The same address percent-encoded, with "://" as %3A%2F%2F, since the form bodies and query
// strings below are put together by hand. The two must change together: requests send this one,
// answers are compared with the plain one.
constexpr const char* kEncodedRedirect = "x-quorvella%3A%2F%2Foauth.quorvella.test%2Fcb";

// What one request brought back. The location stays empty when the answer is no redirect, and the
// status stays 0 when no answer came.
struct HttpAnswer {
  long status = 0;
  std::string location;
  std::string body;
};

class StandinSignIn : public ::testing::Test {
 protected:
  // These two values are the client that the forms and the Basic headers below name. Changing them
  // here means changing the forms and the base64 text as well.
  static void SetUpTestSuite() {
    crm = std::make_unique<qvtest::StandinCrm>(
        std::vector<std::string>{"--client-id", "client123", "--client-secret", "s3cret"});
  }
  static void TearDownTestSuite() { crm.reset(); }
  void SetUp() override { crm->control("{}"); }

  // Sends a GET when no form is given and a POST when there is one. Redirects are not followed,
  // which is curl's default, so a 302 comes back to the caller with its address.
  static HttpAnswer http(const std::string& path, const std::string* form = nullptr,
                         const std::string& authorization = "") {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    HttpAnswer answer;
    const std::string url = crm->baseUrl() + path;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, crm->caFile().c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    // curl keeps only a pointer to the list, so it has to live until the transfer is over. The
    // appended text itself is copied, which lets the temporary string go at once.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    if (!authorization.empty())
      headers.reset(curl_slist_append(nullptr, ("Authorization: " + authorization).c_str()));
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    // curl does not copy this body either. The caller's string must stay alive and unchanged
    // through the transfer, hence the named form variables in the tests.
    if (form) curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, form->c_str());
    // The plus sign turns the lambda into a plain function pointer. The setter takes variable
    // arguments and would not convert it by itself.
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          // Any other number than the bytes handed in would make curl abort the transfer as a
          // write error.
          return size * count;
        });
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
    EXPECT_EQ(curl_easy_perform(easy.get()), CURLE_OK);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    char* location = nullptr;
    // Gives the address a redirect would have led to, or null when there was none. The text
    // belongs to the handle, so it is copied before the handle is cleaned up.
    curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location);
    if (location) answer.location = location;
    return answer;
  }

  // A body that is no JSON fails the test and gives an empty dictionary. JSON of another type than
  // an object gives an empty dictionary too, without a failure of its own.
  static ns::Dictionary json(const HttpAnswer& answer) {
    auto value = ns::readJson(answer.body);
    EXPECT_TRUE(value.ok()) << answer.body;
    return value.ok() && value->as<ns::Dictionary>() ? *value->as<ns::Dictionary>()
                                                     : ns::Dictionary{};
  }

  // Signs in as the fixture's user and returns the code from the redirect.
  static std::string signIn(const std::string& state) {
    // In a form body %40 stands for "@" and "+" for a space, so the password sent is "correct
    // horse".
    const std::string form = std::string("client_id=client123&redirect_uri=") + kEncodedRedirect +
                             "&state=" + state +
                             "&username=ada%40acme.test&password=correct+horse&action=allow";
    const auto answer = http("/login", &form);
    EXPECT_EQ(answer.status, 302);
    // For the state "abc" the redirect must begin with kRedirect and "?state=abc&code=". What
    // follows that prefix is taken whole as the code.
    const std::string prefix = std::string(kRedirect) + "?state=" + state + "&code=";
    EXPECT_EQ(answer.location.rfind(prefix, 0), 0u) << answer.location;
    return answer.location.substr(prefix.size());
  }

  // Builds the body for the token endpoint, with the client's credentials in the form itself. The
  // redirect address is the one signIn sent.
  static std::string exchange(const std::string& code) {
    return "grant_type=authorization_code&client_id=client123&client_secret=s3cret&code=" + code +
           "&redirect_uri=" + kEncodedRedirect;
  }

  static inline std::unique_ptr<qvtest::StandinCrm> crm;
};

TEST_F(StandinSignIn, ThePageHoldsASignInFormThatPostsToLogin) {
  const auto page = http(std::string("/app/oauth/authorize?client_id=client123&redirect_uri=") +
                         kEncodedRedirect + "&response_type=code&scope=full&state=s1");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form method=\"post\" action=\"/login\">"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"username\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);
  // The form carries the request's state and redirect address along, so that the post to /login
  // can hand them back in its redirect.
  EXPECT_NE(page.body.find("name=\"state\" value=\"s1\""), std::string::npos);
  EXPECT_NE(page.body.find(std::string("value=\"") + kRedirect + "\""), std::string::npos);

  EXPECT_EQ(http("/app/oauth/authorize?client_id=other&redirect_uri=x&response_type=code").status,
            400);
}

// Runs the whole chain: sign-in, code, token, then a real API call with that token. The same form
// is sent again at the end to show that the code is spent.
TEST_F(StandinSignIn, CodeExchangeGivesTokensThatTheApiAccepts) {
  const std::string form = exchange(signIn("abc"));
  const auto answer = http("/token", &form);
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto tokens = json(answer);
  EXPECT_EQ(*ns::find(tokens, "scope"), Value("full|acme.crm.test"));
  EXPECT_EQ(*ns::find(tokens, "expires_in"), Value(3600));
  EXPECT_EQ(*ns::find(tokens, "token_type"), Value("bearer"));
  ASSERT_NE(ns::find(tokens, "refresh_token"), nullptr);
  const std::string access = *ns::find(tokens, "access_token")->as<std::string>();

  // The record holds the form as the server decoded it.
  const auto records = crm->requests();
  // The token request is the latest record only because nothing else has been sent since. The API
  // call has to stay below this block.
  const auto& last = *records.back().as<ns::Dictionary>();
  const auto& decoded = *ns::find(last, "form")->as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(decoded, "redirect_uri"), Value(kRedirect));
  EXPECT_EQ(*ns::find(decoded, "client_secret"), Value("s3cret"));

  // The http helper sets the certificate on its own handle, but xmlrpc::send takes it from these
  // settings. They must be in place before the first call over TLS.
  ns::setURLLoadingSettings({.caFile = crm->caFile()});
  auto info = xmlrpc::send({crm->apiUrl(access), "DataService.getUserInfo", {}});
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(*ns::find(*info.response().object.as<ns::Dictionary>(), "localUserId"), Value(7));

  // A code is good once.
  EXPECT_EQ(*ns::find(json(http("/token", &form)), "error"), Value("invalid_grant"));
}

// The service names an added action's kind: without "IsAppointment" a note, with it a task.
TEST_F(StandinSignIn, AnAddedActionIsANoteUnlessItSaysWhetherItIsAnAppointment) {
  const std::string form = exchange(signIn("kind"));
  const auto answer = http("/token", &form);
  ASSERT_EQ(answer.status, 200) << answer.body;
  const std::string access = *ns::find(json(answer), "access_token")->as<std::string>();
  ns::setURLLoadingSettings({.caFile = crm->caFile()});
  // Adds an action with the given values, then loads it back and returns the kind the service gave
  // it. A failure at any step gives an empty string, which matches none of the expected kinds.
  const auto kindOf = [&](ns::Dictionary values) {
    auto added = xmlrpc::send(
        {crm->apiUrl(access), "DataService.add", {access, "ContactAction", Value(values)}});
    EXPECT_TRUE(added.ok()) << added.error().message;
    // A fatal assertion cannot be used in a lambda that returns a value, so the failure is noted
    // above and the lambda is left by hand.
    if (!added.ok()) return std::string();
    auto loaded = xmlrpc::send({crm->apiUrl(access),
                                "DataService.load",
                                {access, "ContactAction", added.response().object,
                                 Value(ns::Array{Value("ObjectType")})}});
    EXPECT_TRUE(loaded.ok());
    const auto* row = loaded.ok() ? loaded.response().object.as<ns::Dictionary>() : nullptr;
    const Value* kind = row ? ns::find(*row, "ObjectType") : nullptr;
    return kind && kind->as<std::string>() ? *kind->as<std::string>() : std::string();
  };
  EXPECT_EQ(kindOf({{"ActionDescription", Value("Call back")}}), "Note");
  // The flag's presence decides and not its value: 0 here and 1 in the next case both give a task.
  EXPECT_EQ(kindOf({{"ActionDescription", Value("Visit")}, {"IsAppointment", Value(0)}}), "Task");
  EXPECT_EQ(kindOf({{"ActionDescription", Value("Lunch")}, {"IsAppointment", Value(1)}}), "Task");
  // A kind that is named outright is kept, and no flag is needed for it.
  EXPECT_EQ(kindOf({{"ActionDescription", Value("Set")}, {"ObjectType", Value("Appointment")}}),
            "Appointment");
}

// The refresh token is used once with success, once more after it is spent, and a third time with
// a wrong client secret.
TEST_F(StandinSignIn, RenewalWithBasicAuthRotatesTheRefreshToken) {
  const std::string form = exchange(signIn("r"));
  const auto first = json(http("/token", &form));
  const std::string refresh = *ns::find(first, "refresh_token")->as<std::string>();
  // The body names no client. The credentials travel in the Authorization header instead, unlike
  // in the code exchange.
  const std::string renew = "grant_type=refresh_token&refresh_token=" + refresh;
  // "client123:s3cret" in base64.
  const auto renewed = http("/token", &renew, "Basic Y2xpZW50MTIzOnMzY3JldA==");
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  // The renewal hands out a different refresh token. A client must store the new one, because the
  // old one is refused from here on.
  EXPECT_NE(*ns::find(json(renewed), "refresh_token"), Value(refresh));

  const auto again = http("/token", &renew, "Basic Y2xpZW50MTIzOnMzY3JldA==");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(*ns::find(json(again), "error"), Value("invalid_grant"));

  // The refresh token is already spent here, yet the error is about the client. The credentials
  // are therefore checked before the token.
  const auto badClient = http("/token", &renew, "Basic Y2xpZW50MTIzOndyb25n");  // client123:wrong
  EXPECT_EQ(badClient.status, 401);
  EXPECT_EQ(*ns::find(json(badClient), "error"), Value("invalid_client"));
}

TEST_F(StandinSignIn, DenyWrongPasswordAndTheErrorSwitch) {
  // Refusing access needs neither user name nor password, so the form leaves both out.
  const std::string deny =
      std::string("client_id=client123&redirect_uri=") + kEncodedRedirect + "&state=d&action=deny";
  const auto denied = http("/login", &deny);
  EXPECT_EQ(denied.status, 302);
  // Searching backwards from position 0 tests for a prefix, so more parameters may follow the
  // error.
  EXPECT_EQ(denied.location.rfind(std::string(kRedirect) + "?state=d&error=access_denied", 0), 0u)
      << denied.location;

  const std::string wrong = std::string("client_id=client123&redirect_uri=") + kEncodedRedirect +
                            "&username=ada%40acme.test&password=nope&action=allow";
  const auto page = http("/login", &wrong);
  // A wrong password shows a page again with status 200. Only allowing with the right password, or
  // denying, sends the browser back to the redirect address.
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Wrong email or password"), std::string::npos);

  // The switch touches the token endpoint alone: the sign-in after it still yields a code, and
  // only the exchange is refused.
  crm->control(R"({"tokenError": "invalid_grant"})");
  const std::string form = exchange(signIn("e"));
  const auto refused = http("/token", &form);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(*ns::find(json(refused), "error"), Value("invalid_grant"));
}

}  // namespace

namespace {

// Dropping the calls of one method leaves the others answered; opt-ins and opt-outs are recorded.
TEST_F(StandinSignIn, DropListedMethodsAloneAndRecordOptStatus) {
  // The token is fetched before any method is dropped and serves all the calls below.
  const std::string form = exchange(signIn("drop"));
  const auto answer = http("/token", &form);
  ASSERT_EQ(answer.status, 200) << answer.body;
  const std::string access = *ns::find(json(answer), "access_token")->as<std::string>();
  ns::setURLLoadingSettings({.caFile = crm->caFile()});
  // Puts the access token in front of the given parameters, as each method called here expects it
  // first. The array is taken by value so that it can be changed and then moved on.
  const auto call = [&](const char* method, ns::Array params) {
    params.insert(params.begin(), Value(access));
    return xmlrpc::send({crm->apiUrl(access), method, std::move(params)});
  };
  crm->control(R"({"drop": ["ContactService.add"]})");
  EXPECT_FALSE(
      call("ContactService.add", {Value(ns::Dictionary{{"FirstName", Value("Kim")}})}).ok());
  EXPECT_TRUE(call("APIEmailService.optIn", {Value("kim@example.com"), Value("Quorvella")}).ok());
  // An empty object lifts the drop but keeps the data: the opt-in made before it is still found by
  // the query below.
  crm->control("{}");
  EXPECT_TRUE(
      call("ContactService.add", {Value(ns::Dictionary{{"FirstName", Value("Kim")}})}).ok());
  EXPECT_TRUE(call("APIEmailService.optOut", {Value("lee@example.com"), Value("Quorvella")}).ok());
  // The empty dictionary sets no condition, so the rows of both addresses come back, each with the
  // two fields asked for.
  const auto status = call("DataService.query",
                           {Value("_EmailOptStatus"), Value(10), Value(0), Value(ns::Dictionary{}),
                            Value(ns::Array{Value("Email"), Value("OptIn")})});
  ASSERT_TRUE(status.ok()) << status.error().message;
  const auto* rows = status.response().object.as<ns::Array>();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(*ns::find(*(*rows)[0].as<ns::Dictionary>(), "Email"), Value("kim@example.com"));
  EXPECT_EQ(*ns::find(*(*rows)[0].as<ns::Dictionary>(), "OptIn"), Value(1));
  EXPECT_EQ(*ns::find(*(*rows)[1].as<ns::Dictionary>(), "Email"), Value("lee@example.com"));
  EXPECT_EQ(*ns::find(*(*rows)[1].as<ns::Dictionary>(), "OptIn"), Value(0));
}

}  // namespace

// The web view against the stand-in CRM's sign-in page: load callbacks on later turns, every hop
// through the policy delegate, redirects to other schemes handed to it, and forms posted as a
// person would.

#include "platform/webkit/web_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "platform/webkit/web_frame_view.h"
#include "tests/platform/foundation/main_thread_fixture.h"
#include "tests/support/standin_crm.h"

namespace {

// Drives a web view against a local sign-in server and checks both what the view tells its
// delegates and what the server receives. One recorder serves as policy and load delegate and
// keeps a single ordered list of events. A load only begins inside the call; its events come on
// later turns of the loop, so a test clears the done flag, starts the load and then runs the loop.
// The server is shared by a whole suite, while view and recorder are new for each test. This
// redirect address has a scheme the view does not load, so a sign-in ends with a policy question
// and then a failure.
constexpr const char* kRedirect = "x-quorvella://oauth.quorvella.test/cb";

// Records what the view tells it and answers each navigation as told.
class Recorder final : public webkit::WebPolicyDelegate, public webkit::WebFrameLoadDelegate {
 public:
  // Records the request before answering, so ignored navigations are listed too. There is one
  // entry in requests for each "policy" event, in the same order.
  void decidePolicyForNavigation(webkit::WebView&, const ns::URLRequest& request, webkit::WebFrame&,
                                 webkit::PolicyDecisionListener listener) override {
    events.push_back("policy " + request.method + " " + request.url);
    requests.push_back(request);
    if (ignoreWhen && ignoreWhen(request)) {
      listener.ignore();
    } else {
      listener.use();
    }
  }
  void didStartProvisionalLoad(webkit::WebView&, webkit::WebFrame&) override {
    events.push_back("start");
  }
  // A failure before the commit. Its text differs from that of didFailLoad, so the exact event
  // list shows on which side of the commit a load broke off.
  void didFailProvisionalLoad(webkit::WebView&, const webkit::WebLoadError& error,
                              webkit::WebFrame&) override {
    events.push_back("fail " + std::to_string(error.code));
    errors.push_back(error);
    done = true;
  }
  void didCommitLoad(webkit::WebView&, webkit::WebFrame&) override { events.push_back("commit"); }
  void didFinishLoad(webkit::WebView&, webkit::WebFrame&) override {
    events.push_back("finish");
    done = true;
  }
  void didFailLoad(webkit::WebView&, const webkit::WebLoadError& error,
                   webkit::WebFrame&) override {
    events.push_back("fail after commit " + std::to_string(error.code));
    errors.push_back(error);
    done = true;
  }

  std::vector<std::string> events;
  std::vector<ns::URLRequest> requests;
  std::vector<webkit::WebLoadError> errors;
  // Left empty, every navigation is used. A test sets it to turn down all requests or only some of
  // them.
  std::function<bool(const ns::URLRequest&)> ignoreWhen;
  // Set by a finish and by both kinds of failure, but not by an ignored navigation, which produces
  // no closing event. Tests that ignore one must wait in another way.
  bool done = false;
};

class WebViewTest : public qvtest::MainThreadTest {
 protected:
  // Starting the server once per suite saves a start for each test. The parameterized suite
  // inherits these two functions and so starts and stops its own server through the same pointer.
  static void SetUpTestSuite() { crm = std::make_unique<qvtest::StandinCrm>(); }
  static void TearDownTestSuite() { crm.reset(); }

  // The server outlives each test, so its list of requests is cleared first. The certificate file
  // has to be set before a load, as the server is reached over https.
  void SetUp() override {
    MainThreadTest::SetUp();
    crm->control(R"({"clearRequests": true})");
    ns::setURLLoadingSettings({.caFile = crm->caFile()});
    view = webkit::WebView::make();
    ASSERT_TRUE(view);
    recorder = std::make_shared<Recorder>();
    view->setPolicyDelegate(recorder);
    view->setFrameLoadDelegate(recorder);
  }

  // The redirect address is percent-encoded because it sits inside a query. The state value is a
  // marker that tests look for again in the form and in the final redirect.
  static std::string authorizeUrl() {
    return crm->baseUrl() + "/app/oauth/authorize?client_id=stand-in-client-id&redirect_uri=" +
           ns::percentEncode(kRedirect) + "&response_type=code&state=st4te";
  }

  // Clears the flag, then compares the events before and after the call to prove that delegates
  // hear nothing until the loop turns. The comparison needs a copy, since the recorder's list
  // grows later.
  void load(ns::URLRequest request) {
    recorder->done = false;
    const auto before = recorder->events;
    view->mainFrame().loadRequest(std::move(request));
    // Nothing is told inside the load call itself.
    EXPECT_EQ(recorder->events, before);
    waitForLoad();
  }
  void load(const std::string& url) { load(ns::URLRequest{.url = url}); }
  // Gives up at the limit instead of waiting for ever. The flag must be cleared before the load is
  // started, or this returns at once on the result of the load before.
  void waitForLoad() {
    ASSERT_TRUE(loop.runUntil([&] { return recorder->done; }, 30));
  }

  // Reads the server's own record as lines such as "GET /hop", so a check on what was sent does
  // not depend on what the view reported. Each entry must hold both fields, as the lookups are
  // dereferenced directly.
  static std::vector<std::string> paths() {
    std::vector<std::string> seen;
    for (const auto& entry : crm->requests()) {
      const auto& fields = *entry.as<ns::Dictionary>();
      seen.push_back(*ns::find(fields, "verb")->as<std::string>() + " " +
                     *ns::find(fields, "path")->as<std::string>());
    }
    return seen;
  }

  static inline std::unique_ptr<qvtest::StandinCrm> crm;
  std::shared_ptr<webkit::WebView> view;
  std::shared_ptr<Recorder> recorder;
};

TEST_F(WebViewTest, TheSignInPageLoadsOnLaterTurnsAndIsParsed) {
  // Calls the frame directly instead of load(), in order to look at the state between the call and
  // the first turn of the loop.
  view->mainFrame().loadRequest({.url = authorizeUrl()});
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_TRUE(view->mainFrame().isLoading());
  waitForLoad();

  // The policy question comes before "start": a navigation has to be allowed before it counts as
  // begun.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"policy GET " + authorizeUrl(), "start",
                                                        "commit", "finish"}));
  EXPECT_FALSE(view->mainFrame().isLoading());
  const auto* page = view->mainFrame().document();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "Sign in");
  const auto forms = page->forms();
  ASSERT_EQ(forms.size(), 1u);
  // The server copies state and redirect address from the query into hidden fields, so these lines
  // check address encoding and form parsing together.
  EXPECT_EQ(forms[0].action(), crm->baseUrl() + "/login");
  EXPECT_EQ(forms[0].value("state"), "st4te");
  EXPECT_EQ(forms[0].value("redirect_uri"), kRedirect);
  EXPECT_EQ(view->mainFrame().dataSource()->response.statusCode, 200);
}

TEST_F(WebViewTest, ASubmittedFormIsPostedAndItsRedirectGoesToThePolicyDelegate) {
  load(authorizeUrl());
  auto form = view->mainFrame().document()->forms().at(0);
  ASSERT_TRUE(form.setValue("username", "ada@acme.test"));
  ASSERT_TRUE(form.setValue("password", "correct horse"));
  // Drops the events of the first page, so the counts below cover the submission alone. The done
  // flag is still true from that page and needs clearing as well.
  recorder->events.clear();
  recorder->requests.clear();
  recorder->done = false;
  ASSERT_TRUE(view->mainFrame().submitForm(form, "allow"));
  waitForLoad();

  // One question for the post and one for the redirect that answers it. Checking the size first
  // keeps the indexing below within range.
  ASSERT_EQ(recorder->requests.size(), 2u);
  EXPECT_EQ(recorder->requests[0].method, "POST");
  const auto redirect = ns::URL::parse(recorder->requests[1].url);
  ASSERT_TRUE(redirect);
  // Put together without the query, because the server adds code and state to the address it was
  // given.
  EXPECT_EQ(redirect->scheme + "://" + redirect->host + redirect->path, kRedirect);
  EXPECT_NE(redirect->query.find("state=st4te"), std::string::npos);
  EXPECT_NE(redirect->query.find("code="), std::string::npos);
  // The hop to a scheme that is not loaded fails once it is used; nothing is committed.
  EXPECT_EQ(recorder->events.back(), "fail " + std::to_string(ns::kURLErrorUnsupportedURL));
  EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "commit"), 0);
  // The failure names the address without its query, which holds the code.
  ASSERT_EQ(recorder->errors.size(), 1u);
  EXPECT_EQ(recorder->errors[0].url, kRedirect);
  // Cuts the code out of the query. For "code=abc&state=x" the "&" is at 8, and 8 - 5 = 3
  // characters from position 5 give "abc". If the code comes last, find gives npos and the huge
  // count simply runs to the end.
  const std::string code = redirect->query.substr(redirect->query.find("code="));
  EXPECT_EQ(recorder->errors[0].message.find(code.substr(5, code.find('&') - 5)),
            std::string::npos);

  // Kept in a variable because the references below point into it.
  const auto arrived = crm->requests();
  // The post is the last request the server received; the redirect after it was never sent there.
  const auto& posted = *arrived.back().as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(posted, "path")->as<std::string>(), "/login");
  const auto& fields = *ns::find(posted, "form")->as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(fields, "password")->as<std::string>(), "correct horse");
  EXPECT_EQ(*ns::find(fields, "action")->as<std::string>(), "allow");
}

TEST_F(WebViewTest, AWrongPasswordCommitsThePageAgainWithThePostAsInitialRequest) {
  load(authorizeUrl());
  auto form = view->mainFrame().document()->forms().at(0);
  form.setValue("username", "ada@acme.test");
  form.setValue("password", "wrong");
  // Without this the wait below would end at once, still seeing the first page's finish.
  recorder->done = false;
  view->mainFrame().submitForm(form, "allow");
  waitForLoad();
  // The data source now belongs to the page that answered the post. It keeps the request that
  // began the load, body included, so the sign-in name can still be read from it, with "@" as %40.
  const auto* source = view->mainFrame().dataSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->initialRequest.method, "POST");
  EXPECT_EQ(source->initialRequest.url, crm->baseUrl() + "/login");
  EXPECT_NE(source->initialRequest.body.find("username=ada%40acme.test"), std::string::npos);
  EXPECT_NE(view->mainFrame().document()->bodyText().find("Wrong email or password"),
            std::string::npos);
}

TEST_F(WebViewTest, AnIgnoredNavigationSendsNothing) {
  recorder->ignoreWhen = [](const ns::URLRequest&) { return true; };
  view->mainFrame().loadRequest({.url = authorizeUrl()});
  // An ignored navigation sends no finish or failure, so there is no flag to wait for. The loop
  // runs for a fixed time to give stray events a chance to appear.
  loop.runFor(1);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"policy GET " + authorizeUrl()}));
  EXPECT_FALSE(view->mainFrame().isLoading());
  // Confirms from the server's side that the request was stopped before anything was sent.
  EXPECT_TRUE(paths().empty());
}

TEST_F(WebViewTest, AnIgnoredRedirectHopEndsTheLoadWithoutACommit) {
  load(authorizeUrl());
  auto form = view->mainFrame().document()->forms().at(0);
  form.setValue("username", "ada@acme.test");
  form.setValue("password", "correct horse");
  recorder->events.clear();
  // Lets the post through and turns down only the redirect, so the load is stopped halfway.
  recorder->ignoreWhen = [](const ns::URLRequest& request) {
    return request.url.starts_with("x-quorvella:");
  };
  view->mainFrame().submitForm(form, "deny");
  // Waits for the frame to stop loading, because the ignored hop leaves the done flag unset.
  loop.runUntil([&] { return !view->mainFrame().isLoading(); }, 30);
  // The three are the policy question for the post, "start", and the policy question for the
  // redirect. No failure follows an ignored hop.
  ASSERT_EQ(recorder->events.size(), 3u);
  EXPECT_EQ(recorder->events[1], "start");
  EXPECT_TRUE(recorder->events[2].starts_with("policy GET x-quorvella://"));
  EXPECT_NE(recorder->events[2].find("error=access_denied"), std::string::npos);
  EXPECT_EQ(view->mainFrame().document()->title(), "Sign in");  // the page before stays
}

TEST_F(WebViewTest, ATransportFailureFailsTheProvisionalLoad) {
  // Nothing is expected to listen on this local port, so the connection is refused before there is
  // any answer.
  load("https://127.0.0.1:1/nothing-listens");
  EXPECT_EQ(recorder->events.back(), "fail " + std::to_string(ns::kURLErrorCannotConnectToHost));
  // No page was committed before in this view, so there is no document to fall back on.
  EXPECT_EQ(view->mainFrame().document(), nullptr);
}

// --- Redirect hops ------------------------------------------------------------------------------

struct Hop {
  // Also becomes the test's name, so it must be unique and hold only letters and digits.
  const char* label;
  int status;
  const char* method;
  bool otherHost;  // the target is https://localhost:<port>, the same server by another name
  // expected:
  bool arrives;  // the target is asked for
  // Empty in rows where the target is not reached; the test returns before reading it.
  const char* methodThere;
  bool credentialsThere;  // the Authorization and Cookie fields
  // Whether the target receives the original body. This goes with the method: a hop turned into a
  // GET carries none.
  bool bodyThere;
};
// googletest finds this by the argument's type and prints the label in its messages instead of the
// raw bytes of the struct.
void PrintTo(const Hop& hop, std::ostream* out) {
  *out << hop.label;
}

// The fixture already derives from a googletest test class, so the parameter is added through the
// interface and not through TestWithParam.
class WebViewHops : public WebViewTest, public ::testing::WithParamInterface<Hop> {};

TEST_P(WebViewHops, CredentialsAndBodiesStayWithTheirHost) {
  const Hop& hop = GetParam();
  const std::string port = crm->baseUrl().substr(crm->baseUrl().rfind(':') + 1);
  const std::string target =
      hop.otherHost ? "https://localhost:" + port + "/landing" : crm->baseUrl() + "/landing";
  // Tells the server how to answer /hop, and clears its list so that the counts below begin with
  // that request.
  crm->control(R"({"clearRequests": true, "hop": {"status": )" + std::to_string(hop.status) +
               R"(, "location": ")" + target + R"("}})");
  // Every hop starts with both credential fields, so a missing one at the target was removed on
  // the way. The method is made a string before comparing, as two char pointers would compare
  // addresses.
  load({.url = crm->baseUrl() + "/hop",
        .method = hop.method,
        .headers = {{"Authorization", "Bearer t0ken"},
                    {"Cookie", "session=c00kie"},
                    {"Content-Type", "application/x-www-form-urlencoded"}},
        .body = std::string(hop.method) == "POST" ? "secret=b0dy" : ""});

  const auto arrived = crm->requests();
  // The request to /hop itself always counts as one; the target adds the second.
  ASSERT_EQ(arrived.size(), hop.arrives ? 2u : 1u);
  if (!hop.arrives) {
    EXPECT_EQ(recorder->events.back(), "fail " + std::to_string(ns::kURLErrorBadServerResponse));
    EXPECT_EQ(recorder->requests.size(), 1u);  // the hop is not even put to the delegate
    // There is no second request to look at, so the checks on arrived[1] must be skipped.
    return;
  }
  const auto& there = *arrived[1].as<ns::Dictionary>();
  EXPECT_EQ(*ns::find(there, "path")->as<std::string>(), "/landing");
  EXPECT_EQ(*ns::find(there, "verb")->as<std::string>(), hop.methodThere);
  const auto& headers = *ns::find(there, "headers")->as<ns::Dictionary>();
  // The two credential fields are expected to stay or go together.
  EXPECT_EQ(ns::find(headers, "Authorization") != nullptr, hop.credentialsThere);
  EXPECT_EQ(ns::find(headers, "Cookie") != nullptr, hop.credentialsThere);
  EXPECT_EQ(*ns::find(there, "body")->as<std::string>(), hop.bodyThere ? "secret=b0dy" : "");
  EXPECT_EQ(recorder->events.back(), "finish");
}

// A 303 changes the POST to a GET and drops the body, so it may go to another host. 307 and 308
// keep method and body, so following them there would hand the form's contents to that host, and
// the load is expected to fail instead.
INSTANTIATE_TEST_SUITE_P(
    Redirects, WebViewHops,
    ::testing::Values(
        Hop{"SameHostKeepsCredentials", 302, "GET", false, true, "GET", true, false},
        Hop{"SameHost307ResendsTheBody", 307, "POST", false, true, "POST", true, true},
        Hop{"OtherHostGetsNoCredentials", 302, "GET", true, true, "GET", false, false},
        Hop{"OtherHost303GetsNoBodyNorCredentials", 303, "POST", true, true, "GET", false, false},
        Hop{"OtherHost307WouldResendTheBodyAndFails", 307, "POST", true, false, "", false, false},
        Hop{"OtherHost308WouldResendTheBodyAndFails", 308, "POST", true, false, "", false, false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(WebViewTest, AHopFromHttpsToHttpIsNotFollowed) {
  // Position 5 skips the letters "https", leaving "://" with host and port, so this is the same
  // server address under plain http.
  const std::string insecure = "http" + crm->baseUrl().substr(5) + "/landing?code=c0de";
  crm->control(R"({"clearRequests": true, "hop": {"status": 302, "location": ")" + insecure +
               R"("}})");
  load(crm->baseUrl() + "/hop");
  // The hop is refused before the delegate is asked: only one "policy" event appears, the one for
  // /hop.
  EXPECT_EQ(
      recorder->events,
      (std::vector<std::string>{
          "policy GET " + crm->baseUrl() + "/hop", "start",
          "fail " + std::to_string(ns::kURLErrorAppTransportSecurityRequiresSecureConnection)}));
  ASSERT_EQ(recorder->errors.size(), 1u);
  // The reported address has lost its query, so the code in it does not reach an error message or
  // a log through this field.
  EXPECT_EQ(recorder->errors[0].url, "http" + crm->baseUrl().substr(5) + "/landing");
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /hop"}));
}

TEST_F(WebViewTest, AStringIsShownWithoutAPolicyDecision) {
  recorder->done = false;
  view->mainFrame().loadHTMLString("<html><body><div>Failure</div></body></html>", "about:blank");
  // Even a string already in memory is committed on a later turn, the same as a load from the
  // network.
  EXPECT_TRUE(recorder->events.empty());
  waitForLoad();
  // There is neither "policy" nor "start", since nothing is requested from anywhere.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"commit", "finish"}));
  EXPECT_EQ(view->mainFrame().document()->bodyText(), "Failure");
}

}  // namespace

namespace {

TEST_F(WebViewTest, AConsentPageCommitsThePostThenItsRefreshGoesToThePolicyDelegate) {
  crm->control(R"({"consent": true})");
  load(authorizeUrl());
  EXPECT_EQ(view->mainFrame().documentViewClass(), objc::getClass(webkit::kWebHTMLViewClass));
  auto form = view->mainFrame().document()->forms().at(0);
  form.setValue("username", "ada@acme.test");
  form.setValue("password", "correct horse");
  recorder->events.clear();
  recorder->requests.clear();
  recorder->done = false;
  ASSERT_TRUE(view->mainFrame().submitForm(form, "allow"));
  // The done flag alone is not enough here. The post's own page finishes first and sets it, before
  // the refresh has begun, so the wait also asks for a second request and for a failure as the
  // last event.
  ASSERT_TRUE(loop.runUntil(
      [&] {
        return recorder->requests.size() >= 2 && recorder->done &&
               recorder->events.back().starts_with("fail");
      },
      30));
  // The server is shared with later tests, so this is sent only once both loads have ended.
  crm->control("{}");

  // The post itself commits (the sign-in name can be read from it), then the refresh is decided.
  const std::vector<std::string> expected{"policy POST " + crm->baseUrl() + "/login",
                                          "start",
                                          "commit",
                                          "finish",
                                          "policy GET " + recorder->requests[1].url,
                                          "start",
                                          "fail " + std::to_string(ns::kURLErrorUnsupportedURL)};
  // Unlike a redirect, the refresh is a navigation of its own: the post gets its commit and
  // finish, and then a second policy question and "start" follow.
  EXPECT_EQ(recorder->events, expected);
  // The failed refresh commits nothing, so the data source is still that of the post.
  const auto* source = view->mainFrame().dataSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->initialRequest.method, "POST");
  EXPECT_NE(source->initialRequest.body.find("username=ada%40acme.test"), std::string::npos);
  const auto refresh = ns::URL::parse(recorder->requests[1].url);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->scheme + "://" + refresh->host + refresh->path, kRedirect);
  EXPECT_NE(refresh->query.find("code="), std::string::npos);
  EXPECT_NE(refresh->query.find("state=st4te"), std::string::npos);
}

TEST_F(WebViewTest, APageLargerThanAFrameShowsFailsAfterItsCommit) {
  // The text alone is as long as the limit, so the tags around it take the page over.
  view->mainFrame().loadHTMLString(
      "<html><body>" + std::string(webkit::kMaxPageBytes, 'x') + "</body></html>",
      "https://example.test/big");
  waitForLoad();
  const std::vector<std::string> expected{
      "commit", "fail after commit " + std::to_string(ns::kURLErrorDataLengthExceedsMaximum)};
  // The failure takes the place of "finish", and it comes after the commit, so it is reported
  // through didFailLoad.
  EXPECT_EQ(recorder->events, expected);
  ASSERT_EQ(recorder->errors.size(), 1u);
  EXPECT_EQ(recorder->errors[0].url, "https://example.test/big");
}

TEST_F(WebViewTest, TheFrameViewNamesTheDocumentViewAtTheCommit) {
  view->mainFrame().loadHTMLString("<html><body>hi</body></html>", "https://example.test/");
  waitForLoad();
  // Compares runtime class objects, not names. The frame has its document view class once the
  // commit has been told.
  EXPECT_EQ(view->mainFrame().documentViewClass(), objc::getClass(webkit::kWebHTMLViewClass));
  ASSERT_TRUE(view->mainFrame().frameView());
  // The frame view leads back to the same frame object that the web view gives out.
  EXPECT_EQ(view->mainFrame().frameView()->webFrame(), view->mainFrameObject());
  // A type with no registered view class answers null, so callers have to check before using the
  // result.
  EXPECT_EQ(view->mainFrame().frameView()->viewClassForMIMEType("image/png"), nullptr);
}

}  // namespace

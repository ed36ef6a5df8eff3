// The sign-in sheet: the login name a committed form post carries, the end of a sign-in, a whole
// sign-in through the sheet against the stand-in CRM (the password kept nowhere), disconnecting,
// a refused grant, a failed page and the plain HTML view of marked frames.

#include <gtest/gtest.h>

#include "platform/appkit/sheet.h"
#include "platform/webkit/web_frame_view.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/preferences/login_name.h"
#include "plugin/core/preferences/sign_in_keys.h"
#include "plugin/core/principal/sidebar_module.h"
#include "tests/plugin/core/preferences/preferences_fixture.h"

namespace {

using namespace qvtest;
using objc::Id;

constexpr const char* kHost = "crm.example.test:8443";

// One posted form and the login name expected from it, where nullopt means that the request yields
// no name. The label becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct NameCase {
  const char* label;
  const char* url;
  const char* body;
  std::optional<std::string> name;
};
// GoogleTest finds this overload through the argument's namespace and prints the label instead of
// the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.label;
}

class LoginName : public ::testing::TestWithParam<NameCase> {};

// The method is POST in each row, so only the address and the body decide the outcome. The port
// belongs to the host being compared.
TEST_P(LoginName, OnlyTheUsernameOfASignInPostIsTaken) {
  const ns::URLRequest request{.url = GetParam().url, .method = "POST", .body = GetParam().body};
  EXPECT_EQ(qv::core::loginNameFromRequest(request, kHost), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Posts, LoginName,
    ::testing::Values(
        NameCase{"CapitalsAndAnEscapedAt", "https://crm.example.test:8443/login",
                 "UserName=Ada%40Ex.COM&password=p", "ada@ex.com"},
        NameCase{"LoginTwo", "https://crm.example.test:8443/login2", "username=a", "a"},
        NameCase{"Logout", "https://crm.example.test:8443/logout", "username=a", std::nullopt},
        NameCase{"AnotherHost", "https://evil.test:8443/login", "username=a", std::nullopt},
        NameCase{"AnotherPort", "https://crm.example.test:9443/login", "username=a", std::nullopt},
        NameCase{"LaterOneWins", "https://crm.example.test:8443/login", "username=a&username=b",
                 "b"},
        NameCase{"PlusStays", "https://crm.example.test:8443/login", "username=a+b", "a+b"},
        NameCase{"BadEscape", "https://crm.example.test:8443/login", "username=%zz", std::nullopt},
        NameCase{"NoEquals", "https://crm.example.test:8443/login", "username", std::nullopt},
        NameCase{"CutEscape", "https://crm.example.test:8443/login", "username=a%4", std::nullopt},
        NameCase{"NotUtf8", "https://crm.example.test:8443/login", "username=%ff", std::nullopt},
        NameCase{"OtherFields", "https://crm.example.test:8443/login", "user=a&name=b",
                 std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

class SignInTest : public PreferencesTest {
 protected:
  Id principal() const { return qv::core::sidebarModule(); }
  std::string attachedName() const {
    const auto boxed = std::dynamic_pointer_cast<qv::core::BoxedValue>(
        objc::associatedObject(*principal(), qv::crm::kUserNameQuorvellaKey));
    return boxed ? boxed->textValue() : "<none>";
  }
  // Looks only at whether a mark is present, not at its value; a mark holding false would count
  // here too.
  bool frameMarked() const {
    return objc::associatedObject(page->oAuthWebView()->mainFrame(),
                                  qv::core::kStandardWebHTMLViewForFrameKey) != nullptr;
  }
  // Presses Connect and waits for the sign-in page in the sheet.
  void connect() {
    // A failed ASSERT in a helper such as this one leaves only the helper, and the calling test
    // runs on.
    objc::send<void(Id)>(Id(page), "connectWithOAuth:", Id());
    ASSERT_TRUE(loop.runUntil(
        [&] {
          // The document can still be null, so it is checked before it is used. Waiting for a form
          // and not just for the end of loading keeps a page without one from ending the wait,
          // since submit() takes the first form unconditionally.
          const auto& frame = page->oAuthWebView()->mainFrame();
          return frame.document() && !frame.isLoading() && !frame.document()->forms().empty();
        },
        30));
  }
  void submit(const char* password) {
    // The name is typed with capitals so that the lower-case name expected later proves it was
    // normalised on the way.
    auto form = page->oAuthWebView()->mainFrame().document()->forms().at(0);
    form.setValue("username", "Ada@ACME.test");
    form.setValue("password", password);
    ASSERT_TRUE(page->oAuthWebView()->mainFrame().submitForm(form, "allow"));
  }
};

TEST_F(SignInTest, ASignInThroughTheSheetStoresTheTypedNameAndNeverThePassword) {
  makeClient();
  openPage();
  crm->control(R"({"consent": true})");
  connect();
  EXPECT_EQ(ui::attachedSheet(*window), page->authorizationSheet());
  EXPECT_TRUE(frameMarked());
  EXPECT_TRUE(page->values().shouldBeShowingAuthProgressIndicator == false);
  submit(kPassword);
  // The validated connection is what marks the end of the sign-in, so the checks below start from
  // there.
  ASSERT_TRUE(loop.runUntil([&] { return page->values().connectionValidated; }, 30));
  crm->control("{}");

  EXPECT_EQ(client->username(), "ada@acme.test");
  EXPECT_EQ(page->values().userName, "ada@acme.test");
  const auto stored = qv::core::SettingsDomain().objectForKey("ApplicationUserName");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored->as<std::string>(), "ada@acme.test");
  EXPECT_EQ(attachedName(), "<none>") << "the captured name is removed at the end";
  EXPECT_EQ(ui::attachedSheet(*window), nullptr);
  EXPECT_FALSE(page->authorizationSheet()->isVisible());
  EXPECT_FALSE(frameMarked());
  EXPECT_TRUE(page->unconnectedView()->isHidden());
  // Page loads finish on the run loop, so it gets another half second before the frame is expected
  // to be empty.
  loop.runFor(0.5);
  EXPECT_EQ(page->oAuthWebView()->mainFrame().document()->bodyText(), "");

  // The password went to the CRM, and nowhere else.
  const auto posts = arrived("/login");
  // Stops the test unless there is exactly one post, because the next line indexes the first.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(text(dict(posts[0], "form"), "password"), kPassword);
  const std::string logs = logText();
  // An empty log would let the searches below pass without proving anything; the same goes for the
  // keychain file.
  ASSERT_FALSE(logs.empty()) << "there is a log to search";
  const std::string keychain = readFile(sec::Keychain::user().file());
  ASSERT_FALSE(keychain.empty());
  // The same words with a raw space, with a plus and with %20, so that a copied form body is found
  // as well as plain text.
  for (const std::string secret : {"correct horse", "correct+horse", "correct%20horse"}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    EXPECT_EQ(settingsFileText().find(secret), std::string::npos) << secret;
    EXPECT_EQ(keychain.find(secret), std::string::npos) << secret;
  }
}

TEST_F(SignInTest, ConnectDoesNothingWhileATokenIsHeld) {
  // Both entries are stored before the client is made, so that it starts out signed in; the expiry
  // lies 3600 seconds ahead, which keeps the token current during the test.
  storeEntry(kAccessEntry, kStartToken);
  storeEntry(kExpiryEntry, expiryIn(3600));
  makeClient();
  openPage();
  EXPECT_TRUE(page->values().connectionValidated) << "a token is held at install";
  objc::send<void(Id)>(Id(page), "connectWithOAuth:", Id());
  EXPECT_EQ(ui::attachedSheet(*window), nullptr);
  EXPECT_EQ(client->oauthController()->scope(), "full");
}

// One way for a sign-in to end. `refreshed` is judged by whether the page rewrote its name label.
struct EndCase {
  const char* label;
  std::optional<int> errorCode;  // none: the success notification
  bool refreshed;                // the connection view and the address were updated
};
void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.label;
}

// The parameter comes in through WithParamInterface because TestWithParam would add a second
// ::testing::Test base beside the one SignInTest already has.
class EndOfSignIn : public SignInTest, public ::testing::WithParamInterface<EndCase> {};

// Hands the page a notification built here, and no form is submitted, so no row ever has a token.
// Code 101 closes the sheet and leaves the label at "before"; code 104 closes it and rewrites the
// label; the success notice without a token acts like 104 and still stores no name.
TEST_P(EndOfSignIn, ClosesTheSheetAndRefreshesUnlessTheClientNeverStarted) {
  makeClient();
  ASSERT_TRUE(qv::core::SettingsDomain().setObject("ApplicationName", "acme"));
  openPage();
  connect();
  const auto nameLabel = control<ui::TextField>("userName");
  // A marker text that the page would not write itself, so any refresh shows up as a difference.
  nameLabel->setStringValue("before");
  // Attached by hand, since no post is made from which the name could be captured.
  objc::setAssociatedObject(*principal(), qv::crm::kUserNameQuorvellaKey,
                            qv::core::BoxedValue::text("ada@acme.test"),
                            {objc::Retention::strong, true});
  ns::Dictionary details;
  // Without a code the details stay empty and the success name is used below; with one, the
  // failure name goes with the error value.
  if (GetParam().errorCode)
    details["error"] = ns::ErrorValue{"SimpleOAuth2ErrorDomain", *GetParam().errorCode}.toValue();
  page->finalizeExpressAuthorization(
      {GetParam().errorCode ? std::string(qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification)
                            : std::string(qv::crm::kMRPSimpleOAuth2AuthorizationNotification),
       client->oauthController(), details});

  EXPECT_EQ(ui::attachedSheet(*window), nullptr);
  EXPECT_EQ(nameLabel->stringValue() != "before", GetParam().refreshed);
  // Without a token nothing is stored and the captured name stays for the CRM client.
  EXPECT_FALSE(qv::core::SettingsDomain().objectForKey("ApplicationUserName"));
  EXPECT_EQ(attachedName(), "ada@acme.test");
  EXPECT_FALSE(page->values().connectionValidated);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndOfSignIn,
                         ::testing::Values(EndCase{"NeverStarted", 101, false},
                                           EndCase{"Failed", 104, true},
                                           EndCase{"NoTokenAfterAll", std::nullopt, true}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(SignInTest, DisconnectingClearsEverythingBeforeTheOneRemovalNotice) {
  for (const char* key : {"ApplicationName", "ApplicationUserName", "InfusionsoftIDForUser",
                          "LastSyncTokenReceived", "LastMessageSyncToRemoteDate"})
    ASSERT_TRUE(qv::core::SettingsDomain().setObject(key, "x"));
  // Replaces the "x" from the loop, so that the page has a real address to show and to clear.
  ASSERT_TRUE(qv::core::SettingsDomain().setObject("ApplicationUserName", "ada@acme.test"));
  storeEntry(kAccessEntry, kStartToken);
  storeEntry(kExpiryEntry, expiryIn(3600));
  makeClient();
  // The client takes up the stored token on the run loop. Opening the page earlier could show it
  // unconnected, and there would be nothing to disconnect.
  ASSERT_TRUE(loop.runUntil([&] { return client->apiKey() == kStartToken; }, 30));
  openPage();
  ASSERT_TRUE(page->values().connectionValidated);
  std::vector<std::string> seenAtNotice;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(qv::crm::kQVLInfusionsoftAuthorizationRemovedNotification), nullptr,
      [&](const ns::Notification&) {
        // Joins a word for each piece of state still alive when the notice arrives. Were only the
        // API key left, the entry would be "key"; an empty string means that all four were already
        // cleared.
        seenAtNotice.push_back(std::string(page->values().connectionValidated ? "page" : "") +
                               (page->values().userName ? "name" : "") +
                               (client->apiKey().empty() ? "" : "key") +
                               (client->allowedToFulfillRequests() ? "allowed" : ""));
      });
  posted.clear();
  // The button is found by its title among the siblings of the name label. The loop is not run
  // after the click, so the clearing and the notice have to happen inside it.
  for (const auto& view : control<ui::View>("userName")->superview()->subviews()) {
    if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
        button && button->title() == "Disconnect")
      button->performClick();
  }
  EXPECT_EQ(seenAtNotice, std::vector<std::string>{""}) << "one notice, after all was cleared";
  const auto settings = storedSettings();
  for (const char* key : {"ApplicationName", "ApplicationUserName", "InfusionsoftIDForUser",
                          "LastSyncTokenReceived", "LastMessageSyncToRemoteDate"})
    EXPECT_EQ(ns::find(settings, key), nullptr) << key;
  EXPECT_FALSE(entry(kAccessEntry));
  EXPECT_FALSE(page->unconnectedView()->isHidden());
  EXPECT_EQ(control<ui::TextField>("userName")->stringValue(), "Not connected");
  // The connect button opens the sheet again.
  connect();
  EXPECT_EQ(ui::attachedSheet(*window), page->authorizationSheet());
}

TEST_F(SignInTest, ARefusedGrantDisconnectsThroughThePageThenReportsTheRefusal) {
  makeClient();
  openPage();
  // The shared page is the one the CRM client reaches; it is this test's page only in name, so
  // watch the notices instead.
  crm->control(R"({"tokenError": "invalid_grant"})");
  connect();
  // Cleared after the sheet is up, so that only notices caused by the submitted form are looked
  // at.
  posted.clear();
  submit(kPassword);
  // Waits for the second code, because stopping at the first would miss the refusal. Comparing the
  // whole list then fixes the order, 1001 before 1002, and the count below allows a single removal
  // notice.
  ASSERT_TRUE(loop.runUntil([&] { return failureCodes().size() >= 2; }, 30));
  crm->control("{}");
  EXPECT_EQ(failureCodes(), (std::vector<std::int64_t>{1001, 1002}));
  const auto seen = names();
  EXPECT_EQ(std::count(seen.begin(), seen.end(),
                       std::string(qv::crm::kQVLInfusionsoftAuthorizationRemovedNotification)),
            1);
  EXPECT_EQ(ui::attachedSheet(*window), nullptr);
}

TEST_F(SignInTest, AMainFrameThatFailsAfterItsCommitShowsTheFailureText) {
  makeClient();
  openPage();
  // connect() is not used here, so the page is made the frame's delegate by hand; otherwise it
  // would not hear of the failure.
  page->oAuthWebView()->setFrameLoadDelegate(page);
  // The x's alone fill the page limit, and the 26 characters of tags around them push it over. The
  // page comes from a string, so the address is only its base.
  page->oAuthWebView()->mainFrame().loadHTMLString(
      "<html><body>" + std::string(webkit::kMaxPageBytes, 'x') + "</body></html>",
      "https://big.test/");
  ASSERT_TRUE(loop.runUntil(
      [&] {
        const auto* document = page->oAuthWebView()->mainFrame().document();
        return document && document->bodyText() == "Failure Loading Infusionsoft";
      },
      10));
  EXPECT_FALSE(page->values().shouldBeShowingAuthProgressIndicator);
}

TEST_F(SignInTest, OnlyMarkedFramesGetThePlainViewAndOnlyForHtml) {
  // The load messages are sent by hand before MyWebHTMLView is looked up.
  for (const char* provider : {"MyWebHTMLView_MRP", "WebFrameView_MRP"})
    objc::send<void>(objc::getClass(provider), "load");
  const auto marked = webkit::WebView::make();
  const auto unmarked = webkit::WebView::make();
  objc::setAssociatedObject(marked->mainFrame(), qv::core::kStandardWebHTMLViewForFrameKey,
                            qv::core::BoxedValue::number(true), {objc::Retention::strong, true});
  const auto plain = objc::getClass("MyWebHTMLView");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->superclass(), objc::getClass(webkit::kWebHTMLViewClass));
  // Asks for the class only; no page has to be loaded into either view.
  const auto ask = [](const std::shared_ptr<webkit::WebView>& view, const char* type) {
    return view->mainFrame().frameView()->viewClassForMIMEType(type);
  };
  EXPECT_EQ(ask(marked, "text/html"), plain);
  EXPECT_EQ(ask(marked, "application/xhtml+xml"), objc::getClass(webkit::kWebHTMLViewClass));
  EXPECT_EQ(ask(unmarked, "text/html"), objc::getClass(webkit::kWebHTMLViewClass));
  // The mark is still present but now holds false, which shows that its value decides and not its
  // mere existence.
  objc::setAssociatedObject(marked->mainFrame(), qv::core::kStandardWebHTMLViewForFrameKey,
                            qv::core::BoxedValue::number(false), {objc::Retention::strong, true});
  EXPECT_EQ(ask(marked, "text/html"), objc::getClass(webkit::kWebHTMLViewClass));
}

}  // namespace

/*
 * Points the clients at a local server, drives them by running the main loop in virtual time, and
 * records both ends of what they do. Notices land in `posted` through observers set up before each
 * test, and names() and failureCodes() read them from there; requests are kept by the server, and
 * arrived() and apiMethods() fetch them. The server and the logs last for a whole suite, so its
 * request record is emptied before each test. Home, network, observers and `posted` belong to a
 * single test.
 */
#pragma once

// A test of the OAuth2 client or the CRM client against the stand-in CRM: one stand-in per test
// program, a fresh HOME per test (keychain and settings), virtual time on the main thread, a
// scripted network, the log files of the whole program in a folder of their own, and a record of
// the notifications the clients post.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log.h"
#include "logging/mrp_log_setup.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/foundation/url_loading.h"
#include "platform/net/scripted_reachability.h"
#include "platform/security/keychain.h"
#include "platform/webkit/web_view.h"
#include "platform/xmlrpc/request.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/service_configuration.h"
#include "plugin/crm/simple_oauth2.h"
#include "tests/support/standin_crm.h"
#include "tests/support/temp_home.h"

namespace qvtest {

// Values with characters that must be escaped in a form body and the Basic header.
inline constexpr const char* kClientId = "qv client+1";
inline constexpr const char* kClientSecret = "s3cr&t=x/y";
inline constexpr const char* kRedirect = "x-quorvella://oauth.quorvella.test/cb";
// The server is told at its launch to accept this token, so a test can store it in the keychain
// and skip the sign-in.
inline constexpr const char* kStartToken = "valid-start-token";
inline constexpr const char* kUser = "ada@acme.test";
inline constexpr const char* kPassword = "correct horse";
// Each of these names serves as both service and account of its keychain entry; see entry() and
// storeEntry().
inline constexpr const char* kAccessEntry = "Quorvella: Access Token";
inline constexpr const char* kRefreshEntry = "Quorvella: Refresh Token";
inline constexpr const char* kExpiryEntry = "Quorvella: Date Token Expires";

struct Posted {
  std::string name;
  // Stays empty when the notice carries an error in neither form.
  std::optional<ns::ErrorValue> error;  // the "error" detail or the error object
  double at = 0;                        // seconds from the test's start
};

// Derived fixtures that have their own TearDown() must let go of their clients before calling this
// one.
class CrmTest : public ::testing::Test {
 protected:
  // A fixed start makes token expiry and the times in `posted` the same on every run.
  static constexpr double kStart = 1'750'000'000.0;  // seconds since 1970

  static void SetUpTestSuite() {
    crm = std::make_unique<StandinCrm>(std::vector<std::string>{
        "--client-id", kClientId, "--client-secret", kClientSecret, "--access-token", kStartToken});
    // Every line of the program goes to files in a folder of its own, verbose lines included.
    logHome = std::make_unique<TempHome>();
    qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(
        {}, std::string("com.corvanesoftware.Quorvella"));
    qvl::MRPLogSetup::setDebugLevel(31);
    qvl::flushLogs();
  }
  static void TearDownTestSuite() {
    crm.reset();
    logHome.reset();
  }

  // The home folder comes first, since keychain and settings live in it. Server address and
  // certificate file are set before a client can send anything, and the network is tracked before
  // setOnline(), which waits for the tracked state to change.
  void SetUp() override {
    home = std::make_unique<TempHome>();
    ns::RunLoop::bindMainToCurrentThread();
    clock.useVirtualTime(kStart);
    crm->control(R"({"clearRequests": true})");
    ns::setURLLoadingSettings({.caFile = crm->caFile()});
    const std::string host = crm->baseUrl().substr(std::string("https://").size());
    qv::crm::setServiceConfiguration(
        qv::crm::ServiceConfiguration{kClientId, kClientSecret, host, host, "crm.test", kRedirect});
    network = std::make_shared<net::ScriptedReachability>();
    qv::core::MRPUtilities::sharedInstance().startTrackingReachability(network);
    setOnline(true);
    // Network notices are not among these names, so the calls to setOnline() leave no trace in
    // `posted`.
    for (const auto name :
         {qv::crm::kMRPSimpleOAuth2AuthorizationNotification,
          qv::crm::kMRPSimpleOAuth2AuthorizationFailedNotification,
          qv::crm::kMRPLoadBasicFailureNotification, qv::crm::kQVLOAuthAuthReceivedNotification,
          qv::crm::kQVLInfusionsoftAuthorizationRemovedNotification}) {
      // The null sender accepts notices from any object. The callback writes to this fixture, so
      // its token must be dropped before the fixture ends.
      observers.push_back(ns::NotificationCenter::defaultCenter().addObserver(
          std::string(name), nullptr, [this](const ns::Notification& note) {
            Posted entry{note.name, std::nullopt, clock.now() - kStart};
            if (const ns::Value* error = ns::find(note.userInfo, "error"))
              entry.error = ns::ErrorValue::fromValue(*error);
            // The error may come as a detail or as the notice's object; if both are given, the
            // object wins.
            if (const auto object = std::dynamic_pointer_cast<ns::ErrorObject>(note.object))
              entry.error = object->error();
            posted.push_back(std::move(entry));
          }));
    }
  }

  // Observers go first, as their callbacks write into this fixture. The loop then runs briefly
  // while network, configuration and virtual time still stand, so late work doesn't meet real time
  // or a missing home.
  void TearDown() override {
    observers.clear();
    loop.runFor(0.1);
    network.reset();
    qv::crm::setServiceConfiguration(std::nullopt);
    clock.useRealTime();
    home.reset();
  }

  // Reports the network and waits until its notice reached the main queue's observers, so every
  // client has heard it (the reachability flag changes a moment before the notice is posted).
  void setOnline(bool online) {
    // Read before the report below changes it: whether a notice is to be expected depends on the
    // state before.
    const bool wasOnline = qv::core::MRPUtilities::networkReachable();
    bool heard = false;
    // Registered before the report, or a notice sent at once would be missed.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        std::string(online ? qv::core::kNetworkStatusAvailable
                           : qv::core::kNetworkStatusUnavailable),
        nullptr, [&](const ns::Notification&) { heard = true; });
    if (online) {
      network->reportReachable();
    } else {
      network->reportUnreachable();
    }
    // Going offline twice posts no second notice.
    const bool expectNotice = online || wasOnline;
    // Neither condition is enough alone: the flag changes before the notice, and going offline
    // while offline changes nothing, so there the flag has to do.
    ASSERT_TRUE(loop.runUntil(
        [&] {
          return qv::core::MRPUtilities::networkReachable() == online &&
                 (heard || !expectNotice);
        },
        5));
    // One more turn lets the work run that other observers of the same notice have queued.
    loop.runOnce();
  }

  // Settings for tests that drive the OAuth2 client directly. Unlike the service configuration,
  // these hold full URLs.
  static qv::crm::OAuth2Settings oauthSettings() {
    const std::string base = crm->baseUrl();
    return {kClientId,
            kClientSecret,
            base + "/app/oauth/authorize",
            base + "/token",
            kRedirect,
            "Quorvella",
            0,
            "com.corvanesoftware.Quorvella"};
  }

  // --- The stand-in's record ---
  static std::vector<ns::Dictionary> arrived(const std::string& path) {
    // Requests are copied out of the record, so the result stays valid on its own. The path must
    // match exactly, and every recorded request must have one.
    std::vector<ns::Dictionary> found;
    for (const auto& entry : crm->requests()) {
      const auto& fields = *entry.as<ns::Dictionary>();
      if (*ns::find(fields, "path")->as<std::string>() == path) found.push_back(fields);
    }
    return found;
  }
  static std::string text(const ns::Dictionary& fields, std::string_view key) {
    const ns::Value* value = ns::find(fields, key);
    return value && value->as<std::string>() ? *value->as<std::string>() : "<none>";
  }
  // Returns a reference into `fields`, or to a shared empty dictionary if there is none, so
  // lookups can be chained. `fields` must outlive the result.
  static const ns::Dictionary& dict(const ns::Dictionary& fields, std::string_view key) {
    static const ns::Dictionary empty;
    const ns::Value* value = ns::find(fields, key);
    return value && value->as<ns::Dictionary>() ? *value->as<ns::Dictionary>() : empty;
  }
  static std::vector<std::string> apiMethods() {
    std::vector<std::string> methods;
    for (const auto& entry : arrived("/crm/xmlrpc/v1"))
      methods.push_back(text(dict(entry, "xmlrpc"), "method"));
    return methods;
  }

  // --- Keychain and settings ---
  static std::optional<std::string> entry(const char* name) {
    // A keychain error and a missing entry both come back as no value.
    auto found = sec::Keychain::user().password(name, name);
    return found ? *found : std::nullopt;
  }
  static void storeEntry(const char* name, const std::string& value) {
    ASSERT_TRUE(sec::Keychain::user().setPassword(name, name, value));
  }
  // The stored expiry is text counting seconds from the reference date, so the 1970-based start is
  // shifted by the offset. It is relative to kStart and not to the current virtual time:
  // expiryIn(3600) stays the same however far a test has run.
  static std::string expiryIn(double seconds) {
    return std::to_string(kStart - qv::crm::kReferenceDateOffset + seconds);
  }
  std::string settingsFileText() const {
    return readFile(home->path() / "Library/Preferences/com.corvanesoftware.Quorvella.plist");
  }
  // Flushes first, since lines still in memory would be missing from the files. The text covers
  // the suite so far, not just the current test.
  static std::string logText() {
    qvl::flushLogs();
    std::string all;
    for (const auto& file : std::filesystem::recursive_directory_iterator(logHome->path())) {
      if (file.is_regular_file()) all += readFile(file.path());
    }
    return all;
  }
  // A file that can't be opened gives an empty text and no error.
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // --- Signing in through the page, as a person would ---
  std::shared_ptr<webkit::WebView> signInPage(qv::crm::SimpleOAuth2& client) {
    // View and policy delegate must be in place before authorize() starts loading the page. The
    // wait asks for a document as well as for the end of loading, because a view that has not
    // begun to load has no form to fill in.
    auto view = webkit::WebView::make();
    client.setWebview(view);
    view->setPolicyDelegate(std::static_pointer_cast<qv::crm::SimpleOAuth2>(client.self()));
    client.authorize();
    EXPECT_TRUE(loop.runUntil(
        [&] { return view->mainFrame().document() && !view->mainFrame().isLoading(); }, 30));
    return view;
  }
  // Ends with the first new notice of whatever kind, success or failure, so the caller checks
  // which one came. `button` selects how the form is submitted.
  void signIn(qv::crm::SimpleOAuth2& client, const char* button = "allow") {
    const auto view = signInPage(client);
    ASSERT_NE(view->mainFrame().document(), nullptr);
    auto form = view->mainFrame().document()->forms().at(0);
    form.setValue("username", kUser);
    form.setValue("password", kPassword);
    // Counted before submitting, so notices from earlier steps can't end the wait.
    const std::size_t before = posted.size();
    ASSERT_TRUE(view->mainFrame().submitForm(form, button));
    ASSERT_TRUE(loop.runUntil([&] { return posted.size() > before; }, 30));
  }

  std::vector<std::string> names() const {
    std::vector<std::string> seen;
    for (const auto& entry : posted)
      seen.push_back(entry.name);
    return seen;
  }
  // Failure notices that carry no error are left out, so this list can be shorter than the count
  // of such notices.
  std::vector<std::int64_t> failureCodes() const {
    std::vector<std::int64_t> codes;
    for (const auto& entry : posted) {
      if (entry.name == qv::crm::kMRPLoadBasicFailureNotification && entry.error)
        codes.push_back(entry.error->code);
    }
    return codes;
  }

  static inline std::unique_ptr<StandinCrm> crm;
  static inline std::unique_ptr<TempHome> logHome;
  std::unique_ptr<TempHome> home;
  std::shared_ptr<net::ScriptedReachability> network;
  std::vector<ns::ObserverToken> observers;
  std::vector<Posted> posted;
  // Both refer to objects shared by the whole process, which is why TearDown() puts the clock back
  // to real time.
  ns::Clock& clock = ns::Clock::shared();
  ns::RunLoop& loop = ns::RunLoop::main();
};

}  // namespace qvtest

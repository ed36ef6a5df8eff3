#pragma once

// The plug-in's OAuth2 client for the CRM service: the authorisation-code grant with the sign-in
// page in a web view, the code exchange at the token endpoint, renewal with the refresh token 300
// seconds before the access token expires, and the three entries (access token, refresh token,
// expiry) in the keychain.
//
// Results are posted on the default centre with the client as object:
//   kMRPSimpleOAuth2AuthorizationNotification        a token is held
//   kMRPSimpleOAuth2AuthorizationFailedNotification  details {"error": an ns::ErrorValue value}
//
// Safety: the sign-in request carries a random state and only a redirect with that state is
// taken; a redirect with that state but neither a code nor an error is a failure (104); token
// requests are form-encoded; no token, secret or Basic header ever reaches a log; a token answer
// with an HTTP error, or with neither "error" nor "access_token", and a network failure while no
// token is held, are failures; a renewal that failed on the way (other than offline) is tried
// again after 30 seconds, then after twice as long each time up to 15 minutes; an entry whose
// keychain write failed keeps its old value (logged once); deauthorize stops the timer and
// discards a token request under way, whose answer then stores nothing.
//
// Main thread, except make(), which may run on the thread that makes the CRM client.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/result.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/url_loading.h"
#include "platform/objc/runtime.h"
#include "platform/webkit/web_view.h"
#include "plugin/crm/token_store.h"

namespace qv::crm {

// Seconds between 1970-01-01 and 2001-01-01, the reference date of stored expiries.
inline constexpr double kReferenceDateOffset = 978307200.0;
// A renewal starts this long before the access token expires.
inline constexpr double kRenewalLeadSeconds = 300.0;
// When the network is down at a renewal, it is tried again after this long.
inline constexpr double kOfflineRetrySeconds = 10.0;
// The shortest wait before renewing a token that was just received.
inline constexpr double kMinimumRenewalDelay = 10.0;
// After a renewal failed on the way, the next try waits this long, twice as long after each
// further failure, up to the longest wait.
inline constexpr double kRenewalRetryFirstSeconds = 30.0;
inline constexpr double kRenewalRetryLongestSeconds = 900.0;

// The expiry the renewal timer is set from when a token answered at `now` (seconds since 2001)
// lives `expiresIn` seconds: a token that lives no longer than the renewal lead is renewed after
// the shortest wait.
double renewalTimerExpiry(double now, std::int64_t expiresIn);

struct OAuth2Settings {
  std::string clientId;
  std::string clientSecret;
  std::string endpointURL;  // the authorisation page, https
  std::string tokenURL;     // https
  std::string redirectURL;
  std::string serviceName;
  std::int64_t storageType = 0;  // 0: an earlier release kept the entries in the settings domain
  std::string bundleID;          // names that settings domain; empty for none
};

// The text with each of ! * ' ( ) ; : @ & = + $ , / ? % # [ ] written as %XX; all else stays.
std::string URLEncodedStringForString(std::string_view text);

class SimpleOAuth2 final : public objc::Object, public webkit::WebPolicyDelegate {
 public:
  explicit SimpleOAuth2(objc::Class* cls) : Object(cls), store_("") {}
  ~SimpleOAuth2() override;

  // Checks the settings (each violation is logged with its message and gives nothing), reads the
  // stored token and expiry, sets the renewal timer and starts observing the clock and network.
  // The entries are kept in `keychain` (the user's unless a test gives another).
  static std::shared_ptr<SimpleOAuth2> make(OAuth2Settings settings,
                                            TokenKeychain keychain = TokenKeychain::user());

  // Delivers the current token, or shows the sign-in page in the web view.
  void authorize();
  // True when a result notification has been scheduled (a token is held, or no web view is set).
  bool alreadyHasToken();
  // Clears the token, deletes the stored entries, stops the timer and discards a request under way.
  // Every entry is deleted that can be; an error naming each entry that could not (logged once
  // here, never with a value).
  ns::Status deauthorize();
  void forceRenewalNow() { renewAccessToken(); }

  void renewAccessToken();
  void retrieveAccessTokenUsingCode(const std::string& code);
  // True when a timer was set. `expiry` in seconds since 2001-01-01.
  bool resetRefreshTimerWithTimeIntervalSinceReferenceDate(double expiry);
  void resetTimerFromNotification(const ns::Notification& notification);
  // What the token endpoint's answer (or the failure to get one) means; runs on the main thread.
  void processResultsOfAuthResponse(const ns::URLResult& result) {
    processResultsOfAuthResponse(generation_.load(), result);
  }

  void decidePolicyForNavigation(webkit::WebView& view, const ns::URLRequest& request,
                                 webkit::WebFrame& frame,
                                 webkit::PolicyDecisionListener listener) override;

  // --- Properties ---
  std::optional<std::string> accessToken() const;
  std::string scope() const;
  void setScope(std::string scope);
  void setWebview(std::shared_ptr<webkit::WebView> view);
  std::shared_ptr<webkit::WebView> webview() const;
  bool retrievingToken() const { return retrievingToken_; }
  // The renewal timer's fire date (seconds since 1970), when one is set.
  std::optional<double> refreshFireDate() const;

  const OAuth2Settings& settings() const { return settings_; }
  const std::string& encodedRedirectURLString() const { return encodedRedirect_; }
  const std::string& grantType() const { return grantType_; }
  const std::string& tokenAccountName() const { return tokenAccountName_; }
  const std::string& refreshAccountName() const { return refreshAccountName_; }
  const std::string& tokenExpiresAccountName() const { return tokenExpiresAccountName_; }
  const TokenStore& store() const { return store_; }

 private:
  void startRequest(ns::URLRequest request, bool renewal);
  void scheduleRenewalRetry();
  void storeEntry(const std::string& value, const std::string& entry);
  void postResultLater(std::optional<ns::ErrorValue> error);
  void processResultsOfAuthResponse(std::uint64_t generation, const ns::URLResult& result);
  void postResult(std::optional<ns::ErrorValue> error);
  std::optional<double> storedExpiry() const;
  std::shared_ptr<SimpleOAuth2> shared();

  OAuth2Settings settings_;
  std::string encodedRedirect_;
  std::string grantType_ = "authorization_code";
  std::string tokenAccountName_;
  std::string refreshAccountName_;
  std::string tokenExpiresAccountName_;
  TokenStore store_;

  mutable std::mutex mutex_;  // the properties below that other threads read
  std::optional<std::string> accessToken_;
  std::string scope_ = "all";
  std::shared_ptr<webkit::WebView> webview_;
  std::shared_ptr<ns::Timer> refreshTimer_;

  std::string pendingState_;  // the state of the sign-in under way; empty when none
  std::atomic<bool> retrievingToken_{false};
  std::atomic<bool> requestIsRenewal_{false};          // the token request under way renews
  double nextRetryDelay_ = kRenewalRetryFirstSeconds;  // main thread
  std::atomic<std::uint64_t> generation_{0};  // a token request's answer counts only if unchanged
  std::vector<ns::ObserverToken> observers_;
};

}  // namespace qv::crm

/*
 * Signs in to the CRM service with the OAuth2 authorization-code flow and keeps the access token
 * fresh. authorize() loads the sign-in page in the web view, the policy callback picks the code
 * out of the redirect, and a POST exchanges it for tokens. Sign-in and renewal share
 * startRequest() and processResultsOfAuthResponse(), which stores the tokens, sets the next
 * renewal timer and announces the outcome. retrievingToken_ admits one request at a time, and
 * generation_ makes answers from before a deauthorize() void. mutex_ guards the token, scope, web
 * view and timer.
 */
#include "plugin/crm/simple_oauth2.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "logging/log.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/json.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/oauth2_answers.h"

namespace qv::crm {
namespace {

constexpr std::string_view kReservedCharacters = "!*'();:@&=+$,/?%#[]";

// What the sign-in page of the preferences (and the simulated client's sign-in) sends by name:
// the web view to sign in with, whose policy delegate the client becomes, the scope, the start,
// and whether a token is held (never the token itself).
void addOAuthMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // An object that is not a WebView casts to null, which also clears the view held before;
  // authorize() then finds no view to sign in with.
  add("setWebview:", objc::imp([](SimpleOAuth2& self, objc::SEL, objc::Id view) {
        auto webView = std::dynamic_pointer_cast<webkit::WebView>(view);
        if (webView) {
          webView->setPolicyDelegate(std::static_pointer_cast<SimpleOAuth2>(self.self()));
        }
        self.setWebview(std::move(webView));
      }));
  add("setScope:",
      objc::imp([](SimpleOAuth2& self, objc::SEL, std::string scope) { self.setScope(scope); }));
  add("authorize", objc::imp([](SimpleOAuth2& self, objc::SEL) { self.authorize(); }));
  add("hasAccessToken",
      objc::imp([](SimpleOAuth2& self, objc::SEL) { return self.accessToken().has_value(); }));
}

// make() looks the class up by this name, so the two strings must stay the same.
const objc::ClassRegistrar kRegistrar{{.name = "MRPSimpleOAuth2",
                                       .factory = objc::instanceFactory<SimpleOAuth2>(),
                                       .setup = &addOAuthMethods}};

// Expiries are stored, compared and passed to the timer on this scale, in seconds since the
// reference date. Mixing in a plain clock value would shift a renewal by kReferenceDateOffset.
double nowSinceReferenceDate() {
  return ns::Clock::shared().now() - kReferenceDateOffset;
}

// Sixteen random bytes become 32 hex digits, two per byte, so 10 gives "0a"; the buffer's third
// character is the terminator. An empty result means the generator failed, and authorize() then
// gives up instead of sending a predictable state.
std::string randomState() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  std::string text;
  char hex[3];
  for (const unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

std::string base64(std::string_view text) {
  // Every started group of three bytes takes four characters, and EVP_EncodeBlock writes a
  // terminating zero besides. For 10 bytes that is 4 * 4 + 1 = 17; the call returns 16 and the
  // resize below drops the terminator.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(std::max(length, 0)));
  return out;
}

// This is also the stored form that storedExpiry() parses back, so 4600 is kept as "4600.000000".
std::string expiryText(double expiry) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", expiry);
  return text;
}

ns::ErrorValue makeError(std::string_view domain, std::int64_t code, ns::Dictionary info = {}) {
  return ns::ErrorValue{std::string(domain), code, std::move(info)};
}

// Null stands both for a missing key and for a value that is not text, so callers need one check
// only.
const std::string* textOf(const ns::Dictionary& fields, std::string_view key) {
  const ns::Value* value = ns::find(fields, key);
  return value ? value->as<std::string>() : nullptr;
}

}  // namespace

// The result is an expiry, not a firing time: the timer code takes the renewal lead off again.
// With expiresIn 0 the second operand wins, and the timer fires kMinimumRenewalDelay after now.
double renewalTimerExpiry(double now, std::int64_t expiresIn) {
  // A token that lives no longer than the renewal lead would be renewed again at once, and again
  // with every answer; the next renewal waits a little at least.
  return std::max(now + static_cast<double>(expiresIn),
                  now + kRenewalLeadSeconds + kMinimumRenewalDelay);
}

std::string URLEncodedStringForString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (kReservedCharacters.find(c) != std::string_view::npos) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

SimpleOAuth2::~SimpleOAuth2() {
  // The observers go first, so no notification can set a new timer while the old one is being
  // stopped. The timer was also handed to the main run loop, which is why it is invalidated and
  // not merely released.
  observers_.clear();
  if (refreshTimer_) refreshTimer_->invalidate();
}

// Gives an owning pointer to this very object, not a process-wide instance. The callbacks take
// weak pointers from it, and notifications carry it as their sender.
std::shared_ptr<SimpleOAuth2> SimpleOAuth2::shared() {
  return std::static_pointer_cast<SimpleOAuth2>(self());
}

// Checks the settings before anything is created and reports the first violation only, by a log
// entry and a null result. A client that is returned has already loaded its stored token, may have
// a timer or a renewal running, and listens for clock and network changes.
std::shared_ptr<SimpleOAuth2> SimpleOAuth2::make(OAuth2Settings settings, TokenKeychain keychain) {
  const auto endpoint = ns::URL::parse(settings.endpointURL);
  const auto token = ns::URL::parse(settings.tokenURL);
  const char* violation = nullptr;
  if (settings.clientId.empty()) {
    violation = "The Client ID cannot be empty for SimpleOAuth2";
  } else if (settings.clientSecret.empty()) {
    violation = "The Client Secret cannot be empty for SimpleOAuth2";
  } else if (settings.endpointURL.empty() || !endpoint) {
    violation = "The endpoint URL cannot be nil for SimpleOAuth2";
  } else if (endpoint->scheme != "https") {
    violation = "The endpoint URL for SimpleOAuth2 must be https";
  } else if (settings.redirectURL.empty() || !ns::URL::parse(settings.redirectURL)) {
    violation = "The redirect URL cannot be nil for SimpleOAuth2";
  } else if (settings.tokenURL.empty() || !token) {
    violation = "The token URL cannot be nil for SimpleOAuth2";
  } else if (token->scheme != "https") {
    violation = "The token URL for SimpleOAuth2 must be https";
  } else if (settings.serviceName.empty()) {
    violation = "The Service name cannot be empty for SimpleOAuth2";
  }
  if (violation != nullptr) {
    QVL_LOG_ERROR("%@", violation);
    return nullptr;
  }

  auto client =
      std::dynamic_pointer_cast<SimpleOAuth2>(objc::make(objc::getClass("MRPSimpleOAuth2")));
  if (!client) return nullptr;
  client->encodedRedirect_ = URLEncodedStringForString(settings.redirectURL);
  client->tokenAccountName_ = settings.serviceName + ": Access Token";
  client->refreshAccountName_ = settings.serviceName + ": Refresh Token";
  client->tokenExpiresAccountName_ = settings.serviceName + ": Date Token Expires";
  client->store_ = TokenStore(settings.storageType == 0 ? settings.bundleID : std::string(),
                              std::move(keychain));
  // Moved last, because the account names, the store and the encoded redirect above are built from
  // the same settings.
  client->settings_ = std::move(settings);

  {
    // The store is read before the lock is taken, so mutex_ is not held during keychain access.
    auto stored = client->store_.storedTokenForKey(client->tokenAccountName_);
    std::lock_guard lock(client->mutex_);
    client->accessToken_ = std::move(stored);
  }
  // The refresh token moves out of the settings domain now too, not only at its first renewal.
  (void)client->store_.storedTokenForKey(client->refreshAccountName_);

  // An expiry without a token to go with it (the entry gone or unreadable) is no token held: an
  // announcement would hand the CRM client an empty key.
  if (const auto expiry = client->accessToken() ? client->storedExpiry() : std::nullopt) {
    // True means a timer was set and the stored token is not yet due, so it can be announced. When
    // renewal is already due, the call has started it, and the announcement is left to that
    // renewal.
    if (client->resetRefreshTimerWithTimeIntervalSinceReferenceDate(*expiry))
      client->postResultLater(std::nullopt);
  }

  auto& center = ns::NotificationCenter::defaultCenter();
  // The client owns these observer tokens; a strong pointer in the callbacks would make a cycle
  // and keep it alive for good.
  const std::weak_ptr<SimpleOAuth2> weak = client;
  // A clock change matters because the timer is set as an interval from the time it was made,
  // which no longer matches the stored expiry once the clock has moved.
  for (const std::string_view name :
       {ns::kSystemClockDidChangeNotification, core::kNetworkStatusAvailable,
        core::kNetworkStatusUnavailable}) {
    client->observers_.push_back(
        center.addObserver(std::string(name), nullptr, [weak](const ns::Notification& note) {
          if (const auto self = weak.lock()) self->resetTimerFromNotification(note);
        }));
  }
  return client;
}

// --- Sign-in -------------------------------------------------------------------------------------

bool SimpleOAuth2::alreadyHasToken() {
  const bool haveToken = accessToken().has_value();
  const bool haveView = webview() != nullptr;
  if (haveView && !haveToken) return false;
  if (haveToken) {
    postResultLater(std::nullopt);
  } else {
    postResultLater(makeError(kMRPSimpleOAuth2ErrorDomain, kOAuth2ErrorNothingToAuthorizeWith));
  }
  return true;
}

void SimpleOAuth2::authorize() {
  if (alreadyHasToken()) return;
  // Copied once, so the test for emptiness and the text put into the address agree even if
  // setScope() is called meanwhile.
  const std::string scopeText = scope();
  pendingState_ = randomState();
  // encodedRedirect_ goes in as it is, having been escaped in make(). The address carries the
  // client identifier but not the secret, which is sent only in the token requests.
  const std::string address =
      settings_.endpointURL + "?client_id=" + ns::percentEncode(settings_.clientId) +
      "&redirect_uri=" + encodedRedirect_ + "&response_type=code" +
      (scopeText.empty() ? std::string() : "&scope=" + ns::percentEncode(scopeText)) +
      "&state=" + pendingState_;
  if (pendingState_.empty() || !ns::URL::parse(address)) {
    pendingState_.clear();
    const std::string text = "I could not authorize with the URL '" + settings_.endpointURL +
                             "' - it couldn't be made into a valid URL";
    // Posted at once, unlike the results that go through postResultLater(), so observers run
    // before authorize() returns.
    ns::NotificationCenter::defaultCenter().post(
        std::string(kMRPSimpleOAuth2AuthorizationFailedNotification), shared(),
        {{"error", makeError(kODRSimpleOAuth2ErrorDomain, 101,
                             {{std::string(ns::kLocalizedDescriptionKey), text}})
                       .toValue()}});
    return;
  }
  // alreadyHasToken() returned false, so a view was set when it looked.
  webview()->mainFrame().loadRequest({.url = address});
}

namespace {

// What a redirect's error may pass on: the error parameters alone, never a code or anything else
// the query carried.
ns::Dictionary redirectErrorInfo(const ns::Dictionary& parameters) {
  ns::Dictionary info;
  for (const std::string_view key : {"error", "error_description", "error_uri"}) {
    if (const ns::Value* value = ns::find(parameters, key)) info[std::string(key)] = *value;
  }
  return info;
}

}  // namespace

// Watches every navigation of the sign-in view for the redirect address. All paths end in
// listener.use(), so the view goes on loading whether or not the redirect was accepted.
void SimpleOAuth2::decidePolicyForNavigation(webkit::WebView&, const ns::URLRequest& request,
                                             webkit::WebFrame&,
                                             webkit::PolicyDecisionListener listener) {
  // The address alone: its query may carry a code.
  if (const auto url = ns::URL::parse(request.url))
    QVL_LOG_VERBOSE("Need to decide policy for navigation of request: %@",
                    url->scheme + "://" + url->host + url->path);
  if (const auto parameters = parseRedirect(request.url, settings_.redirectURL)) {
    const std::string* state = textOf(*parameters, "state");
    const std::string* code = textOf(*parameters, "code");
    // The state must equal the one sent by authorize(). Without this test, a redirect from another
    // or an earlier sign-in could bring its own code into this account.
    if (pendingState_.empty() || state == nullptr || *state != pendingState_) {
      QVL_LOG_INFO("Ignoring a redirect that does not belong to the sign-in under way");
    } else {
      // Cleared before the outcome is handled, so a state counts once: loading the same redirect
      // again finds no pending state and is ignored.
      pendingState_.clear();
      // An error takes precedence over a code if the redirect carries both.
      if (ns::find(*parameters, "error") != nullptr) {
        {
          std::lock_guard lock(mutex_);
          accessToken_.reset();
        }
        postResultLater(
            makeError(kMRPSimpleOAuth2ErrorDomain, kOAuth2ErrorRedirectError,
                      {{std::string(kIFSErrorInfoKey), redirectErrorInfo(*parameters)}}));
      } else if (code != nullptr && !code->empty()) {
        retrieveAccessTokenUsingCode(*code);
      } else {
        // Waiting for a code that will not come would leave the sign-in hanging.
        QVL_LOG_ERROR("The sign-in redirect carried neither a code nor an error");
        postResultLater(makeError(
            kMRPSimpleOAuth2ErrorDomain, kOAuth2ErrorNoTokenInAnswer,
            {{std::string(ns::kLocalizedDescriptionKey),
              std::string("The sign-in redirect carried neither a code nor an error.")}}));
      }
    }
  }
  listener.use();
}

void SimpleOAuth2::retrieveAccessTokenUsingCode(const std::string& code) {
  // The exchange tests and claims the flag in one step, so two callers cannot both start a
  // request. The answer's handler or deauthorize() releases it.
  if (retrievingToken_.exchange(true)) {
    QVL_LOG_VERBOSE("Already retrieving the access token");
    return;
  }
  ns::URLRequest request;
  request.method = "POST";
  request.url = settings_.tokenURL;
  request.body = "grant_type=" + ns::formEncode(grantType_) +
                 "&client_id=" + ns::formEncode(settings_.clientId) +
                 "&client_secret=" + ns::formEncode(settings_.clientSecret) +
                 "&code=" + ns::formEncode(code) + "&redirect_uri=" + encodedRedirect_;
  // Built after the body, whose finished size gives Content-Length.
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"},
                     {"Content-Length", std::to_string(request.body.size())}};
  startRequest(std::move(request), false);
}

// --- Renewal -------------------------------------------------------------------------------------

void SimpleOAuth2::renewAccessToken() {
  QVL_LOG_VERBOSE("Renewing the access token at: %@", expiryText(nowSinceReferenceDate()));
  if (retrievingToken_) {
    QVL_LOG_VERBOSE("Already Renewing the access token");
    return;
  }
  if (!core::MRPUtilities::networkReachable()) {
    // The lead is added because the timer code subtracts it again, which leaves a retry
    // kOfflineRetrySeconds from now.
    const double retryExpiry = kRenewalLeadSeconds + kOfflineRetrySeconds;
    QVL_LOG_VERBOSE("Currently no internet connection - will try again in %@ seconds.",
                    std::to_string(static_cast<int>(retryExpiry)));
    resetRefreshTimerWithTimeIntervalSinceReferenceDate(nowSinceReferenceDate() + retryExpiry);
    return;
  }
  const auto refreshToken = store_.storedTokenForKey(refreshAccountName_);
  if (!refreshToken || refreshToken->empty()) {
    // Renewing without a refresh token would only earn a refused grant, which signs the user out;
    // an unreadable keychain must not cost the account.
    QVL_LOG_ERROR("No refresh token to renew the access token with");
    postResultLater(makeError(kMRPSimpleOAuth2ErrorDomain, kOAuth2ErrorNothingToAuthorizeWith));
    return;
  }
  if (retrievingToken_.exchange(true)) return;
  // Zero only cancels the timer, so none fires while this request is under way; the answer decides
  // about the next one.
  resetRefreshTimerWithTimeIntervalSinceReferenceDate(0);

  ns::URLRequest request;
  request.method = "POST";
  request.url = settings_.tokenURL;
  request.body = "grant_type=refresh_token&refresh_token=" + ns::formEncode(*refreshToken);
  // Here the client identifier and secret travel in a Basic authorization header, joined by a
  // colon, whereas the code exchange puts them in the body.
  request.headers = {
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"Accept", "application/json"},
      {"Content-Length", std::to_string(request.body.size())},
      {"Authorization", "Basic " + base64(settings_.clientId + ":" + settings_.clientSecret)}};
  startRequest(std::move(request), true);
}

void SimpleOAuth2::startRequest(ns::URLRequest request, bool renewal) {
  requestIsRenewal_ = renewal;
  // The generation is captured when the request leaves, so that the handler can compare it with
  // the one in force when the answer arrives. The weak pointer lets the client go away in the
  // meantime.
  const std::uint64_t generation = generation_.load();
  const std::weak_ptr<SimpleOAuth2> weak = shared();
  ns::loadAsynchronously(std::move(request), ns::Queue::main(),
                         [weak, generation](const ns::URLResult& result) {
                           if (const auto self = weak.lock())
                             self->processResultsOfAuthResponse(generation, result);
                         });
}

void SimpleOAuth2::processResultsOfAuthResponse(std::uint64_t generation,
                                                const ns::URLResult& result) {
  // This comes before any state is touched: after a disconnect the timer and the flags may already
  // belong to a newer request, which a late answer must not disturb.
  if (generation != generation_.load()) {
    QVL_LOG_VERBOSE("Dropping a token answer that arrived after the account was disconnected");
    return;
  }
  resetRefreshTimerWithTimeIntervalSinceReferenceDate(0);
  // Cleared before the answer schedules the next renewal, so a token whose renewal moment has
  // already come is renewed instead of being left without a timer.
  retrievingToken_ = false;
  // Read and cleared together. Only a failed renewal is retried by timer; a failed sign-in is just
  // reported.
  const bool wasRenewal = requestIsRenewal_.exchange(false);
  std::optional<ns::ErrorValue> error;

  if (!result) {
    const auto& failure = result.error();
    const ns::ErrorValue urlError =
        makeError("NSURLErrorDomain", failure.code,
                  {{std::string(ns::kLocalizedDescriptionKey), failure.message}});
    // A token must be held for this to pass quietly. During a first sign-in there is none, so
    // being offline is reported as an error.
    if (failure.code == ns::kURLErrorNotConnectedToInternet && accessToken()) {
      // The token held stays; the network notification rebuilds the timer.
      QVL_LOG_VERBOSE("OAuth not complete since the connection to the internet is unavailable");
    } else {
      QVL_LOG_ERROR("OAuth connection: %@", urlError.description());
      error = urlError;
      // Offline, the network notification brings the timer back; any other failure on the way
      // would leave the account without one.
      if (wasRenewal && failure.code != ns::kURLErrorNotConnectedToInternet) scheduleRenewalRetry();
    }
  } else {
    auto answer = parseTokenAnswer(result.response().statusCode, result.response().body);
    if (auto* failure = std::get_if<ns::ErrorValue>(&answer)) {
      error = std::move(*failure);
    } else {
      auto& tokens = std::get<TokenAnswer>(answer);
      // A good answer ends a run of failures, so the next one starts from the shortest delay
      // again.
      nextRetryDelay_ = kRenewalRetryFirstSeconds;
      {
        std::lock_guard lock(mutex_);
        accessToken_ = tokens.accessToken;
        scope_ = tokens.scope;
      }
      storeEntry(tokens.accessToken, tokenAccountName_);
      if (tokens.expiresIn) {
        // With the clock at 1000 and a lifetime of 3600, the entry stored is "4600.000000". The
        // entry keeps the real expiry, while the timer below gets the value with the minimum delay
        // applied.
        const double expiry = nowSinceReferenceDate() + static_cast<double>(*tokens.expiresIn);
        const std::string text = expiryText(expiry);
        QVL_LOG_VERBOSE("ExpireTimeInterval = '%@' aka %@!!!!", text,
                        ns::Value(ns::Date{expiry + kReferenceDateOffset}).description());
        storeEntry(text, tokenExpiresAccountName_);
        resetRefreshTimerWithTimeIntervalSinceReferenceDate(
            renewalTimerExpiry(nowSinceReferenceDate(), *tokens.expiresIn));
      }
      // An answer may leave the refresh token out; the stored one then stays in use for the next
      // renewal.
      if (tokens.refreshToken) {
        // One replacing write: there is never a moment without a refresh token stored, and a
        // failed write keeps the old one.
        storeEntry(*tokens.refreshToken, refreshAccountName_);
      }
    }
  }
  // With no error this announces success, including the offline case above in which the held token
  // was kept.
  postResultLater(std::move(error));
}

void SimpleOAuth2::scheduleRenewalRetry() {
  // Each failure uses the current delay and doubles the next up to the limit: a first delay of d
  // gives d, 2d, 4d and so on.
  const double delay = nextRetryDelay_;
  nextRetryDelay_ = std::min(delay * 2, kRenewalRetryLongestSeconds);
  QVL_LOG_INFO("The renewal failed - will try again in %@ seconds.",
               std::to_string(static_cast<int>(delay)));
  resetRefreshTimerWithTimeIntervalSinceReferenceDate(nowSinceReferenceDate() +
                                                      kRenewalLeadSeconds + delay);
}

void SimpleOAuth2::storeEntry(const std::string& value, const std::string& entry) {
  // The error names the entry, never the value.
  if (auto stored = store_.setStoredToken(value, entry); !stored)
    QVL_LOG_ERROR("%@", stored.error());
}

// The result is queued even when the caller is on the main queue, so make() and authorize() can
// return before observers hear of it. If the client is gone by then, nothing is posted.
void SimpleOAuth2::postResultLater(std::optional<ns::ErrorValue> error) {
  const std::weak_ptr<SimpleOAuth2> weak = shared();
  ns::Queue::main().async([weak, error = std::move(error)] {
    if (const auto self = weak.lock()) self->postResult(error);
  });
}

void SimpleOAuth2::postResult(std::optional<ns::ErrorValue> error) {
  auto& center = ns::NotificationCenter::defaultCenter();
  if (error) {
    center.post(std::string(kMRPSimpleOAuth2AuthorizationFailedNotification), shared(),
                {{"error", error->toValue()}});
  } else {
    center.post(std::string(kMRPSimpleOAuth2AuthorizationNotification), shared());
  }
}

// Replaces the timer with one that fires the renewal lead before expiry; a value of 0.1 or less
// only cancels. Taking a lead of 300 seconds for illustration, an expiry 1000 seconds ahead sets a
// timer for 700, and one 200 seconds ahead renews at once. Returns true only if a timer was set.
bool SimpleOAuth2::resetRefreshTimerWithTimeIntervalSinceReferenceDate(double expiry) {
  QVL_LOG_VERBOSE("Resetting the refresh timer: %@", expiryText(expiry));
  {
    // Held just for the swap: renewAccessToken() below can come back into this method, which takes
    // mutex_ again.
    std::lock_guard lock(mutex_);
    if (refreshTimer_) refreshTimer_->invalidate();
    refreshTimer_.reset();
  }
  if (expiry <= 0.1) return false;
  const double now = nowSinceReferenceDate();
  // A stored expiry further ahead than any token lives is renewed when a token would be.
  const double moment =
      std::min(expiry - kRenewalLeadSeconds, now + static_cast<double>(kLongestTokenLifetime));
  QVL_LOG_VERBOSE("Expires date is:%@", expiryText(moment));
  if (moment >= now) {
    QVL_LOG_VERBOSE("Setting a new timer");
    const std::weak_ptr<SimpleOAuth2> weak = shared();
    auto timer = ns::Timer::make(moment - now, false, [weak](ns::Timer&) {
      if (const auto self = weak.lock()) self->renewAccessToken();
    });
    {
      std::lock_guard lock(mutex_);
      refreshTimer_ = timer;
    }
    // The common modes let the timer fire during menu tracking and modal panels too, not only in
    // the default mode.
    ns::RunLoop::main().addTimer(timer, ns::kRunLoopCommonModes);
    return true;
  }
  // This does not loop: renewAccessToken() comes back here either with zero, which only cancels,
  // or with a retry time that lies ahead.
  renewAccessToken();
  return false;
}

// Losing the network cancels the timer. A clock change or the network's return works it out again
// from the stored expiry, and renews at once if that moment passed meanwhile. Without a readable
// expiry the zero leaves no timer.
void SimpleOAuth2::resetTimerFromNotification(const ns::Notification& notification) {
  QVL_LOG_VERBOSE("Received notification to reset timer: %@", notification.name);
  if (notification.name == core::kNetworkStatusUnavailable) {
    resetRefreshTimerWithTimeIntervalSinceReferenceDate(0);
  } else {
    resetRefreshTimerWithTimeIntervalSinceReferenceDate(storedExpiry().value_or(0));
  }
}

ns::Status SimpleOAuth2::deauthorize() {
  // Raised first, so an answer still on its way is dropped and cannot store tokens for the
  // disconnected account.
  ++generation_;
  // That dropped answer will not release the flag, so it is released here; otherwise no later
  // sign-in could start.
  retrievingToken_ = false;
  pendingState_.clear();
  resetRefreshTimerWithTimeIntervalSinceReferenceDate(0);
  {
    std::lock_guard lock(mutex_);
    accessToken_.reset();
  }
  nextRetryDelay_ = kRenewalRetryFirstSeconds;
  // Every entry is tried, whichever failed before; each failure is logged once and returned.
  std::string failures;
  for (const std::string* entry :
       {&refreshAccountName_, &tokenAccountName_, &tokenExpiresAccountName_}) {
    if (auto deleted = store_.deleteTokenForKey(*entry); !deleted) {
      QVL_LOG_ERROR("%@", deleted.error());
      failures += (failures.empty() ? "" : "; ") + deleted.error();
    }
  }
  if (!failures.empty()) return ns::Error{std::move(failures)};
  return {};
}

// --- Properties
// ------------------------------------------------------------------------------------

std::optional<double> SimpleOAuth2::storedExpiry() const {
  const auto text = store_.storedTokenForKey(tokenExpiresAccountName_);
  if (!text) return std::nullopt;
  double value = 0;
  const auto parsed = std::from_chars(text->data(), text->data() + text->size(), value);
  if (parsed.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::string> SimpleOAuth2::accessToken() const {
  std::lock_guard lock(mutex_);
  // An empty stored text counts as no token, so callers need only test has_value().
  if (accessToken_ && accessToken_->empty()) return std::nullopt;
  return accessToken_;
}

std::string SimpleOAuth2::scope() const {
  std::lock_guard lock(mutex_);
  return scope_;
}

void SimpleOAuth2::setScope(std::string scope) {
  std::lock_guard lock(mutex_);
  scope_ = std::move(scope);
}

void SimpleOAuth2::setWebview(std::shared_ptr<webkit::WebView> view) {
  std::lock_guard lock(mutex_);
  webview_ = std::move(view);
}

std::shared_ptr<webkit::WebView> SimpleOAuth2::webview() const {
  std::lock_guard lock(mutex_);
  return webview_;
}

std::optional<double> SimpleOAuth2::refreshFireDate() const {
  std::lock_guard lock(mutex_);
  // An invalidated timer has no firing to come, so it is reported like a missing one.
  if (!refreshTimer_ || !refreshTimer_->isValid()) return std::nullopt;
  return refreshTimer_->fireDate();
}

}  // namespace qv::crm

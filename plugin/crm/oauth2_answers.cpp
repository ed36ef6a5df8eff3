/*
 * Turns two pieces of outside text into values for the OAuth2 sign-in. A redirect address is
 * compared with the expected one and reduced to its query parameters; a token endpoint's body is
 * read as JSON under size and depth limits, then sorted into tokens or one of three errors. No
 * state is kept between calls, so each result depends on the arguments alone.
 */
#include "plugin/crm/oauth2_answers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/foundation/json.h"
#include "platform/foundation/url.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

// For example, "a=1&b=x=y&c" gives a as "1" and b as "x=y", while c is skipped.
ns::Dictionary queryParameters(std::string_view query) {
  ns::Dictionary parameters;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto item = query.substr(0, amp);
    if (const auto equals = item.find('='); equals != std::string_view::npos) {
      parameters[std::string(item.substr(0, equals))] = ns::percentDecode(item.substr(equals + 1));
    }
    // The last item has no "&" after it. Without this stop, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

const std::string* textOf(const ns::Dictionary& fields, std::string_view key) {
  const ns::Value* value = ns::find(fields, key);
  return value ? value->as<std::string>() : nullptr;
}

// A lifetime in seconds: a number, or text that is nothing but a number (the decimal text some
// servers send, read as its number). Other text gives nothing, as if the lifetime were missing.
std::optional<std::int64_t> lifetimeOf(const ns::Value& value) {
  const std::string* text = value.as<std::string>();
  if (text == nullptr) return value.integerValue();
  double seconds = 0;
  const char* end = text->data() + text->size();
  const auto parsed = std::from_chars(text->data(), end, seconds);
  // from_chars stops at the first character it cannot use, so "3600s" is refused by the end check.
  // It also reads "inf" and "nan", which the finite check refuses.
  if (text->empty() || parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(seconds))
    return std::nullopt;
  return ns::Value(seconds).integerValue();
}

}  // namespace

std::optional<ns::Dictionary> parseRedirect(std::string_view url, std::string_view redirectURL) {
  const auto address = ns::URL::parse(url);
  const auto redirect = ns::URL::parse(redirectURL);
  if (!address || !redirect) return std::nullopt;
  if (address->scheme + "://" + address->host + address->path !=
      redirect->scheme + "://" + redirect->host + redirect->path)
    return std::nullopt;
  return queryParameters(address->query);
}

std::variant<TokenAnswer, ns::ErrorValue> parseTokenAnswer(long statusCode, std::string_view body) {
  const auto json = ns::readJson(body, {.maxBytes = 1u << 20, .maxDepth = 16});
  if (!json) {
    return ns::ErrorValue{"NSCocoaErrorDomain",
                          3840,
                          {{std::string(ns::kLocalizedDescriptionKey),
                            std::string("The token answer is not valid JSON.")}}};
  }
  const auto* answer = json->as<ns::Dictionary>();
  // Tested before the HTTP status, so a server's own error reaches the caller whole, whether it
  // came with 200 or 400.
  if (answer && ns::find(*answer, "error") != nullptr) {
    return ns::ErrorValue{std::string(kMRPSimpleOAuth2ErrorDomain),
                          kOAuth2ErrorTokenAnswerError,
                          {{std::string(kIFSErrorInfoKey), *answer}}};
  }
  const std::string* accessToken = answer ? textOf(*answer, "access_token") : nullptr;
  const bool httpOk = statusCode >= 200 && statusCode < 300;
  // A null accessToken also covers an answer that is not an object, so past this return `answer`
  // can be dereferenced.
  if (!httpOk || accessToken == nullptr || accessToken->empty()) {
    return ns::ErrorValue{
        std::string(kMRPSimpleOAuth2ErrorDomain),
        kOAuth2ErrorNoTokenInAnswer,
        {{std::string(ns::kLocalizedDescriptionKey),
          "The token endpoint answered HTTP " + std::to_string(statusCode) + " without a token."}}};
  }
  TokenAnswer tokens;
  tokens.accessToken = *accessToken;
  if (const std::string* refresh = textOf(*answer, "refresh_token")) tokens.refreshToken = *refresh;
  // 7200 is kept, -5 becomes 0 and 40000000 becomes 31536000; text that is not a number leaves
  // expiresIn unset.
  if (const ns::Value* expiresIn = ns::find(*answer, "expires_in"))
    if (const auto lifetime = lifetimeOf(*expiresIn))
      tokens.expiresIn = std::clamp<std::int64_t>(*lifetime, 0, kLongestTokenLifetime);
  if (const std::string* scope = textOf(*answer, "scope")) tokens.scope = *scope;
  return tokens;
}

}  // namespace qv::crm

#pragma once

// What the OAuth2 client reads from outside: the address the sign-in page sends the web view to
// (the redirect), and the token endpoint's answer. Plain functions of text, so that each can be
// tested and fuzzed alone; neither logs, and no error they give quotes a token.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/error_value.h"
#include "platform/foundation/value.h"

namespace qv::crm {

// The query parameters of `url` when it is an address of `redirectURL` (scheme, host and path
// equal exactly, the path's case included): the query split at "&", each item at its first "="
// (an item without one is skipped), the value percent-unescaped and the key not, a later key
// replacing an earlier one. Nothing when `url` is another address or either does not parse.
std::optional<ns::Dictionary> parseRedirect(std::string_view url, std::string_view redirectURL);

// The longest a token answer is taken to let its token live: a year, in seconds.
inline constexpr std::int64_t kLongestTokenLifetime = 365 * 24 * 60 * 60;

// A token answer that gave a token.
struct TokenAnswer {
  std::string accessToken;  // never empty
  std::optional<std::string> refreshToken;
  // Seconds, from 0 to kLongestTokenLifetime: a longer "expires_in" is cut to that, and one below
  // zero or not a number is 0 (expired already).
  std::optional<std::int64_t> expiresIn;
  std::string scope;  // empty when the answer names none
};

// The token endpoint's answer, from its HTTP status and body: the tokens, or the error it means:
// the body is not JSON (NSCocoaErrorDomain 3840); the answer holds "error" (102 with the answer
// under IFS_ERROR_INFO); or an HTTP error status, an answer that is not an object, or one
// without an access token (104).
std::variant<TokenAnswer, ns::ErrorValue> parseTokenAnswer(long statusCode, std::string_view body);

}  // namespace qv::crm

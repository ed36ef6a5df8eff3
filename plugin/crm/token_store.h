#pragma once

// Where the OAuth2 client keeps its entries (access token, refresh token, expiry): generic
// passwords of the user's keychain whose service and account are both the entry name. An earlier
// release kept them in the settings domain in clear (storage type 0); an entry found only there
// is moved into the keychain and removed from the domain the first time it is read, and every
// write or delete removes any copy left there. A copy stays in the domain until the keychain
// holds the value: a failed write never leaves the entry without a value.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace qv::crm {

// The keychain operations the store uses, by entry name: the user's keychain, or another one a
// test gives. Errors never quote a value.
struct TokenKeychain {
  std::function<ns::Result<std::optional<std::string>>(std::string_view entry)> read;
  std::function<ns::Status(std::string_view entry, std::string_view value)> write;
  std::function<ns::Status(std::string_view entry)> remove;

  // The keychain of the user whose HOME is set at each use.
  static TokenKeychain user();
};

class TokenStore {
 public:
  // `legacyDomain` names the settings domain of storage type 0; empty when there is none.
  explicit TokenStore(std::string legacyDomain, TokenKeychain keychain = TokenKeychain::user())
      : legacyDomain_(std::move(legacyDomain)), keychain_(std::move(keychain)) {}

  // Logs what it cannot read or move, and gives nothing then.
  std::optional<std::string> storedTokenForKey(std::string_view key) const;
  // Replaces the entry in one step: a reader sees the old value or the new one. The copy in the
  // settings domain is removed only once the keychain holds the new value. An error (naming the
  // entry, never the value) when the keychain write or the removal failed; nothing is logged here.
  ns::Status setStoredToken(std::string_view value, std::string_view key) const;
  // Deletes the keychain item and any copy in the settings domain, the copy even when the
  // keychain failed. An error when either failed; nothing is logged here.
  ns::Status deleteTokenForKey(std::string_view key) const;

 private:
  ns::Status removeLegacyCopy(std::string_view key) const;

  std::string legacyDomain_;
  TokenKeychain keychain_;
};

}  // namespace qv::crm

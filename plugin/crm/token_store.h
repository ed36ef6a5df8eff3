#pragma once

// Where the OAuth2 client keeps its entries (access token, refresh token, expiry): generic
// passwords of the user's keychain whose service and account are both the entry name. An earlier
// release kept them in the settings domain in clear (storage type 0); an entry found only there
// is moved into the keychain and removed from the domain the first time it is read, and every
// write or delete removes any copy left there.

#include <optional>
#include <string>
#include <string_view>

#include "platform/security/keychain.h"

namespace qv::crm {

class TokenStore {
 public:
  // `legacyDomain` names the settings domain of storage type 0; empty when there is none.
  explicit TokenStore(std::string legacyDomain) : legacyDomain_(std::move(legacyDomain)) {}

  std::optional<std::string> storedTokenForKey(std::string_view key) const;
  // Replaces the entry in one step: a reader sees the old value or the new one.
  void setStoredToken(std::string_view value, std::string_view key) const;
  void deleteTokenForKey(std::string_view key) const;

 private:
  void removeLegacyCopy(std::string_view key) const;

  std::string legacyDomain_;
};

}  // namespace qv::crm

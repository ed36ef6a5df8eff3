/*
 * Reads, writes and deletes token entries in the keychain, with an older settings domain as
 * fallback for reads. The keychain is asked first, and a value found just in the domain is written
 * to the keychain before its old copy goes. Writes and deletes end in the same clean-up of that
 * copy.
 */
#include "plugin/crm/token_store.h"

#include "logging/log.h"
#include "platform/security/keychain.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::crm {

TokenKeychain TokenKeychain::user() {
  return {
      .read = [](std::string_view entry) { return sec::Keychain::user().password(entry, entry); },
      .write =
          [](std::string_view entry, std::string_view value) {
            return sec::Keychain::user().setPassword(entry, entry, value);
          },
      .remove =
          [](std::string_view entry) { return sec::Keychain::user().deletePassword(entry, entry); },
  };
}

std::optional<std::string> TokenStore::storedTokenForKey(std::string_view key) const {
  auto found = keychain_.read(key);
  // A failed read is not the same as a missing entry: the domain is left unasked, since the
  // keychain may hold a newer value.
  if (!found) {
    QVL_LOG_ERROR("Could not read the keychain entry %@: %@", std::string(key), found.error());
    return std::nullopt;
  }
  if (*found) return *found;
  if (legacyDomain_.empty()) return std::nullopt;

  const core::SettingsDomain domain(legacyDomain_);
  const auto legacy = domain.objectForKey(key);
  const auto* text = legacy ? legacy->as<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  const std::string value = *text;
  if (auto stored = keychain_.write(key, value); !stored) {
    // Left where it was, so the next read tries again; the value is still usable now.
    QVL_LOG_ERROR("Could not move %@ into the keychain: %@", std::string(key), stored.error());
    return value;
  }
  // A copy that cannot be removed is logged and does no harm to later reads, which find the
  // keychain entry first.
  if (auto removed = removeLegacyCopy(key); !removed) QVL_LOG_ERROR("%@", removed.error());
  return value;
}

ns::Status TokenStore::setStoredToken(std::string_view value, std::string_view key) const {
  if (auto stored = keychain_.write(key, value); !stored)
    return ns::Error{"Could not store the keychain entry " + std::string(key) + ": " +
                     stored.error()};
  return removeLegacyCopy(key);
}

ns::Status TokenStore::deleteTokenForKey(std::string_view key) const {
  // Both removals run before either result is looked at. If both fail, the keychain error is the
  // one returned.
  const ns::Status deleted = keychain_.remove(key);
  const ns::Status removed = removeLegacyCopy(key);
  if (!deleted)
    return ns::Error{"Could not delete the keychain entry " + std::string(key) + ": " +
                     deleted.error()};
  return removed;
}

ns::Status TokenStore::removeLegacyCopy(std::string_view key) const {
  // No domain, or no copy in it, counts as success, so callers need not check first.
  if (legacyDomain_.empty()) return {};
  core::SettingsDomain domain(legacyDomain_);
  if (!domain.objectForKey(key)) return {};
  if (auto removed = domain.removeObject(key); !removed)
    return ns::Error{"Could not remove " + std::string(key) +
                     " from the settings: " + removed.error()};
  return {};
}

}  // namespace qv::crm

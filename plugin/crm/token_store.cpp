#include "plugin/crm/token_store.h"

#include "logging/log.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::crm {

std::optional<std::string> TokenStore::storedTokenForKey(std::string_view key) const {
  auto keychain = sec::Keychain::user();
  auto found = keychain.password(key, key);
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
  if (auto stored = keychain.setPassword(key, key, value); !stored) {
    // Left where it was, so the next read tries again; the value is still usable now.
    QVL_LOG_ERROR("Could not move %@ into the keychain: %@", std::string(key), stored.error());
    return value;
  }
  removeLegacyCopy(key);
  return value;
}

void TokenStore::setStoredToken(std::string_view value, std::string_view key) const {
  if (auto stored = sec::Keychain::user().setPassword(key, key, value); !stored)
    QVL_LOG_ERROR("Could not store the keychain entry %@: %@", std::string(key), stored.error());
  removeLegacyCopy(key);
}

void TokenStore::deleteTokenForKey(std::string_view key) const {
  if (auto deleted = sec::Keychain::user().deletePassword(key, key); !deleted)
    QVL_LOG_ERROR("Could not delete the keychain entry %@: %@", std::string(key), deleted.error());
  removeLegacyCopy(key);
}

void TokenStore::removeLegacyCopy(std::string_view key) const {
  if (legacyDomain_.empty()) return;
  core::SettingsDomain domain(legacyDomain_);
  if (!domain.objectForKey(key)) return;
  if (auto removed = domain.removeObject(key); !removed)
    QVL_LOG_ERROR("Could not remove %@ from the settings: %@", std::string(key), removed.error());
}

}  // namespace qv::crm

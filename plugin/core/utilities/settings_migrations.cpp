/*
 * Moves a user's stored settings from older layouts to the current one. Each migration first makes
 * a plain read and returns at once when nothing is left to do. Otherwise it hands domain.update a
 * callback that tests again on the stored dictionary and edits it there. Flags captured by
 * reference carry out what the callback did, so follow-up work such as deleting a file or showing
 * an alert waits for a successful write. Order matters: reconditioning keeps the account name that
 * the OAuth2 step reads, but would discard that step's mark if it ran afterwards.
 */
#include "plugin/core/utilities/settings_migrations.h"

#include <array>
#include <string>

#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/core/utilities/update_settings_keys.h"

namespace qv::core {
namespace {

// Tests presence only: a key stored with the value false still counts, so a mark works whatever
// its value.
bool has(const ns::Dictionary& domain, std::string_view key) {
  return domain.find(key) != domain.end();
}

void erase(ns::Dictionary& domain, std::string_view key) {
  if (auto found = domain.find(key); found != domain.end()) domain.erase(found);
}

void set(ns::Dictionary& domain, std::string_view key, ns::Value value) {
  domain.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace

bool isClearTokenEntry(std::string_view key) {
  static constexpr std::array<std::string_view, 3> kSuffixes = {" Access Token", " Refresh Token",
                                                                " Date Token Expires"};
  for (std::string_view suffix : kSuffixes) {
    // The strict size test demands a name before the suffix: "Shop: Access Token" matches, while "
    // Access Token" alone does not.
    if (key.size() > suffix.size() && key.ends_with(suffix)) return true;
  }
  return false;
}

ns::Status migrateDefaultsToNewIDIfNecessary(SettingsDomain& domain,
                                             const ClearTokenHandOff& handOff) {
  if (domain.objectForKey(keys::kHaveMigratedToQuorvella)) return {};
  SettingsDomain earlier(std::string(kEarlierBundleIdentifier), domain.defaults());
  bool migrated = false;
  ns::Dictionary tokens;
  const ns::Status written = domain.update([&](ns::Dictionary& stored) {
    if (has(stored, keys::kHaveMigratedToQuorvella)) return;  // another start got here first
    ns::Dictionary copy;
    // Emptied at the start of the callback, so that a repeated run could not keep entries from an
    // earlier pass.
    tokens.clear();
    for (auto& [key, value] : earlier.read()) {
      if (isClearTokenEntry(key)) {
        tokens.insert_or_assign(key, value);
      } else {
        copy.insert_or_assign(key, value);
      }
    }
    set(copy, keys::kHaveMigratedToQuorvella, true);
    // Replaces the whole dictionary instead of merging: keys the plug-in's domain held before do
    // not survive. When the earlier domain has no entries, the result is the mark alone.
    stored = std::move(copy);
    migrated = true;
  });
  // A successful write without migrated means another start did the work, so the hand-off and the
  // deletion are left to it.
  if (!written || !migrated) return written;
  if (!tokens.empty()) {
    ns::logLine("settings: " + std::to_string(tokens.size()) +
                " token entries of the earlier product were left out of the copied settings");
    // At this point the tokens exist only in this dictionary and in the earlier domain, so the
    // hand-off has to come before removeDomain.
    if (handOff) handOff(tokens);
  }
  // Only now that the copy is stored: deleting first could lose the earlier settings.
  if (auto removed = earlier.removeDomain(); !removed) {
    ns::logLine("settings: the earlier product's settings file stays: " + removed.error());
  }
  return {};
}

ns::Status reconditionDefaultsIfNecessary(SettingsDomain& domain) {
  if (domain.objectForKey(keys::kHasBeenReconditioned)) return {};
  static constexpr std::array<std::string_view, 6> kKept = {
      keys::kHaveMigratedToQuorvella, keys::kHasAlreadyDoneFirstRun,
      keys::kApplicationUserName,     keys::kApplicationName,
      keys::kDisplayedMessages,       keys::kWZKPrefsMigratedToSandbox};
  // Builds the new contents from a list of keys to keep, so a setting missing from kKept is
  // dropped. A kept key that was not stored stays absent.
  return domain.update([](ns::Dictionary& stored) {
    if (has(stored, keys::kHasBeenReconditioned)) return;
    ns::Dictionary fresh;
    set(fresh, keys::kHasBeenReconditioned, true);
    for (std::string_view key : kKept) {
      if (const ns::Value* value = ns::find(stored, key)) set(fresh, key, *value);
    }
    set(fresh, update_keys::kEnableAutomaticChecks, true);
    set(fresh, update_keys::kHasLaunchedBefore, true);
    set(fresh, update_keys::kSendProfileInfo, true);
    stored = std::move(fresh);
  });
}

ns::Status migrateInfusionsoftAppPrefsToOAuth(SettingsDomain& domain,
                                              std::shared_ptr<OAuthMigrationAlert> alert) {
  if (domain.objectForKey(keys::kHasBeenMigratedToOAuth)) return {};
  bool migrated = false;
  bool hadAccount = false;
  const ns::Status written = domain.update([&](ns::Dictionary& stored) {
    if (has(stored, keys::kHasBeenMigratedToOAuth)) return;
    // Has to be read before the erase calls below, which remove the very key it looks at.
    hadAccount = !MRPIsEmpty(ns::find(stored, keys::kApplicationUserName));
    set(stored, keys::kHasBeenMigratedToOAuth, true);
    erase(stored, keys::kApplicationName);
    erase(stored, keys::kApplicationUserName);
    erase(stored, keys::kEntryWay);
    migrated = true;
  });
  if (!written || !migrated || !hadAccount) return written;
  ns::logLine(
      "settings: the account connected before OAuth2 sign-in was signed out; the user is asked to "
      "sign in again");
  if (!alert) {
    ns::logLine("settings: no alert to ask the user to sign in again");
    return {};
  }
  // The closure owns the alert and keeps it alive until the delay has passed, long after this
  // function has returned.
  ns::Queue::main().after(kOAuthMigrationAlertDelay, [alert = std::move(alert)] { alert->show(); });
  return {};
}

ns::Status migrateUpdateCheckSettings(SettingsDomain& domain) {
  // The old key doubles as the mark: it is erased in the same write that stores its successor, so
  // a later start finds nothing to move.
  if (!domain.objectForKey(keys::kShouldCheckForUpdates)) return {};
  return domain.update([](ns::Dictionary& stored) {
    const ns::Value* automatic = ns::find(stored, keys::kShouldCheckForUpdates);
    if (automatic == nullptr) return;
    set(stored, update_keys::kEnableAutomaticChecks, *automatic);
    if (const ns::Value* beta = ns::find(stored, keys::kShouldCheckForBetaUpdates)) {
      set(stored, update_keys::kEnableBetaUpdates, *beta);
    } else {
      // With no old beta choice to carry over, a value already under the new key is removed too,
      // leaving the beta setting unset.
      erase(stored, update_keys::kEnableBetaUpdates);
    }
    erase(stored, keys::kShouldCheckForUpdates);
    erase(stored, keys::kShouldCheckForBetaUpdates);
  });
}

}  // namespace qv::core

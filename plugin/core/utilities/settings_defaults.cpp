/*
 * Fills in missing settings within a single update of the domain, so the tests for absence and the
 * writes work on the same stored values.
 */
#include "plugin/core/utilities/settings_defaults.h"

#include "plugin/core/utilities/update_settings_keys.h"

namespace qv::core {
namespace {

// Sets the key when absent; true when it did.
bool setIfAbsent(ns::Dictionary& domain, std::string_view key, ns::Value value) {
  // try_emplace leaves an existing entry as it is, and `second` is true only when a new one was
  // made.
  return domain.try_emplace(std::string(key), std::move(value)).second;
}

}  // namespace

DefaultSettingsOutcome writeDefaultSettings(SettingsDomain& domain) {
  DefaultSettingsOutcome outcome;
  outcome.written = domain.update([&](ns::Dictionary& stored) {
    setIfAbsent(stored, keys::kSyncMessagesListFrequency, kDefaultSyncMessagesListFrequency);
    setIfAbsent(stored, keys::kSyncMessagesListTolerance, kDefaultSyncMessagesListTolerance);
    outcome.firstRun = setIfAbsent(stored, keys::kHasAlreadyDoneFirstRun, true);
    if (setIfAbsent(stored, update_keys::kEnableAutomaticChecks, true)) {
      // Assigned outright, not only when absent: a beta choice stored without the automatic-checks
      // key is reset to NO.
      stored.insert_or_assign(std::string(update_keys::kEnableBetaUpdates), false);
    }
    setIfAbsent(stored, keys::kCustomerCacheTimeout, kDefaultCustomerCacheTimeout);
  });
  return outcome;
}

}  // namespace qv::core

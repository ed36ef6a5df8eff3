#pragma once

// The one-time settings migrations the principal instance runs at start, in this order, before
// the defaults (settings_defaults.h). Each is marked by a key of its own and runs once per user;
// each decides on the values it reads under the domain's write lock, so two starts racing cannot
// both run it.
//
// 1. migrateDefaultsToNewIDIfNecessary: copies the earlier product's domain over the plug-in's
//    (leaving out any token an earlier release kept there in clear), marks it with
//    HaveMigratedToQuorvella and, once that is written, deletes the earlier domain's file.
// 2. reconditionDefaultsIfNecessary: keeps only the marks, the first-run flag, the account names,
//    the shown announcements and the sandbox mark; sets the update framework's automatic-check,
//    has-launched-before and send-profile keys.
// 3. migrateInfusionsoftAppPrefsToOAuth: signs out an account connected before OAuth2 sign-in
//    and, when there was one, asks the user 2 seconds later on the main queue to sign in again.
// 4. migrateUpdateCheckSettings: moves the earlier releases' update-check keys to the update
//    framework's.
//
// A failed write is returned (and logged by the defaults store); the mark is then not stored, so
// the next start runs the same step again.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {

// True for entries that hold an OAuth2 token or its expiry date ("<name>: Access Token",
// "<name>: Refresh Token", "<name>: Date Token Expires"), which must never be copied in clear.
bool isClearTokenEntry(std::string_view key);

// Receives the token entries found in the earlier product's domain before its file is deleted, so
// that the OAuth2 client can move them into the keychain. Without one they are dropped.
using ClearTokenHandOff = std::function<void(const ns::Dictionary& tokenEntries)>;

ns::Status migrateDefaultsToNewIDIfNecessary(SettingsDomain& domain,
                                             const ClearTokenHandOff& handOff = {});
ns::Status reconditionDefaultsIfNecessary(SettingsDomain& domain);

// The alert that tells a user of a release before OAuth2 sign-in to sign in again. The principal
// class supplies it: a sheet on the preferences window with the plug-in's icon, the localized
// kOAuthMigrationMessageKey as message, kOAuthMigrationDescriptionKey as informative text and one
// kOAuthMigrationButtonKey button; nothing happens when it closes.
class OAuthMigrationAlert {
 public:
  virtual ~OAuthMigrationAlert() = default;
  virtual void show() = 0;
};

inline constexpr std::string_view kOAuthMigrationMessageKey = "QVLS_TO_OAUTH";
inline constexpr std::string_view kOAuthMigrationDescriptionKey = "DESCRIPTION_OF_MIGRATION";
inline constexpr std::string_view kOAuthMigrationButtonKey = "OK";
inline constexpr double kOAuthMigrationAlertDelay = 2.0;

// The alert is shown only when the account keys were removed (the write succeeded). Without an
// alert the migration still runs and logs that it could not tell the user.
ns::Status migrateInfusionsoftAppPrefsToOAuth(SettingsDomain& domain,
                                              std::shared_ptr<OAuthMigrationAlert> alert);

ns::Status migrateUpdateCheckSettings(SettingsDomain& domain);

}  // namespace qv::core

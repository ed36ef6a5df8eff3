#pragma once

// The defaults the plug-in writes at start, after the migrations: each only when its key is
// absent, so a value the user chose is never overwritten.
//
//   SyncMessagesListFrequency  900.0 (real)
//   SyncMessagesListTolerance  60.0 (real)
//   HasAlreadyDoneFirstRun     YES; the start that writes it is the first run
//   automatic update checks    YES, and beta updates NO with it (only when the former was absent)
//   CustomerCacheTimeout       30 (integer)
//
// The whole domain is written back whether or not anything changed.

#include "platform/foundation/result.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {

inline constexpr double kDefaultSyncMessagesListFrequency = 900.0;
inline constexpr double kDefaultSyncMessagesListTolerance = 60.0;
inline constexpr int kDefaultCustomerCacheTimeout = 30;

struct DefaultSettingsOutcome {
  // YES when this start wrote HasAlreadyDoneFirstRun: the principal instance's firstRun.
  bool firstRun = false;
  ns::Status written;
};

DefaultSettingsOutcome writeDefaultSettings(SettingsDomain& domain);

}  // namespace qv::core

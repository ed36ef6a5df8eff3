#pragma once

// User-defaults persistent domains: one property-list file per domain,
// $HOME/Library/Preferences/<name>.plist, with HOME read from the environment at each use.
//
// A domain is read whole and written whole; a write replaces the file atomically (written beside,
// synced, renamed over) and posts kUserDefaultsDidChange on the default notification centre from
// the writing thread. updatePersistentDomain() is a read-modify-write that no other writer can
// interleave with: writers in this process are serialised, and an advisory lock on
// "<name>.plist.lock" keeps other processes out while it runs.
//
// A file that is not a readable property list is reported with a log line and reads as an empty
// domain; before the next write replaces it, it is renamed aside to
// "<name>.plist.unreadable-<UTC timestamp>" so nothing is lost silently.
//
// Domain names are one file-name component: empty names, names with '/' or NUL, or starting with
// '.' are refused.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace ns {

inline constexpr std::string_view kUserDefaultsDidChange = "NSUserDefaultsDidChangeNotification";

class UserDefaults {
 public:
  static UserDefaults& standard();

  UserDefaults() = default;
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The whole domain, or nothing when it has no file (or the name is refused). An unreadable file
  // reads as an empty dictionary (see above).
  std::optional<Dictionary> persistentDomain(std::string_view name) const;

  Status setPersistentDomain(const Dictionary& domain, std::string_view name);
  Status removePersistentDomain(std::string_view name);

  // Reads the domain (empty when absent), lets `change` edit it and writes it back, all under the
  // domain's lock. Returns the error of the write, if any.
  Status updatePersistentDomain(std::string_view name,
                                const std::function<void(Dictionary&)>& change);
};

}  // namespace ns

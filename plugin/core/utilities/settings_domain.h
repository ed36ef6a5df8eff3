#pragma once

// The plug-in's settings domain: a persistent user-defaults domain (a property-list file under
// ~/Library/Preferences) read whole and written whole.
//
// Every change goes through update(): the stored domain is read, the change edits it and the whole
// dictionary is written back, all under the domain's write lock. So writers on different threads
// cannot interleave their read and write: none loses another's change, and none can write back a
// key that an earlier writer removed. Decisions that depend on the stored values (a migration's
// mark, a default that is written only when absent) are taken inside the change, on the values
// read under the lock.
//
// Reads are safe from any thread; a missing or unreadable domain reads as empty.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "plugin/core/utilities/settings_keys.h"

namespace qv::core {

class SettingsDomain {
 public:
  explicit SettingsDomain(std::string name = std::string(kPluginBundleIdentifier),
                          ns::UserDefaults& defaults = ns::UserDefaults::standard());

  const std::string& name() const { return name_; }
  ns::UserDefaults& defaults() const { return defaults_; }

  // The whole domain; empty when there is none.
  ns::Dictionary read() const;
  // Whether the domain has a file at all.
  bool exists() const;

  std::optional<ns::Value> objectForKey(std::string_view key) const;
  // Numbers and booleans through their boolean or number value; absent reads as NO or 0.
  bool boolForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;

  // Read, change and write back the whole domain under its lock.
  ns::Status update(const std::function<void(ns::Dictionary&)>& change);
  // One key; a null value removes the key, since a property list cannot hold one.
  ns::Status setObject(std::string_view key, ns::Value value);
  ns::Status removeObject(std::string_view key);
  // Deletes the domain's file (nothing to do when there is none).
  ns::Status removeDomain();

 private:
  std::string name_;
  ns::UserDefaults& defaults_;
};

}  // namespace qv::core

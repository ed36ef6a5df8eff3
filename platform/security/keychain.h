#pragma once

// The user's keychain: generic passwords found by service and account.
//
// The items live in one JSON file, <home>/Library/Keychains/quorvella-standin.json, apart from
// every settings file; the home is HOME (read at each use) or, when HOME is not set, the password
// database's home of the process's user. Without either the keychain refuses every operation. The
// folder is kept at mode 0700 and the file at 0600, so only the user can read it. Every change
// reads the file, edits it and replaces it in one step (written beside, synced, renamed over),
// under a lock that other processes honour too, so a reader sees the old password or the new one
// and never a moment without either.
//
// Nothing here throws; failures come back as values and never carry a password.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace sec {

class Keychain {
 public:
  // The keychain of the user whose home is found now. Without a home (logged once here) every
  // operation fails.
  static Keychain user();
  // A keychain kept in `file` (tests); an empty path refuses every operation.
  explicit Keychain(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // The password, or nothing when there is no such item. An error when the file cannot be read.
  ns::Result<std::optional<std::string>> password(std::string_view service,
                                                  std::string_view account) const;
  // Adds the item or replaces its password.
  ns::Status setPassword(std::string_view service, std::string_view account,
                         std::string_view password);
  // Removes the item; removing one that is not there succeeds.
  ns::Status deletePassword(std::string_view service, std::string_view account);

 private:
  std::filesystem::path file_;
};

}  // namespace sec

/*
 * Hashes a machine id, an e-mail address and a sign-in name into the parts of one identity, and
 * gives nothing when a part is missing or cannot be hashed.
 */
#include "plugin/sync/sync_identity.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "plugin/core/utilities/string_additions.h"

namespace qv::sync {
namespace {

constexpr std::string_view kMachineLabel = "com.corvanesoftware.Quorvella.sync-machine";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::string> machineIdentifier(const std::filesystem::path& machineIdFile,
                                             uid_t uid) {
  std::ifstream in(machineIdFile);
  std::string id;
  if (!(in >> id) || id.empty()) return std::nullopt;
  // The zero bytes keep the parts apart: id "ab1" with user 2 and id "ab" with user 12 would
  // otherwise both read "ab12".
  const std::string input =
      std::string(kMachineLabel) + '\0' + id + '\0' + std::to_string(static_cast<long>(uid));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr) != 1 ||
      size < 16)
    return std::nullopt;
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < 16; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::optional<SyncIdentity> makeSyncIdentity(std::string_view email, std::string_view crmUserName,
                                             const std::string& machine) {
  if (email.empty() || crmUserName.empty() || machine.empty()) return std::nullopt;
  const auto user = core::sha1HexDigest(email);
  // The name is lower-cased so that "Ann" and "ann" give one digest; the address is hashed as it
  // comes, so its case counts.
  const auto name = core::sha1HexDigest(lower(crmUserName));
  if (!user || !name) return std::nullopt;
  return SyncIdentity{*user, machine, *name};
}

}  // namespace qv::sync

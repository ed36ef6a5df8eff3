#pragma once

// The check of a downloaded archive before anything in it is unpacked or run: its size must be
// the feed's length exactly, and its Ed25519 detached signature must verify against the public key
// in the installed bundle's information list (both base64; the key is the raw 32 bytes).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace upd {

// The information-list key holding the public key.
inline constexpr const char* kPublicKeyInfoKey = "QVUpdatePublicEDKey";

// Decodes standard base64 (padding optional, no other characters); an error otherwise.
ns::Result<std::string> decodeBase64(std::string_view text);

ns::Status verifyArchive(const std::filesystem::path& archive, std::uint64_t expectedLength,
                         std::string_view signatureBase64, std::string_view publicKeyBase64);

}  // namespace upd

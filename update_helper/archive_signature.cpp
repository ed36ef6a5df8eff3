/*
 * Checks a downloaded file against an expected size and an Ed25519 signature through OpenSSL. The
 * key and signature arrive as base64 and must decode to 32 and 64 bytes before the file is
 * touched. The size is compared next, and only then is the whole file read into memory and
 * verified. The first failure ends the check with its own error.
 */
#include "update_helper/archive_signature.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include "update_helper/update_feed.h"

namespace upd {

ns::Result<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=')
    text.remove_suffix(1);
  // Four characters carry three bytes, so two or three may be left over, but a single one holds
  // six bits and cannot make a byte.
  if (text.size() % 4 == 1) return ns::Error{"not base64"};
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = value(c);
    if (v < 0) return ns::Error{"not base64"};
    // "TQ" gives 19 and 16, so the buffer is 19 * 64 + 16 = 1232 with 12 bits; shifting right by 4
    // yields 77, "M", and the last 4 bits are dropped.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

ns::Status verifyArchive(const std::filesystem::path& archive, std::uint64_t expectedLength,
                         std::string_view signatureBase64, std::string_view publicKeyBase64) {
  const auto key = decodeBase64(publicKeyBase64);
  if (!key || key->size() != 32) return ns::Error{"the installed bundle has no usable public key"};
  const auto signature = decodeBase64(signatureBase64);
  if (!signature || signature->size() != 64)
    return ns::Error{"the update's signature is malformed"};
  // The cap also bounds the buffer allocated below, since that is sized only after the file's size
  // equals this length.
  if (expectedLength == 0 || expectedLength > kMaxArchiveLength) {
    return ns::Error{"the update archive's length is outside the cap"};
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(archive, ec);
  if (ec) return ns::Error{"the update archive cannot be read"};
  if (size != expectedLength)
    return ns::Error{"the update archive does not have the feed's length"};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(archive, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return ns::Error{"the update archive cannot be read"};
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key->data()), key->size()),
      &EVP_PKEY_free);
  if (!pkey) return ns::Error{"the installed bundle has no usable public key"};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 hashes internally, so no digest is named here, and the message must be passed in one
  // call rather than in pieces.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return ns::Error{"the signature check could not start"};
  }
  const int verified = EVP_DigestVerify(
      ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
  // counts as success.
  if (verified != 1) return ns::Error{"the update archive's signature does not verify"};
  return {};
}

}  // namespace upd

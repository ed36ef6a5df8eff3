/*
 * Makes a fresh Ed25519 key pair on construction and gives out its public key and signatures as
 * base64 text. The private key stays inside the object, so the key and the signatures to be
 * checked against it must come from the same signer.
 */
#pragma once

// A key pair made for one test, to sign archives as the update's publisher would.

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace qvtest {

// Base64 turns each started group of three bytes into four characters, and EVP_EncodeBlock adds a
// zero byte that its result does not count. For a 32-byte key that means 4 * 11 + 1 = 45 bytes
// reserved and 44 kept.
inline std::string encodeBase64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class Ed25519Signer {
 public:
  Ed25519Signer() : key_(nullptr, &EVP_PKEY_free) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    // The steps must run in this order, and key_ stays null if one of them fails.
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &made) == 1) {
      key_.reset(made);
    }
  }

  std::string publicKeyBase64() const {
    std::string raw(32, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    raw.resize(size);
    return encodeBase64(raw);
  }

  std::string signBase64(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    // The digest argument is null because Ed25519 does its own hashing and takes the whole message
    // in one call. The 64-byte signature becomes 88 characters.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    signature.resize(size);
    return encodeBase64(signature);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace qvtest

/*
 * Changes letter case, computes digests and builds URL query strings, with no state kept between
 * calls. Both digest functions share hexDigest and differ only in the algorithm they pass.
 * stringOfGETParameters sends each key and value through escapeQueryComponent, which works byte by
 * byte, so UTF-8 text needs no decoding there.
 */
#include "plugin/core/utilities/string_additions.h"

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace qv::core {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::optional<std::string> hexDigest(std::string_view text, const EVP_MD* algorithm) {
  // Without a zero byte, find gives npos and substr keeps the whole text; "ab\0cd" is hashed as
  // "ab", and a leading zero byte leaves nothing to hash.
  const std::string_view bytes = text.substr(0, text.find('\0'));
  if (bytes.empty()) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, algorithm, nullptr) != 1) {
    return std::nullopt;
  }
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first, so the byte 0x3f becomes "3f".
    hex.push_back(kHexDigits[digest[i] >> 4]);
    hex.push_back(kHexDigits[digest[i] & 0x0f]);
  }
  return hex;
}

// Judges single bytes against ASCII ranges, so each byte of a multi-byte UTF-8 character falls
// through to false and gets escaped.
bool keptInQueryComponent(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '/':
    case '?':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

std::string parameterText(const ns::Value& value) {
  if (const std::string* text = value.as<std::string>()) return *text;
  return value.description();
}

}  // namespace

std::string lowercaseFirstLetter(std::string_view text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // U8_NEXT takes 32-bit offsets. Capping the length loses nothing, since just the first code
  // point is decoded.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t offset = 0;
  UChar32 first = 0;
  U8_NEXT(bytes, offset, length, first);
  if (first < 0) return std::string(text);  // not UTF-8: left as it is
  const UChar32 lower = u_tolower(first);
  std::array<uint8_t, U8_MAX_LENGTH> encoded{};
  int32_t written = 0;
  // The lower-case form can differ in length: U+023A takes two bytes and its lower-case U+2C65
  // three. Hence the separate buffer, with the rest appended from offset.
  UBool failed = false;
  U8_APPEND(encoded.data(), written, U8_MAX_LENGTH, lower, failed);
  if (failed) return std::string(text);
  std::string result(reinterpret_cast<const char*>(encoded.data()),
                     static_cast<std::size_t>(written));
  result.append(text.substr(static_cast<std::size_t>(offset)));
  return result;
}

std::optional<std::string> md5HexDigest(std::string_view text) {
  return hexDigest(text, EVP_md5());
}

std::optional<std::string> sha1HexDigest(std::string_view text) {
  return hexDigest(text, EVP_sha1());
}

std::string escapeQueryComponent(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInQueryComponent(c)) {
      escaped.push_back(ch);
    } else {
      // A blank becomes "%20", not "+", and "é" becomes "%C3%A9".
      escaped.push_back('%');
      escaped.push_back("0123456789ABCDEF"[c >> 4]);
      escaped.push_back("0123456789ABCDEF"[c & 0x0f]);
    }
  }
  return escaped;
}

std::string stringOfGETParameters(const ns::Dictionary& parameters) {
  std::string query;
  for (const auto& [key, value] : parameters) {
    // The pairs a = "x y" and b = "1", in that order, give "?a=x%20y&b=1".
    query.push_back(query.empty() ? '?' : '&');
    query += escapeQueryComponent(key);
    query.push_back('=');
    query += escapeQueryComponent(parameterText(value));
  }
  return query;
}

}  // namespace qv::core

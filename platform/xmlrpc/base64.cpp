#include "platform/xmlrpc/base64.h"

#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstdint>

namespace xmlrpc {

void appendBase64(std::string& out, const ns::Data& data) {
  const std::size_t start = out.size();
  // EVP_EncodeBlock writes a terminating NUL after the text; resize() leaves room for it.
  out.resize(start + base64Length(data.size()));
  auto* target = reinterpret_cast<unsigned char*>(out.data() + start);
  const unsigned char* source = data.data();
  std::size_t left = data.size();
  // EVP_EncodeBlock takes an int length: encode in pieces of whole 3-byte groups.
  constexpr std::size_t kPiece = std::size_t{3} << 20;
  while (left > 0) {
    const std::size_t piece = left < kPiece ? left : kPiece;
    const int written = EVP_EncodeBlock(target, source, static_cast<int>(piece));
    target += written;
    source += piece;
    left -= piece;
  }
}

namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kSpace = 0xFE;

constexpr std::array<std::uint8_t, 256> makeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  for (char c : {' ', '\t', '\r', '\n'})
    table[static_cast<unsigned char>(c)] = kSpace;
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::optional<ns::Data> decodeBase64(std::string_view text) {
  // Sized for the most the text can hold, written through a pointer, cut to size at the end.
  ns::Data out(text.size() / 4 * 3 + 3);
  std::uint8_t* target = out.data();
  std::uint32_t group = 0;
  int inGroup = 0;
  int padding = 0;
  for (char c : text) {
    const std::uint8_t code = kTable[static_cast<unsigned char>(c)];
    if (code < 64) {
      if (padding > 0) return std::nullopt;  // nothing but padding follows padding
      group = (group << 6) | code;
      if (++inGroup == 4) {
        target[0] = static_cast<std::uint8_t>(group >> 16);
        target[1] = static_cast<std::uint8_t>(group >> 8);
        target[2] = static_cast<std::uint8_t>(group);
        target += 3;
        group = 0;
        inGroup = 0;
      }
      continue;
    }
    if (code == kSpace) continue;
    // Padding only completes the last group: "xx==" or "xxx=".
    if (c != '=' || inGroup < 2 || inGroup + padding >= 4) return std::nullopt;
    ++padding;
  }
  if (padding > 0 && inGroup + padding != 4) return std::nullopt;
  // The last group may stand without its padding: two or three characters give one or two bytes.
  if (inGroup == 1) return std::nullopt;
  if (inGroup >= 2) {
    group <<= 6 * (4 - inGroup);
    *target++ = static_cast<std::uint8_t>(group >> 16);
    if (inGroup == 3) *target++ = static_cast<std::uint8_t>(group >> 8);
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

}  // namespace xmlrpc

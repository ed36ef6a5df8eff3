#include "platform/xmlrpc/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace xmlrpc {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: one look-up writes half of a 3-byte group.
constexpr std::array<std::array<char, 2>, 4096> makePairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return pairs;
}

constexpr auto kPairs = makePairs();

void putPair(char* target, std::uint32_t twelveBits) {
  std::memcpy(target, kPairs[twelveBits & 0xFFF].data(), 2);
}

// Writes the base64 text of `size` bytes at `source`, base64Length(size) characters at `target`.
void encode(const std::uint8_t* source, std::size_t size, char* target) {
  // Six bytes at a time, read as one 64-bit word (two bytes beyond are read, not used).
  while (size >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, source, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    putPair(target, static_cast<std::uint32_t>(word >> 52));
    putPair(target + 2, static_cast<std::uint32_t>(word >> 40));
    putPair(target + 4, static_cast<std::uint32_t>(word >> 28));
    putPair(target + 6, static_cast<std::uint32_t>(word >> 16));
    source += 6;
    target += 8;
    size -= 6;
  }
  for (; size >= 3; size -= 3, source += 3, target += 4) {
    const std::uint32_t group = std::uint32_t{source[0]} << 16 | source[1] << 8 | source[2];
    putPair(target, group >> 12);
    putPair(target + 2, group);
  }
  if (size > 0) {
    const std::uint32_t group = std::uint32_t{source[0]} << 16 | (size == 2 ? source[1] << 8 : 0);
    putPair(target, group >> 12);
    target[2] = size == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    target[3] = '=';
  }
}

}  // namespace

void appendBase64(std::string& out, const ns::Data& data) {
  const std::size_t start = out.size();
  out.resize(start + base64Length(data.size()));
  encode(data.data(), data.size(), out.data() + start);
}

namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kSpace = 0xFE;

constexpr std::array<std::uint8_t, 256> makeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  for (char c : {' ', '\t', '\r', '\n'})
    table[static_cast<unsigned char>(c)] = kSpace;
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

namespace {

// A character for an error message: itself when printable, else its code.
std::string shown(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code >= 0x20 && code < 0x7F) return std::string("\"") + c + "\"";
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return std::string("0x") + kDigits[code >> 4] + kDigits[code & 15];
}

ns::Error faultAt(std::size_t offset, std::string what) {
  return ns::Error{what + " at offset " + std::to_string(offset)};
}

}  // namespace

ns::Result<ns::Data> decodeBase64(std::string_view text) {
  // Sized for the most the text can hold, written through a pointer, cut to size at the end.
  ns::Data out(text.size() / 4 * 3 + 3);
  std::uint8_t* target = out.data();
  std::uint32_t group = 0;
  int inGroup = 0;
  int padding = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const std::uint8_t code = kTable[static_cast<unsigned char>(c)];
    if (code < 64) {
      if (padding > 0) return faultAt(at, "text after the padding");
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
    if (c != '=') return faultAt(at, "the character " + shown(c) + ", not base64,");
    // Padding only completes the last group: "xx==" or "xxx=".
    if (inGroup < 2 || inGroup + padding >= 4) return faultAt(at, "padding out of place");
    ++padding;
  }
  if (padding > 0 && inGroup + padding != 4)
    return ns::Error{"the padding of the last group is incomplete"};
  // The last group may stand without its padding: two or three characters give one or two bytes.
  if (inGroup == 1) return ns::Error{"the last group has a single character"};
  if (inGroup >= 2) {
    group <<= 6 * (4 - inGroup);
    *target++ = static_cast<std::uint8_t>(group >> 16);
    if (inGroup == 3) *target++ = static_cast<std::uint8_t>(group >> 8);
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

}  // namespace xmlrpc

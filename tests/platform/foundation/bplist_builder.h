#pragma once

// Builds binary property lists ("bplist00") byte by byte for tests: objects are added one at a
// time and referred to by their index; bytes() lays out the header, the objects, the offset table
// (4-byte offsets) and the trailer (2-byte references).

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtest {

class BplistBuilder {
 public:
  using Bytes = std::vector<std::uint8_t>;

  std::size_t add(Bytes object) {
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
  }

  std::size_t boolean(bool b) { return add({static_cast<std::uint8_t>(b ? 0x09 : 0x08)}); }
  std::size_t integer(std::int64_t i) {
    Bytes out{0x13};
    appendBigEndian(out, static_cast<std::uint64_t>(i), 8);
    return add(out);
  }
  std::size_t real(double d) {
    Bytes out{0x23};
    appendBigEndian(out, std::bit_cast<std::uint64_t>(d), 8);
    return add(out);
  }
  std::size_t date(double secondsSince2001) {
    Bytes out{0x33};
    appendBigEndian(out, std::bit_cast<std::uint64_t>(secondsSince2001), 8);
    return add(out);
  }
  std::size_t ascii(std::string_view text) {
    Bytes out = marker(0x50, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return add(out);
  }
  std::size_t utf16(std::u16string_view text) {
    Bytes out = marker(0x60, text.size());
    for (char16_t unit : text)
      appendBigEndian(out, unit, 2);
    return add(out);
  }
  std::size_t data(const Bytes& bytes) {
    Bytes out = marker(0x40, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return add(out);
  }
  std::size_t array(const std::vector<std::size_t>& items) {
    Bytes out = marker(0xA0, items.size());
    for (auto item : items)
      appendBigEndian(out, item, 2);
    return add(out);
  }
  std::size_t dict(const std::vector<std::pair<std::size_t, std::size_t>>& entries) {
    Bytes out = marker(0xD0, entries.size());
    for (const auto& entry : entries)
      appendBigEndian(out, entry.first, 2);
    for (const auto& entry : entries)
      appendBigEndian(out, entry.second, 2);
    return add(out);
  }

  // The whole list with `top` as its root (the last object added when not given).
  std::string bytes(std::size_t top = SIZE_MAX) const {
    if (top == SIZE_MAX) top = objects_.size() - 1;
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::size_t> offsets;
    for (const auto& object : objects_) {
      offsets.push_back(out.size());
      out.insert(out.end(), object.begin(), object.end());
    }
    const std::size_t table = out.size();
    for (auto offset : offsets)
      appendBigEndian(out, offset, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);  // offset size
    out.push_back(2);  // reference size
    appendBigEndian(out, objects_.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, table, 8);
    return {out.begin(), out.end()};
  }

  // Trailer fields, counted from the end of the list, for tests that corrupt them.
  static constexpr std::size_t kOffsetSizeFromEnd = 26;
  static constexpr std::size_t kReferenceSizeFromEnd = 25;
  static constexpr std::size_t kObjectCountFromEnd = 24;
  static constexpr std::size_t kTopFromEnd = 16;
  static constexpr std::size_t kTableFromEnd = 8;

  static void putBigEndian(std::string& bytes, std::size_t fromEnd, std::uint64_t value,
                           int width) {
    for (int i = 0; i < width; ++i) {
      bytes[bytes.size() - fromEnd + i] =
          static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
    }
  }

 private:
  static void appendBigEndian(Bytes& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
      out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
  }
  static Bytes marker(std::uint8_t type, std::size_t count) {
    if (count < 15) return {static_cast<std::uint8_t>(type | count)};
    Bytes out{static_cast<std::uint8_t>(type | 0x0F), 0x13};
    appendBigEndian(out, count, 8);
    return out;
  }

  std::vector<Bytes> objects_;
};

}  // namespace qvtest

/*
 * Decodes a binary property list in place, checking sizes, offsets and counts before they are used
 * to read. The trailer comes first, since it sets the integer widths, the object count and table_,
 * on which the later checks rest. object() then follows references recursively from the top
 * object: offsetOf() turns a number into a position, countOf() reads a length, fits() tests the
 * range and spend() charges the two budgets. An error at any level ends the whole read.
 */
#include "platform/foundation/plist_binary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/plist_date.h"
#include "platform/foundation/utf8.h"

namespace ns {
namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;
// Stored dates count seconds from the start of 2001. The difference is 11323 days of 86400
// seconds, 31 years with 8 leap days, so a stored 0 becomes 978307200.
constexpr double kSince1970To2001 = 978307200.0;

// Shared objects may be read more than once, but a list never gives more values than it has
// bytes (each reference takes at least one) nor much more text than it holds: beyond that it is
// an expansion bomb.
constexpr std::size_t kMinValueBudget = 1u << 16;
// The minimums leave small lists room to share objects: 1000 bytes still allow 65536 values and
// 1048576 bytes of text, while a list of 1 MiB gets 1048576 values and 8 MiB.
constexpr std::size_t kMinByteBudget = 1u << 20;
constexpr std::size_t kByteBudgetFactor = 8;

Error binaryError(const std::string& what) {
  return Error{"binary property list " + what};
}

class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, const PlistLimits& limits)
      : bytes_(bytes),
        limits_(limits),
        valueBudget_(std::max(bytes.size(), kMinValueBudget)),
        byteBudget_(std::max(bytes.size() * kByteBudgetFactor, kMinByteBudget)) {}

  Result<Value> read() {
    if (auto trailer = readTrailer(); !trailer) return Error{trailer.error()};
    return object(top_, 0);
  }

 private:
  Status readTrailer() {
    // The shortest list is 42 bytes: header, one byte of object, one byte of offset table and
    // trailer. The check also keeps the subtraction below from wrapping.
    if (bytes_.size() < kHeaderSize + 2 + kTrailerSize) return binaryError("is too short");
    if (!bytes_.starts_with("bplist00")) return binaryError("is of an unsupported version");
    const std::size_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = byteAt(trailer + 6);
    referenceSize_ = byteAt(trailer + 7);
    if (offsetSize_ < 1 || offsetSize_ > 8) {
      return binaryError("has an offset size of " + std::to_string(offsetSize_));
    }
    if (referenceSize_ < 1 || referenceSize_ > 8) {
      return binaryError("has a reference size of " + std::to_string(referenceSize_));
    }
    objects_ = uintAt(trailer + 8, 8);
    top_ = uintAt(trailer + 16, 8);
    const std::uint64_t table = uintAt(trailer + 24, 8);
    // The table must start after at least one object byte and end before the trailer. Dividing the
    // room by offsetSize_ avoids a product that could overflow: 10 bytes with offsets of 2 hold at
    // most 5 objects.
    if (table <= kHeaderSize || table > trailer || objects_ == 0 ||
        objects_ > (trailer - table) / offsetSize_) {
      return binaryError("has an offset table that lies outside the list");
    }
    table_ = static_cast<std::size_t>(table);
    if (top_ >= objects_) return binaryError("has a top object that is not one of its objects");
    open_.assign(static_cast<std::size_t>(objects_), false);
    return {};
  }

  std::uint8_t byteAt(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

  // The big-endian unsigned number of `width` bytes at `at` (the caller checked the range).
  std::uint64_t uintAt(std::size_t at, std::size_t width) const {
    // A width above 8 would push out the high bytes, so a 16-byte integer is read as two halves.
    // The bytes 01 02 give (1 << 8) | 2 = 258.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value = (value << 8) | byteAt(at + i);
    return value;
  }

  // Whether `count` items of `width` bytes from `at` lie within the objects.
  Status fits(std::size_t at, std::uint64_t count, std::size_t width) const {
    // Dividing keeps a huge count from overflowing. With table_ at 100, at 90 and width 4, two
    // items fit and a count of 3 is refused. The width must not be zero, which readTrailer()
    // ensures for references.
    if (at > table_ || count > (table_ - at) / width) {
      return binaryError("has an object that runs beyond the objects");
    }
    return {};
  }

  Result<std::size_t> offsetOf(std::uint64_t reference) const {
    if (reference >= objects_) {
      return binaryError("holds a reference to no object (" + std::to_string(reference) + ")");
    }
    const std::uint64_t offset =
        uintAt(table_ + static_cast<std::size_t>(reference) * offsetSize_, offsetSize_);
    // An accepted offset has at least its marker byte before the table, so callers read that byte
    // without another check.
    if (offset < kHeaderSize || offset >= table_) {
      return binaryError("has an object offset outside its objects");
    }
    return static_cast<std::size_t>(offset);
  }

  // The count of a marker: its low four bits, or the integer that follows when they are all set.
  // `at` is moved past the integer.
  Result<std::uint64_t> countOf(std::uint8_t marker, std::size_t& at) const {
    // Marker 0x53 gives 3. Marker 0x5F followed by 0x10 0x14 gives 20 and moves at on by 2. The
    // count is not compared with the list here, so the caller must pass it through fits() before
    // reading.
    if ((marker & 0x0F) != 0x0F) return std::uint64_t{marker & 0x0Fu};
    if (auto ok = fits(at, 1, 1); !ok) return Error{ok.error()};
    const std::uint8_t integer = byteAt(at);
    if ((integer >> 4) != 0x1 || (integer & 0x0F) > 3) {
      return binaryError("has a length that is not an integer");
    }
    const std::size_t width = std::size_t{1} << (integer & 0x0F);
    if (auto ok = fits(at + 1, 1, width); !ok) return Error{ok.error()};
    const std::uint64_t count = uintAt(at + 1, width);
    at += 1 + width;
    return count;
  }

  Status spend(std::size_t values, std::size_t bytes) {
    // Tested before subtracting, because the unsigned budgets would wrap.
    if (values > valueBudget_ || bytes > byteBudget_) {
      return binaryError("expands beyond what its size allows");
    }
    valueBudget_ -= values;
    byteBudget_ -= bytes;
    return {};
  }

  Result<std::string> ascii(std::size_t at, std::uint64_t length) {
    if (auto ok = fits(at, length, 1); !ok) return Error{ok.error()};
    // Charged on each read, so a string reached through many references costs its length every
    // time.
    if (auto ok = spend(0, static_cast<std::size_t>(length)); !ok) return Error{ok.error()};
    std::string text(bytes_.substr(at, static_cast<std::size_t>(length)));
    for (char c : text) {
      if (c == '\0') return binaryError("has text holding a NUL character");
      if (static_cast<unsigned char>(c) >= 0x80)
        return binaryError("has ASCII text holding a byte above 127");
    }
    return text;
  }

  Result<std::string> utf16(std::size_t at, std::uint64_t units) {
    if (auto ok = fits(at, units, 2); !ok) return Error{ok.error()};
    // A unit becomes at most 3 bytes of UTF-8, and a surrogate pair 4 bytes for its two units.
    // fits() comes first, so the product cannot overflow.
    if (auto ok = spend(0, static_cast<std::size_t>(units) * 3); !ok) return Error{ok.error()};
    std::string text;
    text.reserve(static_cast<std::size_t>(units));
    for (std::size_t i = 0; i < units; ++i) {
      char32_t code = static_cast<char32_t>(uintAt(at + 2 * i, 2));
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < units) {
        const auto low = static_cast<char32_t>(uintAt(at + 2 * (i + 1), 2));
        if (low >= 0xDC00 && low < 0xE000) {
          // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired half keeps
          // its value and is refused below.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      if (code >= 0xD800 && code < 0xE000) return binaryError("has text that is not valid UTF-16");
      if (code == 0) return binaryError("has text holding a NUL character");
      appendUtf8(text, code);
    }
    return text;
  }

  Result<std::string> key(std::uint64_t reference) {
    auto offset = offsetOf(reference);
    if (!offset) return Error{offset.error()};
    if (auto ok = spend(1, 0); !ok) return Error{ok.error()};
    std::size_t at = *offset;
    const std::uint8_t marker = byteAt(at++);
    if ((marker >> 4) != 0x5 && (marker >> 4) != 0x6) {
      return binaryError("has a dictionary key that is not a string");
    }
    auto length = countOf(marker, at);
    if (!length) return Error{length.error()};
    return (marker >> 4) == 0x5 ? ascii(at, *length) : utf16(at, *length);
  }

  // Marks a container as being read, so that one that holds itself is found.
  Status enter(std::uint64_t reference, int depth) {
    // The root has depth 0, so with maxDepth 128 a container at depth 127 is accepted and one
    // inside it is refused.
    if (depth + 1 > limits_.maxDepth) return Error{"property list is nested too deeply"};
    if (open_[static_cast<std::size_t>(reference)]) {
      return binaryError("has a container that holds itself");
    }
    open_[static_cast<std::size_t>(reference)] = true;
    return {};
  }

  // Each case returns a value or an error, or breaks out to the error for unsupported kinds at the
  // end. One value is charged per visit, so a shared object counts each time it is reached.
  Result<Value> object(std::uint64_t reference, int depth) {
    auto offset = offsetOf(reference);
    if (!offset) return Error{offset.error()};
    if (auto ok = spend(1, 0); !ok) return Error{ok.error()};
    std::size_t at = *offset;
    const std::uint8_t marker = byteAt(at++);
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return Value(false);
        if (marker == 0x09) return Value(true);
        break;
      case 0x1: {
        if ((marker & 0x0F) > 4) break;
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        if (auto ok = fits(at, 1, width); !ok) return Error{ok.error()};
        // Shorter integers are widened without a sign: one byte FF is 255, while eight bytes FF
        // are -1.
        if (width < 16) return Value(static_cast<std::int64_t>(uintAt(at, width)));
        // 128 bits: taken when the number fits in 64 (its high half only extends it).
        const std::uint64_t high = uintAt(at, 8);
        const std::uint64_t low = uintAt(at + 8, 8);
        // A high half of all ones needs a low half with its top bit set: -1 passes, while -2^64,
        // whose low half is zero, is refused.
        if (high != 0 && !(high == ~std::uint64_t{0} && (low >> 63) != 0)) {
          return binaryError("holds an integer beyond 64 bits");
        }
        return Value(static_cast<std::int64_t>(low));
      }
      case 0x2: {
        if (marker != 0x22 && marker != 0x23) break;
        const std::size_t width = marker == 0x22 ? 4 : 8;
        if (auto ok = fits(at, 1, width); !ok) return Error{ok.error()};
        if (width == 4) {
          return Value(
              static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(uintAt(at, 4)))));
        }
        return Value(std::bit_cast<double>(uintAt(at, 8)));
      }
      case 0x3: {
        if (marker != 0x33) break;
        if (auto ok = fits(at, 1, 8); !ok) return Error{ok.error()};
        const Date date{std::bit_cast<double>(uintAt(at, 8)) + kSince1970To2001};
        if (!isPlistDate(date)) return binaryError("holds a date outside the years 1 to 9999");
        return Value(date);
      }
      case 0x4: {
        auto length = countOf(marker, at);
        if (!length) return Error{length.error()};
        if (auto ok = fits(at, *length, 1); !ok) return Error{ok.error()};
        if (auto ok = spend(0, static_cast<std::size_t>(*length)); !ok) return Error{ok.error()};
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes_.data() + at);
        return Value(Data(begin, begin + *length));
      }
      case 0x5:
      case 0x6: {
        auto length = countOf(marker, at);
        if (!length) return Error{length.error()};
        auto text = (marker >> 4) == 0x5 ? ascii(at, *length) : utf16(at, *length);
        if (!text) return Error{text.error()};
        return Value(std::move(text).value());
      }
      case 0xA: {
        auto count = countOf(marker, at);
        if (!count) return Error{count.error()};
        // Comes before reserve(), so a count larger than the list can hold is refused without
        // asking for its memory.
        if (auto ok = fits(at, *count, referenceSize_); !ok) return Error{ok.error()};
        if (auto ok = enter(reference, depth); !ok) return Error{ok.error()};
        Array array;
        array.reserve(static_cast<std::size_t>(*count));
        for (std::size_t i = 0; i < *count; ++i) {
          auto item = object(uintAt(at + i * referenceSize_, referenceSize_), depth + 1);
          if (!item) return item;
          array.push_back(std::move(item).value());
        }
        // Cleared so that the same array may appear again elsewhere; only one inside itself is
        // refused. Error returns leave the mark set, as they end the whole read.
        open_[static_cast<std::size_t>(reference)] = false;
        return Value(std::move(array));
      }
      case 0xD: {
        auto count = countOf(marker, at);
        if (!count) return Error{count.error()};
        if (auto ok = fits(at, *count, 2 * referenceSize_); !ok) return Error{ok.error()};
        if (auto ok = enter(reference, depth); !ok) return Error{ok.error()};
        // All key references come first, then all value references: with 3 pairs and references of
        // 2 bytes, the values start 6 bytes after at. A key that occurs twice keeps its later
        // value.
        const std::size_t values = at + static_cast<std::size_t>(*count) * referenceSize_;
        Dictionary dictionary;
        for (std::size_t i = 0; i < *count; ++i) {
          auto name = key(uintAt(at + i * referenceSize_, referenceSize_));
          if (!name) return Error{name.error()};
          auto item = object(uintAt(values + i * referenceSize_, referenceSize_), depth + 1);
          if (!item) return item;
          dictionary.insert_or_assign(std::move(name).value(), std::move(item).value());
        }
        open_[static_cast<std::size_t>(reference)] = false;
        return Value(std::move(dictionary));
      }
      default:
        break;
    }
    char kind[8];
    std::snprintf(kind, sizeof kind, "0x%02X", marker);
    return binaryError(std::string("holds an object of an unsupported kind (") + kind + ")");
  }

  std::string_view bytes_;
  PlistLimits limits_;
  std::size_t valueBudget_;
  std::size_t byteBudget_;
  std::size_t offsetSize_ = 0;
  std::size_t referenceSize_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t top_ = 0;
  std::size_t table_ = 0;   // where the offset table starts, which is where the objects end
  std::vector<bool> open_;  // containers being read, by object number
};

}  // namespace

bool isBinaryPlist(std::string_view bytes) {
  // The version digits are not compared, so a list of another version gets the error from
  // readTrailer() instead of going to the XML parser.
  return bytes.starts_with("bplist");
}

Result<Value> readBinaryPlist(std::string_view bytes, const PlistLimits& limits) {
  // Each call needs a new reader, since a read uses up the budgets. Of the limits only maxDepth is
  // applied here; readPlist() checks maxBytes.
  return BinaryReader(bytes, limits).read();
}

}  // namespace ns

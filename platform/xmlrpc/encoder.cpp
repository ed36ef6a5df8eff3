/*
 * Writes an XML-RPC call as text in two passes over the parameters. measureCall() refuses what
 * cannot be written and adds up the exact length; writeCall() then appends to a Sink without
 * checking again. Both passes must agree on tags and escaping, and the parameters must not change
 * between them. encodeCall() gives one string. encodeCallInPieces() leaves long plain strings
 * where they are and notes where they belong, so its result can be read for as long as those
 * parameters live unchanged; EncodedCall::read() puts the pieces back in order.
 */
#include "platform/xmlrpc/encoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/xmlrpc/base64.h"
#include "platform/xmlrpc/iso8601.h"

namespace xmlrpc {

namespace {

constexpr std::string_view kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodCall>";

// Checks that `text` is UTF-8 and holds only characters XML 1.0 allows. Returns the length of its
// escaped form, or nothing.
std::optional<std::size_t> escapedLength(std::string_view text) {
  std::size_t length = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
      // These lengths must match what appendEscaped() writes: "a&b" measures 7, for "a&amp;b".
      length += c == '&' ? 5 : c == '<' || c == '>' ? 4 : c == '\r' ? 5 : 1;
      ++p;
      continue;
    }
    // Bytes 0x80 to 0xC1 cannot start a character: they are continuation bytes or would begin an
    // overlong two-byte form. `end - p <= extra` catches a character cut off at the end of the
    // text.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    if (extra < 0 || c > 0xF4 || end - p <= extra) return std::nullopt;
    // The mask keeps the 5, 4 or 3 payload bits of the first byte. The bytes C3 A9 give 0x03, then
    // 0x03 << 6 | 0x29, which is 0xE9.
    std::uint32_t code = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (p[i] & 0x3F);
    }
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF)
      return std::nullopt;
    length += static_cast<std::size_t>(extra) + 1;
    p += extra + 1;
  }
  return length;
}

// Going byte by byte suits UTF-8: the bytes of a multi-byte character are all 0x80 or above, so
// none is mistaken for these four.
void appendEscaped(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the stretch that needs no escaping
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '\r':
        entity = "&#13;";
        break;  // a bare CR would read back as LF
      default:
        continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

// The view points into `buffer`, so it lasts as long as the caller's array. The longest value,
// -9223372036854775808, takes 20 of the 24 characters.
std::string_view integerText(std::int64_t value, char (&buffer)[24]) {
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

// Room for the longest plain text of a finite double: a sign, "0.", 323 zeros and 17 digits.
constexpr std::size_t kRealTextRoom = 352;

// A finite real as XML-RPC writes it, "[-]digits.digits" with no exponent: the shortest digits
// that read back to the same number, spelled out in plain positional form.
std::string_view realText(double value, char (&buffer)[kRealTextRoom]) {
  // The shortest round-trip digits in the form "[-]d[.ddd]e[+-]xx".
  char scientific[32];
  // Needs a finite value: inf and nan have no 'e' to find below, and measure() has refused them.
  // The longest form, such as -1.7976931348623157e+308, takes 24 of the 32 characters.
  const auto end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                 std::chars_format::scientific)
                       .ptr;
  const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);

  char* out = buffer;
  if (mantissa.front() == '-') {
    *out++ = '-';
    mantissa.remove_prefix(1);
  }
  char digits[20];
  std::size_t count = 0;
  for (char c : mantissa)
    if (c != '.') digits[count++] = c;
  // The number is 0.d1d2... times ten to `before`: `before` digits stand before the point.
  const int before = exponent + 1;
  const auto put = [&](std::size_t n, char c) {
    for (std::size_t i = 0; i < n; ++i)
      *out++ = c;
  };
  const auto putDigits = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      *out++ = digits[i];
  };
  // Three cases, by where the point falls. 0.001 is 1e-03, so `before` is -2: "0.", two zeros,
  // then 1. 1e20 has `before` 21 and one digit: 1, 20 zeros, then ".0". 1234.5 has `before` 4 and
  // five digits: 1234, the point, then 5. Zero has `before` 1 and comes out as 0.0.
  if (before <= 0) {
    *out++ = '0';
    *out++ = '.';
    put(static_cast<std::size_t>(-before), '0');
    putDigits(0, count);
  } else if (static_cast<std::size_t>(before) >= count) {
    putDigits(0, count);
    put(static_cast<std::size_t>(before) - count, '0');
    *out++ = '.';
    *out++ = '0';
  } else {
    putDigits(0, static_cast<std::size_t>(before));
    *out++ = '.';
    putDigits(static_cast<std::size_t>(before), count);
  }
  return {buffer, static_cast<std::size_t>(out - buffer)};
}

// Chooses the tag in both passes, so that they count and write the same one: 2147483647 goes out
// as <int>, 2147483648 as <i8>.
bool fitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

// Long strings that need no escaping, which a call written in pieces refers to where they are.
using PlainStrings = std::vector<const std::string*>;

// The first pass: the exact length of a value's text, or an error for what cannot be written.
// Notes in `plain` (when given) every long string that needs no escaping.
ns::Result<std::size_t> measure(const ns::Value& value, PlainStrings* plain) {
  using Kind = ns::Value::Kind;
  // The lengths here come from literals that repeat the tags of write(), so a change to a tag
  // there needs the same change here.
  constexpr std::size_t kValueTags = std::string_view("<value></value>").size();
  switch (value.kind()) {
    case Kind::kNull:
      return kValueTags + std::string_view("<nil/>").size();
    case Kind::kBool:
      return kValueTags + std::string_view("<boolean>0</boolean>").size();
    case Kind::kInteger: {
      char buffer[24];
      const auto v = *value.as<std::int64_t>();
      const std::size_t tags = fitsInt32(v) ? std::string_view("<int></int>").size()
                                            : std::string_view("<i8></i8>").size();
      return kValueTags + tags + integerText(v, buffer).size();
    }
    case Kind::kReal: {
      const double v = *value.as<double>();
      if (!std::isfinite(v)) return ns::Error{"a real that is not finite cannot be sent"};
      char buffer[kRealTextRoom];
      return kValueTags + std::string_view("<double></double>").size() + realText(v, buffer).size();
    }
    case Kind::kString: {
      const std::string& text = *value.as<std::string>();
      const auto length = escapedLength(text);
      if (!length) return ns::Error{"a string is not UTF-8 or holds a control character"};
      // Equal lengths mean that nothing needs escaping, so the string's own bytes can go out as
      // they are. Its address is noted, not a copy, so the string must stay where it is.
      if (plain && *length == text.size() && text.size() >= EncodedCall::kBorrowedStringSize)
        plain->push_back(&text);
      return kValueTags + std::string_view("<string></string>").size() + *length;
    }
    case Kind::kData:
      return kValueTags + std::string_view("<base64></base64>").size() +
             base64Length(value.as<ns::Data>()->size());
    case Kind::kDate:
      return kValueTags + std::string_view("<dateTime.iso8601></dateTime.iso8601>").size() +
             formatIso8601(*value.as<ns::Date>()).size();
    case Kind::kArray: {
      std::size_t total = kValueTags + std::string_view("<array><data></data></array>").size();
      for (const auto& item : *value.as<ns::Array>()) {
        auto length = measure(item, plain);
        if (!length) return length;
        total += *length;
      }
      return total;
    }
    case Kind::kDictionary: {
      std::size_t total = kValueTags + std::string_view("<struct></struct>").size();
      for (const auto& [key, item] : *value.as<ns::Dictionary>()) {
        const auto keyLength = escapedLength(key);
        if (!keyLength)
          return ns::Error{"a struct member name is not UTF-8 or holds a control character"};
        auto length = measure(item, plain);
        if (!length) return length;
        total += std::string_view("<member><name></name></member>").size() + *keyLength + *length;
      }
      return total;
    }
  }
  return ns::Error{"unknown value kind"};
}

// Where the second pass writes: one string, and the places in it where the long plain strings
// that measure() noted go when the call is written in pieces.
struct Sink {
  std::string& text;
  const PlainStrings* plain = nullptr;
  std::vector<std::pair<std::size_t, const std::string*>>* cuts = nullptr;

  void append(std::string_view part) { text.append(part); }
  // Refers to `value` instead of copying it, when it is one of the noted strings.
  bool borrow(const std::string& value) {
    // The size test spares short strings the search through `plain`. A long string that needs
    // escaping is not in that list, so it is copied and escaped.
    if (!cuts || value.size() < EncodedCall::kBorrowedStringSize) return false;
    for (const std::string* candidate : *plain) {
      if (candidate == &value) {
        // The offset is the place in the text written so far, just after the opening tag. The text
        // does nothing but grow, so the cuts come out in ascending order, as encodeCallInPieces()
        // needs.
        cuts->emplace_back(text.size(), &value);
        return true;
      }
    }
    return false;
  }
};

// The second pass: writes what measure() accepted.
void write(Sink& out, const ns::Value& value) {
  using Kind = ns::Value::Kind;
  // There is no way to report an error from here: contents are dereferenced and written unchecked,
  // so measure() must have accepted this same value first.
  out.append("<value>");
  switch (value.kind()) {
    case Kind::kNull:
      out.append("<nil/>");
      break;
    case Kind::kBool:
      out.append(*value.as<bool>() ? "<boolean>1</boolean>" : "<boolean>0</boolean>");
      break;
    case Kind::kInteger: {
      char buffer[24];
      const auto v = *value.as<std::int64_t>();
      const bool small = fitsInt32(v);
      out.append(small ? "<int>" : "<i8>");
      out.append(integerText(v, buffer));
      out.append(small ? "</int>" : "</i8>");
      break;
    }
    case Kind::kReal: {
      char buffer[kRealTextRoom];
      out.append("<double>");
      out.append(realText(*value.as<double>(), buffer));
      out.append("</double>");
      break;
    }
    case Kind::kString:
      out.append("<string>");
      if (!out.borrow(*value.as<std::string>())) appendEscaped(out.text, *value.as<std::string>());
      out.append("</string>");
      break;
    case Kind::kData:
      out.append("<base64>");
      appendBase64(out.text, *value.as<ns::Data>());
      out.append("</base64>");
      break;
    case Kind::kDate:
      out.append("<dateTime.iso8601>");
      out.append(formatIso8601(*value.as<ns::Date>()));
      out.append("</dateTime.iso8601>");
      break;
    case Kind::kArray:
      out.append("<array><data>");
      for (const auto& item : *value.as<ns::Array>())
        write(out, item);
      out.append("</data></array>");
      break;
    case Kind::kDictionary:
      out.append("<struct>");
      for (const auto& [key, item] : *value.as<ns::Dictionary>()) {
        out.append("<member><name>");
        appendEscaped(out.text, key);
        out.append("</name>");
        write(out, item);
        out.append("</member>");
      }
      out.append("</struct>");
      break;
  }
  out.append("</value>");
}

// The allowed characters are plain ASCII with none that needs escaping, which is why measureCall()
// counts and writeCall() writes the name as it is.
bool isMethodName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':' || c == '/';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

namespace {

constexpr std::string_view kCallEnd = "</params></methodCall>\n";

// Measures the call; the total length of its text, or the error of the first value that cannot be
// written.
ns::Result<std::size_t> measureCall(std::string_view method, const ns::Array& params,
                                    PlainStrings* plain) {
  if (!isMethodName(method))
    return ns::Error{"the method name \"" + std::string(method) + "\" is not a valid XML-RPC name"};
  std::size_t total = kHeader.size() + std::string_view("<methodName></methodName>").size() +
                      method.size() + std::string_view("<params>").size() + kCallEnd.size();
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto length = measure(params[i], plain);
    if (!length) return ns::Error{"parameter " + std::to_string(i + 1) + ": " + length.error()};
    total += std::string_view("<param></param>").size() + *length;
  }
  return total;
}

void writeCall(Sink& out, std::string_view method, const ns::Array& params) {
  out.append(kHeader);
  out.append("<methodName>");
  out.append(method);
  out.append("</methodName><params>");
  for (const auto& param : params) {
    out.append("<param>");
    write(out, param);
    out.append("</param>");
  }
  out.append(kCallEnd);
}

}  // namespace

ns::Result<std::string> encodeCall(std::string_view method, const ns::Array& params) {
  const auto total = measureCall(method, params, nullptr);
  if (!total) return ns::Error{total.error()};
  std::string body;
  body.reserve(*total);
  Sink sink{body};
  writeCall(sink, method, params);
  return body;
}

ns::Result<EncodedCall> encodeCallInPieces(std::string_view method, const ns::Array& params) {
  PlainStrings plain;
  const auto total = measureCall(method, params, &plain);
  if (!total) return ns::Error{total.error()};
  std::size_t borrowed = 0;
  for (const std::string* text : plain)
    borrowed += text->size();
  EncodedCall call;
  // The total counts the borrowed strings too, but their bytes do not go into text_.
  call.text_.reserve(*total - borrowed);
  std::vector<std::pair<std::size_t, const std::string*>> cuts;
  Sink sink{call.text_, &plain, &cuts};
  writeCall(sink, method, params);
  // Text up to each cut, then the string borrowed there; then the rest of the text.
  std::size_t textAt = 0;
  std::size_t callAt = 0;
  // Stretches of own text are kept as offsets into text_, not as pointers, because moving the
  // EncodedCall may move its characters. An empty stretch adds no piece.
  const auto addText = [&](std::size_t until) {
    if (until == textAt) return;
    call.pieces_.push_back({callAt, until - textAt, nullptr, textAt});
    callAt += until - textAt;
    textAt = until;
  };
  // With 100 bytes of text and one cut at 60 for a string of 5000 bytes, the pieces are the first
  // 60 bytes of text at 0, the string at 60 and the last 40 bytes of text at 5060; the size is
  // 5100.
  for (const auto& [at, text] : cuts) {
    addText(at);
    call.pieces_.push_back({callAt, text->size(), text->data(), 0});
    callAt += text->size();
    call.borrowed_ += text->size();
  }
  addText(call.text_.size());
  call.size_ = callAt;
  return call;
}

// Returns the number of bytes copied; 0 means that `offset` is at the end or `room` is 0. The
// caller keeps the position between calls. Borrowed pieces are read from the parameters' own
// strings, which must still be there.
std::size_t EncodedCall::read(std::size_t offset, char* out, std::size_t room) const {
  std::size_t copied = 0;
  for (const Piece& piece : pieces_) {
    if (copied == room) break;
    const std::size_t end = piece.start + piece.length;
    // The pieces follow each other from 0 without gaps, so past this test `offset` lies inside the
    // piece and the subtraction cannot wrap. Reading 20 bytes at 50 over pieces of 60 and 5000
    // bytes takes 10 from the first, moves `offset` to 60 and takes 10 from the second.
    if (offset >= end) continue;
    const std::size_t from = offset - piece.start;
    const std::size_t count = std::min(piece.length - from, room - copied);
    const char* source = piece.borrowed ? piece.borrowed : text_.data() + piece.textOffset;
    std::memcpy(out + copied, source + from, count);
    copied += count;
    offset += count;
  }
  return copied;
}

// Copies the borrowed strings as well, so the result no longer depends on the parameters. size_
// covers all the pieces, so one read() gets everything.
std::string EncodedCall::joined() const {
  std::string whole(size_, '\0');
  const std::size_t read = this->read(0, whole.data(), whole.size());
  whole.resize(read);
  return whole;
}

}  // namespace xmlrpc

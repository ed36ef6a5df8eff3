/*
 * Expands a format string from left to right into one output string. Plain stretches are copied; a
 * conversion is parsed into its parts and rendered against the next argument, according to the
 * kind captured with that argument. Whatever goes to snprintf uses a spec rebuilt for the C++ type
 * actually passed, while text is cut and padded here. No state is kept between calls.
 */
#include "platform/log/message_format.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace plog {
namespace {

constexpr std::string_view kFlags = "-+ #0'";
constexpr std::string_view kLengths = "hlqLzjt";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// One conversion as written in the format: "%", flags, width, precision, length, conversion.
struct Conversion {
  std::string_view flags;
  std::string_view width;
  std::string_view precision;  // with its '.', or empty
  char conversion = 0;
  std::size_t length = 0;  // characters of the whole conversion, '%' included
};

// Reads the conversion that starts at `format[at]` == '%'; nothing when the format ends first or
// the conversion is not one we know.
std::optional<Conversion> readConversion(std::string_view format, std::size_t at) {
  // For "%-8.3ld" this gives flags "-", width "8", precision ".3", conversion 'd' and length 7;
  // the "l" is skipped and counts only towards the length.
  Conversion result;
  std::size_t i = at + 1;
  auto span = [&](auto accept) {
    auto start = i;
    while (i < format.size() && accept(format[i]))
      ++i;
    return format.substr(start, i - start);
  };
  result.flags = span([](char c) { return kFlags.find(c) != std::string_view::npos; });
  result.width = span(isDigit);
  if (i < format.size() && format[i] == '.') {
    auto start = i++;
    span(isDigit);
    result.precision = format.substr(start, i - start);
  }
  span([](char c) { return kLengths.find(c) != std::string_view::npos; });
  if (i >= format.size()) return std::nullopt;
  result.conversion = format[i];
  // A '*' width is turned down here too, since it is neither a digit nor a known conversion.
  if (std::string_view("@dDiuUxXoOfFeEgGaAcCsSp").find(result.conversion) ==
      std::string_view::npos) {
    return std::nullopt;
  }
  result.length = i + 1 - at;
  return result;
}

// Leaves out the length characters written in the format; `length` and `type` must match the value
// that is passed along. For "%-8hd" with a signed argument, render asks for "ll" and 'd' and gets
// "%-8lld".
std::string printfSpec(const Conversion& conversion, std::string_view length, char type) {
  std::string spec = "%";
  spec += conversion.flags;
  spec += conversion.width;
  spec += conversion.precision;
  spec += length;
  spec += type;
  return spec;
}

// Formats one value with snprintf, so `spec` must name the type T. Up to 63 characters fit the
// small buffer beside the terminator; a longer result, as from a width of 100, is formatted again
// at the size the first call returned. A failing first call gives an empty string.
template <class T>
std::string printfValue(const std::string& spec, T value) {
  char small[64];
  int needed = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, needed);
  std::string large(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(large.data(), large.size(), spec.c_str(), value);
  large.resize(static_cast<std::size_t>(needed));
  return large;
}

std::size_t parseCount(std::string_view digits) {
  std::size_t value = 0;
  // On empty digits, or a number too large for size_t, from_chars leaves the value at 0.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Width, precision (the number of bytes kept) and '-' for text, as printf applies them to %s.
std::string padText(const Conversion& conversion, std::string_view text) {
  // With "%-6.3s", "abcdef" is first cut to "abc" and then gets three spaces on the right. A lone
  // '.' counts as 0 and keeps nothing.
  if (!conversion.precision.empty()) {
    text = text.substr(0, std::min(text.size(), parseCount(conversion.precision.substr(1))));
  }
  auto width = parseCount(conversion.width);
  if (text.size() >= width) return std::string(text);
  std::string padding(width - text.size(), ' ');
  bool left = conversion.flags.find('-') != std::string_view::npos;
  return left ? std::string(text) + padding : padding + std::string(text);
}

std::string encodeUtf8(std::uint32_t code) {
  std::string out;
  // Surrogates and values past the Unicode range have no valid UTF-8 form, so U+FFFD stands in for
  // them.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

std::string decimal(const FormatArg& argument) {
  // A 64-bit number takes at most 20 characters, sign included. to_chars writes no terminator, so
  // the end it returns sets the length.
  char buffer[32];
  auto end = argument.kind() == FormatArg::Kind::Signed
                 ? std::to_chars(buffer, buffer + sizeof buffer, argument.asSigned()).ptr
                 : std::to_chars(buffer, buffer + sizeof buffer, argument.asUnsigned()).ptr;
  return std::string(buffer, end);
}

std::string mismatch(const Conversion& conversion) {
  return std::string("<wrong argument for %") + conversion.conversion + ">";
}

// The argument's value sits in a union, so the kind is checked before it is read. A pair of
// conversion and kind without a return of its own breaks out of the switch and ends in the
// mismatch notice.
std::string render(const Conversion& conversion, const FormatArg& argument) {
  using Kind = FormatArg::Kind;
  auto kind = argument.kind();
  bool integral = kind == Kind::Signed || kind == Kind::Unsigned;
  switch (conversion.conversion) {
    case '@':
      switch (kind) {
        case Kind::Text:
          return padText(conversion, argument.asText());
        case Kind::Object:
          return padText(conversion, argument.describeObject());
        case Kind::Signed:
        case Kind::Unsigned:
          return padText(conversion, decimal(argument));
        case Kind::Floating:
          return printfValue(printfSpec(conversion, "", 'g'), argument.asFloating());
        case Kind::Pointer:
          return printfValue(printfSpec(conversion, "", 'p'), argument.asPointer());
      }
      break;
    case 's':
    case 'S':
      if (kind == Kind::Text) return padText(conversion, argument.asText());
      break;
    case 'd':
    case 'D':
    case 'i':
      if (integral && conversion.flags.empty() && conversion.width.empty() &&
          conversion.precision.empty()) {
        return decimal(argument);
      }
      if (kind == Kind::Signed) {
        return printfValue(printfSpec(conversion, "ll", 'd'),
                           static_cast<long long>(argument.asSigned()));
      }
      if (kind == Kind::Unsigned) {
        // Printed as unsigned even under %d, so that a value above the signed range does not come
        // out negative.
        return printfValue(printfSpec(conversion, "ll", 'u'),
                           static_cast<unsigned long long>(argument.asUnsigned()));
      }
      break;
    case 'u':
    case 'U':
    case 'x':
    case 'X':
    case 'o':
    case 'O':
      if (integral) {
        char type = conversion.conversion;
        if (type == 'U') type = 'u';
        if (type == 'O') type = 'o';
        auto value = static_cast<unsigned long long>(
            kind == Kind::Signed ? argument.asUnsignedOfSameWidth() : argument.asUnsigned());
        return printfValue(printfSpec(conversion, "ll", type), value);
      }
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      auto spec = printfSpec(conversion, "", conversion.conversion);
      if (kind == Kind::Floating) return printfValue(spec, argument.asFloating());
      if (kind == Kind::Signed) return printfValue(spec, static_cast<double>(argument.asSigned()));
      if (kind == Kind::Unsigned) {
        return printfValue(spec, static_cast<double>(argument.asUnsigned()));
      }
      break;
    }
    case 'c':
    case 'C':
      if (integral) {
        auto code = kind == Kind::Signed ? static_cast<std::uint32_t>(argument.asSigned())
                                         : static_cast<std::uint32_t>(argument.asUnsigned());
        // %c writes one raw byte, the low eight bits, while %C takes the number as a code point
        // and writes it as UTF-8.
        if (conversion.conversion == 'c') code &= 0xFF;
        auto text = conversion.conversion == 'c' ? std::string(1, static_cast<char>(code))
                                                 : encodeUtf8(code);
        // The precision is left out because padText cuts by bytes: "%.1C" of U+20AC would keep
        // only the first of its three bytes.
        return padText(Conversion{conversion.flags, conversion.width, {}, 'c', 0}, text);
      }
      break;
    case 'p':
      if (kind == Kind::Pointer) {
        return printfValue(printfSpec(conversion, "", 'p'), argument.asPointer());
      }
      break;
    default:
      break;
  }
  return mismatch(conversion);
}

}  // namespace

std::string formatMessage(std::string_view format, std::span<const FormatArg> arguments,
                          RenderedArgumentHook hook) {
  std::string out;
  out.reserve(format.size() + 16 * arguments.size());
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    auto percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      out += '%';
      i = percent + 2;
      continue;
    }
    auto conversion = readConversion(format, percent);
    if (!conversion) {
      // Not a conversion we know: written as it stands, taking no argument.
      out += '%';
      // Only the percent sign is consumed, so scanning goes on right behind it and "%y" comes out
      // as "%y".
      i = percent + 1;
      continue;
    }
    std::string rendered = next < arguments.size() ? render(*conversion, arguments[next])
                                                   : std::string("<missing argument>");
    // Counts on past the last argument: "%d %d" with only 7 gives 7 and then the missing-argument
    // notice. Arguments left over are ignored.
    ++next;
    // The hook also sees the notices for missing and mismatched arguments, and runs before the
    // append so that its changes reach the output.
    if (hook) hook(format, percent, rendered);
    out += rendered;
    i = percent + conversion->length;
  }
  return out;
}

}  // namespace plog

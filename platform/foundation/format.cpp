#include "platform/foundation/format.h"

#include <cstdio>
#include <limits>

namespace ns {
namespace {

struct Spec {
  std::string flags;
  std::string width;
  std::string precision;  // with its '.'
  std::string length;
  char conversion = 0;
};

bool isWide(const std::string& length) {
  return length == "l" || length == "ll" || length == "q" || length == "z" || length == "j" ||
         length == "t";
}

template <typename T>
std::string printfOne(const Spec& spec, const char* cLength, T value) {
  const std::string cFormat =
      "%" + spec.flags + spec.width + spec.precision + cLength + spec.conversion;
  const int size = std::snprintf(nullptr, 0, cFormat.c_str(), value);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), cFormat.c_str(), value);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// Width and precision applied to text, for %s and %@.
std::string padded(const Spec& spec, std::string_view text) {
  if (!spec.precision.empty()) {
    const auto limit = static_cast<std::size_t>(std::stoul("0" + spec.precision.substr(1)));
    if (text.size() > limit) text = text.substr(0, limit);
  }
  std::string out(text);
  const std::size_t width = spec.width.empty() ? 0 : std::stoul(spec.width);
  if (out.size() < width) {
    const std::string fill(width - out.size(), ' ');
    out = spec.flags.find('-') != std::string::npos ? out + fill : fill + out;
  }
  return out;
}

const char* kindName(const FormatArg::Storage& arg) {
  switch (arg.index()) {
    case 0:
    case 1:
      return "an integer";
    case 2:
      return "a real";
    case 3:
    case 4:
      return "a string";
    case 5:
      return "a value";
    case 6:
      return "an object";
    default:
      return "a pointer";
  }
}

// An integer argument as the C conversion would see it: int-sized without a 64-bit length.
Result<std::int64_t> signedArg(const Spec& spec, const FormatArg::Storage& arg) {
  std::int64_t value = 0;
  if (auto i = std::get_if<std::int64_t>(&arg)) {
    value = *i;
  } else if (auto u = std::get_if<std::uint64_t>(&arg)) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
        !isWide(spec.length)) {
      return Error{std::string("%") + spec.conversion +
                   " without a 64-bit length cannot take the value " + std::to_string(*u)};
    }
    value = static_cast<std::int64_t>(*u);  // the bits, as C would print them
  } else {
    return Error{std::string("%") + spec.conversion + " needs an integer, got " + kindName(arg)};
  }
  if (spec.length == "hh") return std::int64_t{static_cast<signed char>(value)};
  if (spec.length == "h") return std::int64_t{static_cast<short>(value)};
  if (!isWide(spec.length) && (value < std::numeric_limits<int>::min() ||
                               value > std::numeric_limits<unsigned int>::max())) {
    return Error{std::string("%") + spec.conversion +
                 " without a 64-bit length cannot take the value " + std::to_string(value)};
  }
  return value;
}

Result<std::string> convert(const Spec& spec, const FormatArg::Storage& arg) {
  const auto mismatch = [&](const char* wanted) {
    return Error{std::string("%") + spec.conversion + " needs " + wanted + ", got " +
                 kindName(arg)};
  };
  switch (spec.conversion) {
    case 'd':
    case 'i': {
      auto value = signedArg(spec, arg);
      if (!value) return Error{value.error()};
      if (!isWide(spec.length) && *value > std::numeric_limits<int>::max()) {
        return Error{"%d without a 64-bit length cannot take the value " + std::to_string(*value)};
      }
      return printfOne(spec, "ll", static_cast<long long>(*value));
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      std::uint64_t bits = 0;
      if (auto u = std::get_if<std::uint64_t>(&arg); u && isWide(spec.length)) {
        bits = *u;
      } else {
        auto value = signedArg(spec, arg);
        if (!value) return Error{value.error()};
        if (spec.length == "hh") {
          bits = static_cast<unsigned char>(*value);
        } else if (spec.length == "h") {
          bits = static_cast<unsigned short>(*value);
        } else if (!isWide(spec.length)) {
          bits = static_cast<unsigned int>(*value);
        } else {
          bits = static_cast<std::uint64_t>(*value);
        }
      }
      return printfOne(spec, "ll", static_cast<unsigned long long>(bits));
    }
    case 'c': {
      auto value = signedArg(spec, arg);
      if (!value) return Error{value.error()};
      return printfOne(spec, "", static_cast<int>(static_cast<unsigned char>(*value)));
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      auto d = std::get_if<double>(&arg);
      if (d == nullptr) return mismatch("a real");
      return printfOne(spec, "", *d);
    }
    case 's': {
      if (auto c = std::get_if<FormatArg::CString>(&arg)) {
        return padded(spec, c->text ? c->text : "(null)");
      }
      if (auto s = std::get_if<std::string_view>(&arg)) return padded(spec, *s);
      return mismatch("a C string or string");
    }
    case '@': {
      if (auto o = std::get_if<const objc::Object*>(&arg)) {
        return padded(spec, *o ? (*o)->description() : "(null)");
      }
      if (auto s = std::get_if<std::string_view>(&arg)) return padded(spec, *s);
      if (auto v = std::get_if<const Value*>(&arg)) return padded(spec, (*v)->description());
      return mismatch("an object, string or value");
    }
    case 'p': {
      const void* address = nullptr;
      if (auto p = std::get_if<FormatArg::Pointer>(&arg)) {
        address = p->address;
      } else if (auto o = std::get_if<const objc::Object*>(&arg)) {
        address = *o;
      } else {
        return mismatch("a pointer or object");
      }
      if (address == nullptr) return padded(spec, "0x0");
      return printfOne(spec, "", address);
    }
    default:
      return Error{std::string("unknown conversion %") + spec.conversion};
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Result<std::string> formatArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Spec spec;
    while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string::npos) {
      if (format[i] != '\'') spec.flags += format[i];  // grouping: no locale here, so no effect
      ++i;
    }
    while (i < format.size() && isDigit(format[i]))
      spec.width += format[i++];
    if (i < format.size() && format[i] == '.') {
      spec.precision += format[i++];
      while (i < format.size() && isDigit(format[i]))
        spec.precision += format[i++];
    }
    if (i < format.size() && format[i] == '*')
      return Error{"'*' width or precision is not supported"};
    for (std::string_view length : {"hh", "h", "ll", "l", "q", "z", "j", "t", "L"}) {
      if (format.substr(i).starts_with(length)) {
        spec.length = length;
        i += length.size();
        break;
      }
    }
    if (i >= format.size()) return Error{"format ends inside a conversion"};
    spec.conversion = format[i++];
    if (spec.width.size() > 6 || spec.precision.size() > 7) {
      return Error{"width or precision is too large"};
    }
    if (next >= args.size()) {
      return Error{"missing argument " + std::to_string(next + 1) + " for %" + spec.conversion};
    }
    auto text = convert(spec, args[next].storage());
    if (!text) return Error{"argument " + std::to_string(next + 1) + ": " + text.error()};
    out += *text;
    ++next;
  }
  if (next < args.size()) {
    return Error{std::to_string(args.size() - next) + " argument(s) left unused"};
  }
  return out;
}

}  // namespace ns

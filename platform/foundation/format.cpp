/*
 * Expands printf-like formats from typed arguments, so a conversion that does not suit its
 * argument is noticed instead of misread. The walk copies plain text, parses what follows a '%'
 * into a Spec, takes the arguments for width, precision and value in that order, and renders the
 * value onto the output. One template serves two entry points: the strict one stops at the first
 * mistake with an error, the lenient one writes a notice into the text and goes on. Measuring a
 * conversion uses the same parser, so its lengths agree with the walk.
 */
#include "platform/foundation/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "platform/foundation/utf8.h"

namespace ns {
namespace {

// The parser accepts exactly these letters. A letter added here also needs a case in render, or it
// is reported as wanting a known conversion.
constexpr std::string_view kConversions = "@dDiuUxXoOfFeEgGaAcCsSp";
constexpr int kMaximumDigits = 6;  // of a width or a precision written in the format
constexpr std::int64_t kMaximumStarAmount = 999999;  // a width or precision from an argument

// kConversions as a table, for the walk over every '%'.
constexpr auto kIsConversion = [] {
  std::array<bool, 256> table{};
  for (char c : kConversions)
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isConversion(char c) {
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise give a negative
  // index.
  return kIsConversion[static_cast<unsigned char>(c)];
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Wide stands for the 64-bit lengths, l as well as ll, so a value is not cut differently by
// platform. Int is what a conversion without a length gets.
enum class Length { Char, Short, Int, Wide, LongDouble };

// A width or a precision: none, written in the format, or taken from an argument ('*').
struct Amount {
  enum class Source { None, Given, Argument } source = Source::None;
  int value = 0;
  std::size_t position = 0;  // of the argument, 1-based; 0 for the next one
};

// One conversion as written: "%", position, flags, width, precision, length, conversion.
struct Spec {
  std::size_t position = 0;  // 1-based; 0 for the next argument
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  Amount width;
  Amount precision;
  Length length = Length::Int;
  char conversion = 0;
  // Stays 0 when parsing fails, so the walk must not advance by it in that case.
  std::size_t size = 0;  // characters, '%' included
};

enum class ParseProblem { None, EndsInside, Unknown, TooLarge };

struct Parsed {
  Spec spec;
  ParseProblem problem = ParseProblem::None;
};

// Digits at `format[i]` followed by '$': their value, with `i` moved past the '$'.
std::optional<std::size_t> readPosition(std::string_view format, std::size_t& i) {
  // Works on a copy: without a '$' the same digits have to be read again as flags or width. In
  // "%05d" the 05 is no position, so '0' becomes a flag and 5 the width.
  auto j = i;
  std::size_t value = 0;
  while (j < format.size() && isDigit(format[j]) && j - i < 9)
    value = value * 10 + static_cast<std::size_t>(format[j++] - '0');
  // Positions count from 1, so "0$" is refused; 0 is kept to mean the next argument. The
  // nine-digit limit above keeps the value from overflowing.
  if (j == i || j >= format.size() || format[j] != '$' || value == 0) return std::nullopt;
  i = j + 1;
  return value;
}

bool readAmount(std::string_view format, std::size_t& i, Amount& amount) {
  if (i < format.size() && format[i] == '*') {
    ++i;
    amount.source = Amount::Source::Argument;
    if (auto position = readPosition(format, i)) amount.position = *position;
    return true;
  }
  auto start = i;
  int value = 0;
  while (i < format.size() && isDigit(format[i])) {
    // A seventh digit fails, leading zeros included: 999999 is accepted and 1000000 is not. This
    // matches the limit for amounts taken from arguments.
    if (i - start >= kMaximumDigits) return false;
    value = value * 10 + (format[i++] - '0');
  }
  // With no digits the amount is left untouched, so a missing width stays None while a lone "."
  // keeps the Given source and 0 set by the caller.
  if (i > start) {
    amount.source = Amount::Source::Given;
    amount.value = value;
  }
  return true;
}

Parsed parse(std::string_view format, std::size_t at) {
  Parsed result;
  auto& spec = result.spec;
  std::size_t i = at + 1;
  // The common case, a bare conversion ("%@", "%d"), read at once.
  if (i < format.size() && isConversion(format[i])) {
    spec.conversion = format[i];
    // These three letters imply a 64-bit length of their own. The same rule is repeated at the end
    // for conversions with flags or a width.
    if (spec.conversion == 'D' || spec.conversion == 'U' || spec.conversion == 'O') {
      spec.length = Length::Wide;
    }
    spec.size = 2;
    return result;
  }
  if (auto position = readPosition(format, i)) spec.position = *position;
  for (; i < format.size(); ++i) {
    char c = format[i];
    if (c == '-') {
      spec.minus = true;
    } else if (c == '+') {
      spec.plus = true;
    } else if (c == ' ') {
      spec.space = true;
    } else if (c == '#') {
      spec.hash = true;
    } else if (c == '0') {
      spec.zero = true;
    } else if (c != '\'') {  // grouping: no locale here, so no effect
      break;
    }
  }
  if (!readAmount(format, i, spec.width)) return {spec, ParseProblem::TooLarge};
  if (i < format.size() && format[i] == '.') {
    ++i;
    spec.precision.source = Amount::Source::Given;  // "." alone is a precision of 0
    if (!readAmount(format, i, spec.precision)) return {spec, ParseProblem::TooLarge};
  }
  auto rest = format.substr(std::min(i, format.size()));
  // The double letters are tested before the single ones; otherwise the second h of "%hhd" would
  // be taken for the conversion.
  if (rest.starts_with("hh")) {
    spec.length = Length::Char, i += 2;
  } else if (rest.starts_with("h")) {
    spec.length = Length::Short, ++i;
  } else if (rest.starts_with("ll")) {
    spec.length = Length::Wide, i += 2;
  } else if (!rest.empty() && std::string_view("lqzjt").find(rest[0]) != std::string_view::npos) {
    spec.length = Length::Wide, ++i;
  } else if (rest.starts_with("L")) {
    spec.length = Length::LongDouble, ++i;
  }
  if (i >= format.size()) return {spec, ParseProblem::EndsInside};
  spec.conversion = format[i];
  // The letter is already stored in the spec, because the strict error names it.
  if (!isConversion(spec.conversion)) {
    return {spec, ParseProblem::Unknown};
  }
  if (spec.conversion == 'D' || spec.conversion == 'U' || spec.conversion == 'O') {
    spec.length = Length::Wide;
  }
  // Counts from the '%' through the conversion letter: "%-5.2f" gives 6.
  spec.size = i + 1 - at;
  return result;
}

// What went wrong with one argument.
struct Problem {
  enum class Kind { None, Wanted, DoesNotFit } kind = Kind::None;
  const char* wanted = nullptr;
  // Holds the bits of an unsigned value too. 18446744073709551615 is stored as -1, and the flag
  // below makes describeProblem print it as unsigned again.
  std::int64_t value = 0;
  bool valueIsUnsigned = false;

  static Problem none() { return {}; }
  static Problem needs(const char* what) { return {Kind::Wanted, what}; }
  static Problem doesNotFit(std::int64_t value, bool isUnsigned = false) {
    return {Kind::DoesNotFit, nullptr, value, isUnsigned};
  }
  explicit operator bool() const { return kind != Kind::None; }
};

const char* kindName(FormatArg::Kind kind) {
  switch (kind) {
    case FormatArg::Kind::Signed:
    case FormatArg::Kind::Unsigned:
      return "an integer";
    case FormatArg::Kind::Real:
      return "a real";
    case FormatArg::Kind::Text:
    case FormatArg::Kind::CString:
      return "a string";
    case FormatArg::Kind::Object:
      return "an object";
    case FormatArg::Kind::Described:
      return "a value";
    case FormatArg::Kind::Pointer:
      break;
  }
  return "a pointer";
}

bool isIntegral(const FormatArg& arg) {
  return arg.kind() == FormatArg::Kind::Signed || arg.kind() == FormatArg::Kind::Unsigned;
}

// An integer argument as the C conversion reads it: cut by hh and h, int-sized without a 64-bit
// length.
Problem signedValue(const Spec& spec, const FormatArg& arg, std::int64_t& value) {
  if (arg.kind() == FormatArg::Kind::Signed) {
    value = arg.asSigned();
  } else if (arg.kind() == FormatArg::Kind::Unsigned) {
    auto u = arg.asUnsigned();
    // Beyond the signed range the cast would turn the value negative and let it pass the later
    // checks, so without a 64-bit length it is refused here.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
        spec.length != Length::Wide) {
      return Problem::doesNotFit(static_cast<std::int64_t>(u), true);
    }
    value = static_cast<std::int64_t>(u);  // the bits, as C would print them
  } else {
    return Problem::needs("an integer");
  }
  // Cutting keeps the low bits: 300 with hh becomes 44, and 70000 with h becomes 4464.
  if (spec.length == Length::Char) {
    value = static_cast<signed char>(value);
  } else if (spec.length == Length::Short) {
    // The range left for a plain length runs from the smallest int to the largest unsigned int,
    // since signed and unsigned conversions share this function. The signed case in render narrows
    // it further.
    value = static_cast<short>(value);
  } else if (spec.length != Length::Wide && (value < std::numeric_limits<int>::min() ||
                                             value > std::numeric_limits<unsigned int>::max())) {
    return Problem::doesNotFit(value);
  }
  return Problem::none();
}

// The C conversion for `spec` with the given length and type, width and precision taken as
// arguments ("%-*.*lld"), into `buffer`.
void cSpec(char (&buffer)[16], const Spec& spec, std::string_view length, char type,
           bool withPrecision) {
  // The longest result is '%', five flags, "*", ".*", "ll", the letter and the terminator: 13
  // characters, within the 16 of the buffer.
  std::size_t n = 0;
  buffer[n++] = '%';
  if (spec.minus) buffer[n++] = '-';
  if (spec.plus) buffer[n++] = '+';
  if (spec.space) buffer[n++] = ' ';
  if (spec.hash) buffer[n++] = '#';
  if (spec.zero) buffer[n++] = '0';
  // The width goes in as '*', so appendPrintf has to pass a width even when the format has none,
  // and a precision exactly when withPrecision is set.
  buffer[n++] = '*';
  if (withPrecision) {
    buffer[n++] = '.';
    buffer[n++] = '*';
  }
  for (char c : length)
    buffer[n++] = c;
  buffer[n++] = type;
  buffer[n] = '\0';
}

template <class T>
void appendPrintf(std::string& out, const char* cFormat, int width, int precision,
                  bool withPrecision, T value) {
  char small[128];
  // snprintf returns the full length even when the text was cut, so one call both fills the small
  // buffer and tells whether it was enough.
  int needed = withPrecision ? std::snprintf(small, sizeof small, cFormat, width, precision, value)
                             : std::snprintf(small, sizeof small, cFormat, width, value);
  if (needed <= 0) return;
  if (static_cast<std::size_t>(needed) < sizeof small) {
    out.append(small, static_cast<std::size_t>(needed));
    return;
  }
  auto start = out.size();
  // One byte more than the text, because snprintf also writes a terminator; the last resize drops
  // it. A width of 200 grows the output by 201 and then trims it to 200.
  out.resize(start + static_cast<std::size_t>(needed) + 1);
  if (withPrecision) {
    std::snprintf(out.data() + start, static_cast<std::size_t>(needed) + 1, cFormat, width,
                  precision, value);
  } else {
    std::snprintf(out.data() + start, static_cast<std::size_t>(needed) + 1, cFormat, width, value);
  }
  out.resize(start + static_cast<std::size_t>(needed));
}

// Width and precision (the number of bytes kept) applied to text, as printf applies them to %s.
void appendPadded(std::string& out, const Spec& spec, int width, int precision,
                  std::string_view text) {
  // A negative precision means none. The cut comes before the padding, so "%5.2s" of "abcd" gives
  // three spaces and "ab".
  if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) {
    text = text.substr(0, static_cast<std::size_t>(precision));
  }
  auto fill = width > 0 && text.size() < static_cast<std::size_t>(width)
                  ? static_cast<std::size_t>(width) - text.size()
                  : 0;
  // Padding is made of spaces whatever the zero flag says.
  if (fill != 0 && !spec.minus) out.append(fill, ' ');
  out.append(text);
  if (fill != 0 && spec.minus) out.append(fill, ' ');
}

template <class T>
void appendDecimal(std::string& out, T value) {
  // Enough for 64 bits: the longest results, the smallest signed and the largest unsigned value,
  // take 20 characters.
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Tells whether the digits can be written directly, skipping the printf call, because no flag,
// width or precision would change them.
bool plain(const Spec& spec, int width, int precision) {
  return !spec.minus && !spec.plus && !spec.space && !spec.hash && !spec.zero && width <= 0 &&
         precision < 0;
}

// Renders `arg` by `spec` onto `out`; on a problem `out` is left as it was.
Problem render(const Spec& spec, int width, int precision, const FormatArg& arg, std::string& out) {
  using Kind = FormatArg::Kind;
  const bool withPrecision = precision >= 0;
  char c[16];
  switch (spec.conversion) {
    case 'd':
    case 'D':
    case 'i': {
      std::int64_t value = 0;
      if (auto problem = signedValue(spec, arg, value)) return problem;
      // signedValue lets values up to the largest unsigned int through; a signed conversion has to
      // refuse them. 3000000000 prints with %u or %lld but not with %d.
      if (spec.length == Length::Int && value > std::numeric_limits<int>::max()) {
        return Problem::doesNotFit(value);
      }
      if (plain(spec, width, precision)) {
        appendDecimal(out, value);
      } else {
        cSpec(c, spec, "ll", 'd', withPrecision);
        appendPrintf(out, c, width, precision, withPrecision, static_cast<long long>(value));
      }
      return Problem::none();
    }
    case 'u':
    case 'U':
    case 'x':
    case 'X':
    case 'o':
    case 'O': {
      std::uint64_t bits = 0;
      // A 64-bit unsigned value is taken directly. Other cases pass through signedValue for its
      // range check and cut.
      if (arg.kind() == Kind::Unsigned && spec.length == Length::Wide) {
        bits = arg.asUnsigned();
      } else {
        std::int64_t value = 0;
        if (auto problem = signedValue(spec, arg, value)) return problem;
        if (spec.length == Length::Char) {
          bits = static_cast<unsigned char>(value);
        } else if (spec.length == Length::Short) {
          bits = static_cast<unsigned short>(value);
        } else if (spec.length != Length::Wide) {
          // Narrowing to the written length first keeps a negative value from filling 64 bits: -1
          // with %x gives ffffffff, not sixteen f's.
          bits = static_cast<unsigned int>(value);
        } else {
          bits = static_cast<std::uint64_t>(value);
        }
      }
      // printf gets the standard letters u and o, with the 64-bit length supplied as "ll".
      char type = spec.conversion == 'U' ? 'u' : spec.conversion == 'O' ? 'o' : spec.conversion;
      if (type == 'u' && plain(spec, width, precision)) {
        appendDecimal(out, bits);
      } else {
        cSpec(c, spec, "ll", type, withPrecision);
        appendPrintf(out, c, width, precision, withPrecision,
                     static_cast<unsigned long long>(bits));
      }
      return Problem::none();
    }
    case 'c':
    case 'C': {
      std::int64_t value = 0;
      if (!isIntegral(arg)) return Problem::needs("an integer");
      if (auto problem = signedValue(spec, arg, value)) return problem;
      std::string text;
      // 'c' writes one raw byte, so 321 becomes 65, "A". 'C' takes the value as a code point and
      // may write several bytes.
      if (spec.conversion == 'c') {
        text = std::string(1, static_cast<char>(static_cast<unsigned char>(value)));
      } else {
        appendUtf8(text, static_cast<char32_t>(value));
      }
      // The precision is passed as none, so it cannot cut the character.
      appendPadded(out, spec, width, -1, text);
      return Problem::none();
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (arg.kind() != Kind::Real) return Problem::needs("a real");
      // No length is passed on, so "%Lf" builds the same conversion as "%f".
      cSpec(c, spec, "", spec.conversion, withPrecision);
      appendPrintf(out, c, width, precision, withPrecision, arg.asReal());
      return Problem::none();
    case 's':
    case 'S':
      if (arg.kind() == Kind::Text) {
        appendPadded(out, spec, width, precision, arg.asText());
      } else if (arg.kind() == Kind::CString) {
        // A null C string is written as "(null)", and width and precision apply to that text too.
        appendPadded(out, spec, width, precision, arg.asCString() ? arg.asCString() : "(null)");
      } else {
        return Problem::needs("a C string or string");
      }
      return Problem::none();
    case '@':
      switch (arg.kind()) {
        case Kind::Text:
          appendPadded(out, spec, width, precision, arg.asText());
          return Problem::none();
        case Kind::CString:
          appendPadded(out, spec, width, precision, arg.asCString() ? arg.asCString() : "(null)");
          return Problem::none();
        case Kind::Object:
        case Kind::Described:
          appendPadded(out, spec, width, precision, arg.describe());
          return Problem::none();
        case Kind::Signed:
        case Kind::Unsigned: {
          char digits[24];
          auto end = arg.kind() == Kind::Signed
                         ? std::to_chars(digits, digits + sizeof digits, arg.asSigned()).ptr
                         : std::to_chars(digits, digits + sizeof digits, arg.asUnsigned()).ptr;
          // Width applies but precision does not, so the digits are not cut. "%05@" of 7 is padded
          // with four spaces, as the zero flag has no effect on this path.
          appendPadded(out, spec, width, -1, std::string_view(digits, end - digits));
          return Problem::none();
        }
        case Kind::Real:
          // Reals under '@' follow %g, with six significant digits unless a precision is given:
          // 1234567.0 becomes "1.23457e+06".
          cSpec(c, spec, "", 'g', withPrecision);
          appendPrintf(out, c, width, precision, withPrecision, arg.asReal());
          return Problem::none();
        case Kind::Pointer:
          break;
      }
      return Problem::needs("an object, string, value or number");
    case 'p': {
      const void* address = nullptr;
      if (arg.kind() == Kind::Pointer) {
        address = arg.asPointer();
      } else if (arg.kind() == Kind::Object) {
        address = arg.address();
      } else {
        return Problem::needs("a pointer or object");
      }
      if (address == nullptr) {
        // Written by hand because printf's own text for a null pointer differs between C
        // libraries.
        appendPadded(out, spec, width, -1, "0x0");
      } else {
        cSpec(c, spec, "", 'p', false);
        appendPrintf(out, c, width, 0, false, address);
      }
      return Problem::none();
    }
    default:
      break;
  }
  return Problem::needs("a known conversion");
}

std::string describeProblem(const Spec& spec, const Problem& problem, const FormatArg& arg) {
  std::string conversion = std::string("%") + spec.conversion;
  // Handled first because this kind has no wanted text, and the last line would append a null
  // pointer.
  if (problem.kind == Problem::Kind::DoesNotFit) {
    auto value = problem.valueIsUnsigned ? std::to_string(static_cast<std::uint64_t>(problem.value))
                                         : std::to_string(problem.value);
    return conversion + " without a 64-bit length cannot take the value " + value;
  }
  return conversion + " needs " + problem.wanted + ", got " + kindName(arg.kind());
}

// Walks a format for either entry point: `Strict` stops at the first mistake with an error,
// otherwise mistakes are written in place.
template <bool Strict>
class Formatter {
 public:
  Formatter(std::string_view format, std::span<const FormatArg> args, RenderedArgumentHook hook)
      : format_(format), args_(args), hook_(hook) {}

  // False (with `error_` set) only when Strict.
  bool run(std::string& out) {
    out.reserve(format_.size() + 16 * args_.size());
    std::size_t i = 0;
    while (i < format_.size()) {
      auto percent = format_.find('%', i);
      if (percent == std::string_view::npos) {
        out.append(format_.substr(i));
        break;
      }
      out.append(format_.substr(i, percent - i));
      // Must come before parse, which does not know '%' as a conversion and would report a
      // mistake.
      if (percent + 1 < format_.size() && format_[percent + 1] == '%') {
        out += '%';
        i = percent + 2;
        continue;
      }
      auto parsed = parse(format_, percent);
      if (parsed.problem != ParseProblem::None) {
        if constexpr (Strict) {
          return fail(parseError(parsed));
        } else {
          out += '%';  // written as it stands, taking no argument
          // Moves past the '%' alone, so what follows is copied as ordinary text: "50%!" comes out
          // unchanged.
          i = percent + 1;
          continue;
        }
      }
      if (!convert(parsed.spec, percent, out)) return false;
      i = percent + parsed.spec.size;
    }
    if constexpr (Strict) {
      // Without positions the count taken is enough to find leftovers. With positions gaps are
      // possible, so the bits are checked below.
      if (!positioned_ && next_ < args_.size()) {
        return fail(std::to_string(args_.size() - next_) + " argument(s) left unused");
      }
      if (positioned_) {
        std::size_t unused = 0;
        // For "%1$@ %3$@" with three arguments bits 0 and 2 are set, so argument 2 counts as
        // unused. Arguments past 64 have no bit and are not reported.
        for (std::size_t number = 1; number <= args_.size(); ++number)
          unused += number <= 64 && (referenced_ >> (number - 1) & 1) == 0 ? 1 : 0;
        if (unused != 0) return fail(std::to_string(unused) + " argument(s) left unused");
      }
    }
    return true;
  }

  std::string error() const { return error_; }

 private:
  static std::string parseError(const Parsed& parsed) {
    switch (parsed.problem) {
      case ParseProblem::EndsInside:
        return "format ends inside a conversion";
      case ParseProblem::TooLarge:
        return "width or precision is too large";
      default:
        return std::string("unknown conversion %") + parsed.spec.conversion;
    }
  }

  bool fail(std::string error) {
    error_ = std::move(error);
    return false;
  }

  // The argument at `position` (1-based) or the next one; its number in `number`.
  const FormatArg* take(std::size_t position, std::size_t& number) {
    if (position != 0) {
      positioned_ = true;
      number = position;
      // The guard also keeps the shift within the 64 bits of the mask.
      if (number <= 64) referenced_ |= std::uint64_t{1} << (number - 1);
    } else {
      sequential_ = true;
      // Advances even past the last argument, so that the error can name the number that is
      // missing.
      number = ++next_;
    }
    return number <= args_.size() ? &args_[number - 1] : nullptr;
  }

  bool mixed() const { return positioned_ && sequential_; }

  // A width or precision; false on a mistake (Strict: with the error set).
  bool amount(const Spec& spec, const Amount& amount, bool isWidth, int& value) {
    if (amount.source == Amount::Source::None) {
      value = -1;
      return true;
    }
    if (amount.source == Amount::Source::Given) {
      value = amount.value;
      return true;
    }
    std::size_t number = 0;
    const FormatArg* arg = take(amount.position, number);
    if constexpr (Strict) {
      if (mixed()) return fail("positioned and unpositioned arguments are mixed");
      if (arg == nullptr) {
        return fail("missing argument " + std::to_string(number) + " for '*' of %" +
                    spec.conversion);
      }
    }
    std::int64_t taken = 0;
    bool fits = arg != nullptr && isIntegral(*arg);
    if (fits) {
      // The clamp stops a huge unsigned value from turning negative in the cast and slipping
      // through the range check; the clamped value is refused below.
      taken = arg->kind() == FormatArg::Kind::Signed
                  ? arg->asSigned()
                  : static_cast<std::int64_t>(std::min<std::uint64_t>(
                        arg->asUnsigned(), std::numeric_limits<std::int64_t>::max()));
      fits = taken >= -kMaximumStarAmount && taken <= kMaximumStarAmount;
    }
    if (!fits) {
      if constexpr (Strict) {
        return fail("argument " + std::to_string(number) + ": '*' of %" + spec.conversion +
                    " needs an integer of at most " + std::to_string(kMaximumStarAmount));
      }
      return false;
    }
    if (taken < 0) {
      // A negative width is the '-' flag and its size; a negative precision is none.
      value = isWidth ? static_cast<int>(-taken) : -1;
      if (isWidth) leftFromArgument_ = true;
    } else {
      value = static_cast<int>(taken);
    }
    return true;
  }

  static std::string notice(const Spec& spec) {
    return std::string("<wrong argument for %") + spec.conversion + ">";
  }

  // Takes the spec by value, as a negative width argument may set its minus flag. With "%*.*f" and
  // 8, 2, 3.14159 the width is 8, the precision 2, and the result is four spaces and "3.14".
  bool convert(Spec spec, std::size_t percent, std::string& out) {
    int width = -1;
    int precision = -1;
    leftFromArgument_ = false;
    // Every argument of the conversion is taken, even after a mistake, so that later conversions
    // keep theirs.
    bool amountsFit = amount(spec, spec.width, true, width);
    if constexpr (Strict) {
      if (!amountsFit) return false;
    }
    // The call stands on the left so that it runs even after a bad width. Swapped, && would skip
    // it, the precision argument would stay untaken and later conversions would shift by one.
    amountsFit = amount(spec, spec.precision, false, precision) && amountsFit;
    if constexpr (Strict) {
      if (!amountsFit) return false;
    }
    if (leftFromArgument_) spec.minus = true;
    std::size_t number = 0;
    const FormatArg* arg = take(spec.position, number);
    if constexpr (Strict) {
      if (mixed()) return fail("positioned and unpositioned arguments are mixed");
      if (arg == nullptr) {
        return fail("missing argument " + std::to_string(number) + " for %" + spec.conversion);
      }
    }
    auto start = out.size();
    if (arg == nullptr) {
      out += "<missing argument>";
    } else if (!amountsFit) {
      // render leaves the output untouched on a problem, so the notice starts where the value
      // would have been.
      out += notice(spec);
    } else if (auto problem = render(spec, width, precision, *arg, out)) {
      if constexpr (Strict) {
        return fail("argument " + std::to_string(number) + ": " +
                    describeProblem(spec, problem, *arg));
      }
      out += notice(spec);
    }
    // The hook also sees the notices for missing or wrong arguments. What is left in the string
    // after the call replaces the rendered text.
    if (hook_) {
      std::string rendered = out.substr(start);
      hook_(format_, percent, rendered);
      out.resize(start);
      out += rendered;
    }
    return true;
  }

  std::string_view format_;
  std::span<const FormatArg> args_;
  RenderedArgumentHook hook_;
  std::size_t next_ = 0;
  std::uint64_t referenced_ = 0;  // of the first 64 arguments, those taken by position
  bool positioned_ = false;
  bool sequential_ = false;
  bool leftFromArgument_ = false;
  std::string error_;
};

}  // namespace

Result<std::string> formatArgs(std::string_view format, std::span<const FormatArg> args) {
  Formatter<true> formatter(format, args, nullptr);
  std::string out;
  // Text written before the mistake is discarded along with the buffer.
  if (!formatter.run(out)) return Error{formatter.error()};
  return out;
}

std::string formatArgsText(std::string_view format, std::span<const FormatArg> args,
                           RenderedArgumentHook hook) {
  Formatter<false> formatter(format, args, hook);
  std::string out;
  // The result needs no check, since false is returned in strict mode alone.
  formatter.run(out);
  return out;
}

// Gives nothing when there is no '%' at that place or the conversion is malformed, the same cases
// in which the lenient walk copies the '%' as text.
std::optional<std::size_t> conversionLength(std::string_view format, std::size_t percent) {
  if (percent >= format.size() || format[percent] != '%') return std::nullopt;
  if (percent + 1 < format.size() && format[percent + 1] == '%') return 2;
  auto parsed = parse(format, percent);
  if (parsed.problem != ParseProblem::None) return std::nullopt;
  return parsed.spec.size;
}

}  // namespace ns

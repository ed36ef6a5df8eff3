#pragma once

// Message formatting with printf-style conversions and "%@", over C++ arguments. Every argument is
// captured with its type, and a conversion is checked against the argument it takes: a missing or
// mismatched argument is written as a short notice without its value, never read as another type.
//
//   %@        any argument: text as is, numbers in decimal, objects by their description()
//   %s %S     text (std::string, std::string_view, const char*)
//   %d %i %D  integers; %u %U %x %X %o %O integers as unsigned; %c %C a character
//   %f %e %g  (and upper-case, %a %A) numbers
//   %p        pointers
//   %%        a percent sign
// Flags, width and precision apply as in printf; length characters (h, hh, l, ll, q, z, j, t, L)
// are accepted and ignored, since the argument's own type decides.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace plog {

template <class T>
concept Describable = requires(const T& value) {
  { value.description() } -> std::convertible_to<std::string>;
};

// One argument, referring to the caller's value for the duration of the formatting call.
class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Floating, Text, Object, Pointer };

  template <std::signed_integral T>
  FormatArg(T value) : kind_(Kind::Signed), bytes_(sizeof(T)), signed_(value) {}
  template <std::unsigned_integral T>
  FormatArg(T value) : kind_(Kind::Unsigned), unsigned_(value) {}
  FormatArg(bool value) : kind_(Kind::Unsigned), unsigned_(value ? 1 : 0) {}
  template <std::floating_point T>
  FormatArg(T value) : kind_(Kind::Floating), floating_(static_cast<double>(value)) {}
  FormatArg(std::string_view value) : kind_(Kind::Text), text_(value) {}
  FormatArg(const std::string& value) : kind_(Kind::Text), text_(value) {}
  FormatArg(const char* value) : kind_(Kind::Text), text_(value ? value : "(null)") {}
  FormatArg(char* value) : FormatArg(static_cast<const char*>(value)) {}
  template <class T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) FormatArg(T* value)
      : kind_(Kind::Pointer), pointer_(value) {}
  template <Describable T>
  FormatArg(const T& value)
      : kind_(Kind::Object), object_{&value, [](const void* object) {
                                       return std::string(
                                           static_cast<const T*>(object)->description());
                                     }} {}

  Kind kind() const { return kind_; }
  std::int64_t asSigned() const { return signed_; }
  // A signed value as the unsigned number of its own width (-1 of an int is 4294967295), as C
  // conversions such as %u and %x read it.
  std::uint64_t asUnsignedOfSameWidth() const {
    auto value = static_cast<std::uint64_t>(signed_);
    return bytes_ >= 8 ? value : value & ((std::uint64_t{1} << (8 * bytes_)) - 1);
  }
  std::uint64_t asUnsigned() const { return unsigned_; }
  double asFloating() const { return floating_; }
  std::string_view asText() const { return text_; }
  const void* asPointer() const { return pointer_; }
  std::string describeObject() const { return object_.describe(object_.object); }

 private:
  struct Object {
    const void* object;
    std::string (*describe)(const void*);
  };

  Kind kind_;
  std::uint8_t bytes_ = 8;
  union {
    std::int64_t signed_;
    std::uint64_t unsigned_;
    double floating_;
    std::string_view text_;
    const void* pointer_;
    Object object_;
  };
};

// Called for each rendered argument with the format, the offset of the conversion's '%' in it and
// the text the argument became; it may change that text.
using RenderedArgumentHook = void (*)(std::string_view format, std::size_t conversionOffset,
                                      std::string& rendered);

std::string formatMessage(std::string_view format, std::span<const FormatArg> arguments,
                          RenderedArgumentHook hook = nullptr);

template <class... Args>
std::string format(std::string_view formatText, const Args&... arguments) {
  if constexpr (sizeof...(Args) == 0) {
    return formatMessage(formatText, {});
  } else {
    const FormatArg captured[] = {FormatArg(arguments)...};
    return formatMessage(formatText, captured);
  }
}

}  // namespace plog

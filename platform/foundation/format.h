#pragma once

// The platform's string formatting: printf conversions plus "%@" for objects, over C++ arguments
// captured with their type. Every conversion is checked against the argument it takes; nothing is
// ever undefined, and no argument is ever read as another type. One formatter, two ways to meet a
// mistake:
//   format / formatArgs        a conversion that does not fit its argument, a missing or unused
//                              argument or an unknown conversion gives an error instead of text;
//   formatText / formatArgsText (what log lines use) the text always comes back: a conversion
//                              that does not fit its argument is written "<wrong argument for %d>"
//                              and a missing argument "<missing argument>", without the value;
//                              a conversion it cannot read is written as it stands and takes no
//                              argument; arguments left over are left out.
//
//   %@              any argument but a pointer: text as is, objects and ns::Value (anything with a
//                   description()) by their description ("(null)" for no object), integers in
//                   decimal, reals as %g
//   %d %i %D        integer; %u %U %x %X %o %O the unsigned view of an integer
//   %c              an integer as a byte; %C an integer as a Unicode character (UTF-8)
//   %f %F %e %E %g %G %a %A   real
//   %s %S           text: C string ("(null)" for none), std::string, std::string_view
//   %p              pointer or object
//   %%
// Flags - + space # 0 ', a width and a precision (digits, or '*' for the next integer argument),
// the lengths hh h l ll q z j t L, and argument positions ("%2$@", "%*1$d") are understood. Without
// a 64-bit length (l ll q z j t, or %D %U %O) an integer conversion takes an int, as in C: a value
// that does not fit is a mistake rather than silently cut; hh and h cut the value as C does.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/objc/object.h"

namespace ns {

template <class T>
concept Describable = requires(const T& value) {
  { value.description() } -> std::convertible_to<std::string>;
};

// One argument, referring to the caller's value for the duration of the formatting call.
class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Real, Text, CString, Object, Described, Pointer };

  template <std::signed_integral T>
  FormatArg(T value) : kind_(Kind::Signed), signed_(value) {}
  template <std::unsigned_integral T>
  requires(!std::is_same_v<T, bool>) FormatArg(T value) : kind_(Kind::Unsigned), unsigned_(value) {}
  FormatArg(bool value) : kind_(Kind::Signed), signed_(value ? 1 : 0) {}
  template <std::floating_point T>
  FormatArg(T value) : kind_(Kind::Real), real_(static_cast<double>(value)) {}
  FormatArg(std::string_view value) : kind_(Kind::Text), text_(value) {}
  FormatArg(const std::string& value) : kind_(Kind::Text), text_(value) {}
  FormatArg(const char* value) : kind_(Kind::CString), cString_(value) {}
  FormatArg(char* value) : FormatArg(static_cast<const char*>(value)) {}
  template <class T>
  requires std::is_base_of_v<objc::Object, T> FormatArg(const std::shared_ptr<T>& object)
      : kind_(Kind::Object), object_{object.get(), &describeObject} {}
  FormatArg(std::nullptr_t) : kind_(Kind::Object), object_{nullptr, &describeObject} {}
  template <Describable T>
  FormatArg(const T& value)
      : kind_(Kind::Described), object_{&value, [](const void* described) {
                                          return std::string(
                                              static_cast<const T*>(described)->description());
                                        }} {}
  template <class T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) FormatArg(T* pointer)
      : kind_(Kind::Pointer), pointer_(pointer) {}

  Kind kind() const { return kind_; }
  std::int64_t asSigned() const { return signed_; }
  std::uint64_t asUnsigned() const { return unsigned_; }
  double asReal() const { return real_; }
  std::string_view asText() const { return text_; }
  const char* asCString() const { return cString_; }
  const void* asPointer() const { return pointer_; }
  // Object: the object, or null for none; Described: the caller's value.
  const void* address() const { return object_.address; }
  std::string describe() const { return object_.describe(object_.address); }

 private:
  struct Object {
    const void* address;
    std::string (*describe)(const void*);
  };
  static std::string describeObject(const void* object) {
    return object ? static_cast<const objc::Object*>(object)->description() : "(null)";
  }

  Kind kind_;
  union {
    std::int64_t signed_;
    std::uint64_t unsigned_;
    double real_;
    std::string_view text_;
    const char* cString_;
    const void* pointer_;
    Object object_;
  };
};

Result<std::string> formatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
Result<std::string> format(std::string_view fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatArgs(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatArgs(fmt, list);
  }
}

// Called by formatArgsText for each rendered argument with the format, the offset of the
// conversion's '%' in it and the text the argument became; it may change that text.
using RenderedArgumentHook = void (*)(std::string_view format, std::size_t conversionOffset,
                                      std::string& rendered);

std::string formatArgsText(std::string_view format, std::span<const FormatArg> args,
                           RenderedArgumentHook hook = nullptr);

template <typename... Args>
std::string formatText(std::string_view fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatArgsText(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatArgsText(fmt, list);
  }
}

// The number of characters of the conversion that starts with the '%' at `format[percent]`, as
// both functions above read it ("%%" included); nothing when it is not one they accept.
std::optional<std::size_t> conversionLength(std::string_view format, std::size_t percent);

}  // namespace ns

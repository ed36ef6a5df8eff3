#pragma once

// The platform's string formatting: printf conversions plus "%@" for objects, checked against the
// arguments at run time. A conversion whose argument has the wrong kind, a missing or unused
// argument, or an unknown conversion gives an error instead of text; nothing is ever undefined.
//
//   %@              object (its description(), "(null)" for none), std::string, ns::Value
//   %d %i           integer; %u %x %X %o unsigned view of an integer; %c an integer as a byte
//   %f %F %e %E %g %G %a %A   real
//   %s              C string ("(null)" for none) or std::string
//   %p              pointer or object
//   %%
// Flags - + space # 0 ', a width and a precision (digits, not '*'), and the lengths hh h l ll q z
// j t L are understood. Without a 64-bit length (l ll q z j t) an integer conversion takes an int,
// as in C: a value that does not fit is an error rather than silently cut.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/objc/object.h"

namespace ns {

class FormatArg {
 public:
  struct CString {
    const char* text;
  };
  struct Pointer {
    const void* address;
  };

  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>) FormatArg(T i)
      : v_(static_cast<std::int64_t>(i)) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
      FormatArg(T u)
      : v_(static_cast<std::uint64_t>(u)) {}
  FormatArg(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
  FormatArg(double d) : v_(d) {}
  FormatArg(float f) : v_(static_cast<double>(f)) {}
  FormatArg(const char* s) : v_(CString{s}) {}
  FormatArg(const std::string& s) : v_(std::string_view(s)) {}
  FormatArg(std::string_view s) : v_(s) {}
  FormatArg(const Value& value) : v_(&value) {}
  template <typename T>
  requires std::is_base_of_v<objc::Object, T> FormatArg(const std::shared_ptr<T>& object)
      : v_(static_cast<const objc::Object*>(object.get())) {}
  FormatArg(std::nullptr_t) : v_(static_cast<const objc::Object*>(nullptr)) {}
  template <typename T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) FormatArg(T* pointer)
      : v_(Pointer{pointer}) {}

  using Storage = std::variant<std::int64_t, std::uint64_t, double, CString, std::string_view,
                               const Value*, const objc::Object*, Pointer>;
  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

Result<std::string> formatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
Result<std::string> format(std::string_view fmt, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg(0)};
  return formatArgs(fmt, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace ns

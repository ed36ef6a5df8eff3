#pragma once

// Selectors: method names interned once per process, so that comparing two is comparing pointers.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace objc {

class SEL {
 public:
  // The null selector; it names no method.
  constexpr SEL() noexcept = default;

  const std::string& name() const noexcept;
  // A stable address for the selector, usable as a key for attached objects.
  const void* address() const noexcept { return name_; }

  explicit operator bool() const noexcept { return name_ != nullptr; }
  friend bool operator==(SEL a, SEL b) noexcept { return a.name_ == b.name_; }

 private:
  friend SEL sel(std::string_view name);
  explicit SEL(const std::string* name) noexcept : name_(name) {}
  const std::string* name_ = nullptr;
};

// The selector of that name; the same name always gives the same selector. Interning takes a lock
// and a hash look-up, so code that sends often keeps its selectors (`static const SEL`). The empty
// name gives the null selector.
SEL sel(std::string_view name);

}  // namespace objc

template <>
struct std::hash<objc::SEL> {
  std::size_t operator()(objc::SEL s) const noexcept {
    return std::hash<const void*>{}(s.address());
  }
};

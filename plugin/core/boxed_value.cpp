/*
 * Wraps a number, text or pointer in an object of one shared runtime class and reads it back by
 * the variant alternative it holds, with an empty or null result for a different kind.
 */
#include "plugin/core/boxed_value.h"

#include <cstdio>

namespace qv::core {
namespace {

objc::Id make(BoxedValue::Content content) {
  return std::make_shared<BoxedValue>(BoxedValue::boxClass(), std::move(content));
}

}  // namespace

objc::Class* BoxedValue::boxClass() {
  // The static is initialised once, even with several threads. A class already registered under
  // the name is reused, so it is not defined twice.
  static objc::Class* const cls = [] {
    if (objc::Class* existing = objc::getClass("MRPBoxedValue")) return existing;
    return objc::defineClass({.name = "MRPBoxedValue"});
  }();
  return cls;
}

objc::Id BoxedValue::number(Number value) {
  return make(value);
}

objc::Id BoxedValue::text(std::string value) {
  return make(std::move(value));
}

objc::Id BoxedValue::pointer(void* value) {
  return make(value);
}

std::string BoxedValue::textValue() const {
  const auto* text = std::get_if<std::string>(&content_);
  return text != nullptr ? *text : std::string();
}

void* BoxedValue::pointerValue() const {
  const auto* pointer = std::get_if<void*>(&content_);
  return pointer != nullptr ? *pointer : nullptr;
}

// Text comes back unchanged and a pointer in the platform's "%p" form.
std::string BoxedValue::description() const {
  if (const auto* text = std::get_if<std::string>(&content_)) return *text;
  if (const auto* pointer = std::get_if<void*>(&content_)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", *pointer);
    return buffer;
  }
  return std::visit(
      [](auto value) {
        // Both character types print as numbers, so 'A' gives "65" and not a letter. Floating
        // values get six decimals: 1.5 gives "1.500000".
        if constexpr (std::is_same_v<decltype(value), bool>) {
          return std::string(value ? "1" : "0");
        } else if constexpr (std::is_same_v<decltype(value), char> ||
                             std::is_same_v<decltype(value), unsigned char>) {
          return std::to_string(static_cast<int>(value));
        } else {
          return std::to_string(value);
        }
      },
      std::get<Number>(content_));
}

}  // namespace qv::core

#pragma once

// The objects that synthesized property setters attach for scalar, text and pointer values: a
// number (read back in any numeric type, converting as a cast would), a UTF-8 text, or a pointer
// kept unchanged. Instances belong to the runtime class "MRPBoxedValue".

#include <string>
#include <variant>

#include "platform/objc/runtime.h"

namespace qv::core {

class BoxedValue final : public objc::Object {
 public:
  using Number = std::variant<bool, char, unsigned char, short, unsigned short, int, unsigned int,
                              long, unsigned long, long long, unsigned long long, float, double>;
  using Content = std::variant<Number, std::string, void*>;

  BoxedValue(objc::Class* cls, Content content) : Object(cls), content_(std::move(content)) {}

  static objc::Id number(Number value);
  static objc::Id text(std::string value);
  static objc::Id pointer(void* value);
  // The runtime class of every boxed value, the plug-in's number class.
  static objc::Class* boxClass();

  const Content& content() const noexcept { return content_; }

  // The number converted to T; zero for text and pointers.
  template <class T>
  T numberAs() const {
    const auto* number = std::get_if<Number>(&content_);
    if (number == nullptr) return T{};
    return std::visit([](auto value) { return static_cast<T>(value); }, *number);
  }
  // The text; empty for numbers and pointers.
  std::string textValue() const;
  // The pointer; null for numbers and text.
  void* pointerValue() const;

  std::string description() const override;

 private:
  Content content_;
};

}  // namespace qv::core

#pragma once

// A message captured for forwarding. When nothing implements a selector and the receiver's class
// implements (or inherits from a class other than the root) `forwardInvocation:`, the send becomes
// an Invocation handed to that method; whatever result it sets is returned to the sender when its
// type matches what the sender asked for.

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/objc/object.h"
#include "platform/objc/selector.h"
#include "platform/objc/types.h"

namespace objc {

class Invocation final : public Object {
 public:
  Invocation(Class* cls, Object& target, SEL selector, const detail::Signature* signature,
             std::vector<std::any> arguments);

  // The receiver of the original send; valid while the send is being forwarded.
  Object& target() const noexcept { return target_; }
  SEL selector() const noexcept { return selector_; }
  // The signature of the send, as a type encoding.
  std::string_view typeEncoding() const noexcept { return signature_->encoding; }

  std::size_t argumentCount() const noexcept { return arguments_.size(); }
  // The argument at `index` (not counting receiver and selector), asked for by the type it travels
  // as (std::string for text, Id for objects, see types.h); nothing when the index is out of range
  // or the argument has another type.
  template <class T>
  std::optional<T> argument(std::size_t index) const {
    static_assert(std::is_same_v<T, detail::Canonical<T>>,
                  "ask for an argument by the type it travels as (see types.h)");
    if (index >= arguments_.size()) return std::nullopt;
    if (const T* value = std::any_cast<T>(&arguments_[index])) return *value;
    return std::nullopt;
  }

  // The result the original send returns; the sender gets it only when its type matches.
  template <class T>
  void setReturnValue(T&& value) {
    result_ = detail::toCanonical<T>(std::forward<T>(value));
    resultEncoding_ = detail::encodingOf<detail::Canonical<T>>();
  }

  // Takes the result for a sender that asked for canonical type C: a value-initialised C when no
  // result was set, or (with a log line) when the result set has another type.
  template <class C>
  C takeResult() {
    if constexpr (std::is_void_v<C>) {
      return;
    } else {
      if (!result_.has_value()) return C{};
      if (C* value = std::any_cast<C>(&result_)) return std::move(*value);
      refuseResult(detail::encodingOf<C>());
      return C{};
    }
  }

  // Sends the captured message to `receiver` instead, keeping its result for the original sender.
  // False, with a log line, when the receiver has no method for the selector or its method takes
  // other types than the captured send; the result is then left unset.
  bool invokeWithTarget(Object& receiver);

  std::string description() const override;

 private:
  void refuseResult(const std::string& expected) const;

  Object& target_;
  SEL selector_;
  const detail::Signature* signature_;
  std::vector<std::any> arguments_;
  std::any result_;
  std::string resultEncoding_;
};

}  // namespace objc

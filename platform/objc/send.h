#pragma once

// Sending messages.
//
//   objc::send<R>(receiver, selector, args...)
//   objc::send<R(P...)>(receiver, selector, args...)
//
// The receiver is an Id or std::shared_ptr<T>, an Object* or Class* (or pointer to any derived
// type), or an Object&; nil (a null pointer or empty Id) answers every send with a
// value-initialised result. The selector is a SEL or a name (a name is interned at every call; keep
// a SEL in code that sends often).
//
// The send's signature is made from R and the argument types as written, after the rules of
// types.h: string literals and any other text are std::string ("*"), objects are Id ("@"), and
// integers keep their exact type, so 1 is an int ("i"). When the method takes another type, say
// so with the second form: `send<void(long)>(obj, "setCount:", 1)` converts each argument to the
// listed parameter type (implicitly, as a function call would) first.
//
// A send whose signature differs from the implementation's is refused: one log line names the
// method and both signatures, and the result is value-initialised. So is a send of a selector that
// nothing implements and nobody forwards. R may be any canonical type or std::shared_ptr<T> (a
// checked cast that gives nil for an object of another type); text results are std::string.
//
//   objc::sendSuper<R>(receiver, from, selector, args...)
//
// is the same send with the look-up starting at class `from` (an implementation reaching the code
// it overrides passes its own class's superclass).

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/objc/class.h"
#include "platform/objc/imp.h"
#include "platform/objc/invocation.h"
#include "platform/objc/object.h"
#include "platform/objc/selector.h"
#include "platform/objc/types.h"

namespace objc {

// A selector given by value or by name.
class Selector {
 public:
  Selector(SEL selector) noexcept : sel_(selector) {}  // NOLINT(google-explicit-constructor)
  Selector(const char* name) : sel_(sel(name ? name : "")) {}  // NOLINT
  Selector(std::string_view name) : sel_(sel(name)) {}         // NOLINT
  Selector(const std::string& name) : sel_(sel(name)) {}       // NOLINT
  SEL get() const noexcept { return sel_; }

 private:
  SEL sel_;
};

namespace detail {

inline Object* receiverOf(Object* object) noexcept {
  return object;
}
inline Object* receiverOf(Object& object) noexcept {
  return &object;
}
inline Object* receiverOf(std::nullptr_t) noexcept {
  return nullptr;
}
template <class T>
Object* receiverOf(const std::shared_ptr<T>& object) noexcept {
  return object.get();
}

// The out-of-line parts of a send; none of them throws.
void refuseSignature(const Object& receiver, SEL selector, const Signature* stored,
                     const Signature* requested);
void refuseClassless(SEL selector);
// The forwarder of the receiver's class, or null when only the root's would run (in which case the
// unrecognised selector has been logged).
Method* forwarderFor(Object& receiver, SEL selector);
SEL forwardInvocationSelector() noexcept;
std::shared_ptr<Invocation> makeInvocation(Object& receiver, SEL selector,
                                           const Signature* signature,
                                           std::vector<std::any> arguments);

template <class R>
constexpr void checkResultType() {
  using D = std::remove_cvref_t<R>;
  static_assert(std::is_same_v<R, D>, "ask for a result by value");
  static_assert(!std::is_same_v<D, const char*> && !std::is_same_v<D, std::string_view> &&
                    !std::is_same_v<D, char*>,
                "text results are std::string");
  static_assert(!isObjectPointer<D>(), "object results are Id or std::shared_ptr<T>");
}

template <class R, class CR>
R resultFrom(CR&& value) {
  if constexpr (isObjectSharedPtr<R>()) {
    return std::dynamic_pointer_cast<typename IsSharedPtr<R>::Element>(std::move(value));
  } else {
    return static_cast<R>(std::move(value));
  }
}

template <class CR, class... CA>
CR forwardSend(Object& receiver, SEL selector, CA&... args);

// The send itself, with the arguments already in their travelling types. The method is looked up
// from `from`, or from the receiver's class when that is null.
template <class R, class... CA>
R sendCanonical(Object* receiver, const Class* from, SEL selector, CA... args) {
  checkResultType<R>();
  using CR = Canonical<R>;
  if (receiver == nullptr) return R();
  const Class* cls = from != nullptr ? from : receiver->cls();
  if (cls == nullptr) [[unlikely]] {
    refuseClassless(selector);
    return R();
  }
  if (Method* method = cls->lookup(selector)) [[likely]] {
    const Imp* imp = method->implementation();
    const Signature* wanted = signatureOf<CR, CA...>();
    if (imp->signature() == wanted) [[likely]] {
      if constexpr (std::is_void_v<R>) {
        return ImpAccess::call<CR, CA...>(*imp, *receiver, selector, args...);
      } else {
        return resultFrom<R>(ImpAccess::call<CR, CA...>(*imp, *receiver, selector, args...));
      }
    }
    refuseSignature(*receiver, selector, imp->signature(), wanted);
    return R();
  }
  if constexpr (std::is_void_v<R>) {
    forwardSend<CR, CA...>(*receiver, selector, args...);
  } else {
    return resultFrom<R>(forwardSend<CR, CA...>(*receiver, selector, args...));
  }
}

template <class CR, class... CA>
CR forwardSend(Object& receiver, SEL selector, CA&... args) {
  if (forwarderFor(receiver, selector) == nullptr) {
    if constexpr (std::is_void_v<CR>) {
      return;
    } else {
      return CR{};
    }
  }
  std::vector<std::any> arguments;
  arguments.reserve(sizeof...(CA));
  (arguments.emplace_back(std::move(args)), ...);
  std::shared_ptr<Invocation> invocation =
      makeInvocation(receiver, selector, signatureOf<CR, CA...>(), std::move(arguments));
  sendCanonical<void, Id>(&receiver, nullptr, forwardInvocationSelector(), Id(invocation));
  return invocation->takeResult<CR>();
}

template <class T>
T implicitly(T value) {
  return value;
}

template <class Spec>
struct ExplicitSend;
template <class R, class... P>
struct ExplicitSend<R(P...)> {
  using Result = R;
  template <class... A>
  static R send(Object* receiver, const Class* from, SEL selector, A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "pass one argument per listed parameter type");
    return sendCanonical<R, Canonical<P>...>(
        receiver, from, selector, toCanonical<P>(implicitly<P>(std::forward<A>(args)))...);
  }
};

template <class Spec>
struct SendResult {
  using Type = Spec;
};
template <class R, class... P>
struct SendResult<R(P...)> {
  using Type = R;
};

template <class Spec, class... A>
typename SendResult<Spec>::Type sendFrom(Object* target, const Class* from, SEL selector,
                                         A&&... args) {
  if constexpr (std::is_function_v<Spec>) {
    return ExplicitSend<Spec>::send(target, from, selector, std::forward<A>(args)...);
  } else {
    return sendCanonical<Spec, Canonical<A>...>(target, from, selector,
                                                toCanonical<A>(std::forward<A>(args))...);
  }
}

}  // namespace detail

template <class Spec, class Receiver, class... A>
typename detail::SendResult<Spec>::Type send(Receiver&& receiver, Selector selector, A&&... args) {
  return detail::sendFrom<Spec>(detail::receiverOf(receiver), nullptr, selector.get(),
                                std::forward<A>(args)...);
}

// A send that looks the method up from `from` (normally a superclass of the receiver's class)
// instead of from the receiver's class: how an implementation reaches the code it overrides.
// For a class method, `from` is a metaclass.
template <class Spec, class Receiver, class... A>
typename detail::SendResult<Spec>::Type sendSuper(Receiver&& receiver, const Class* from,
                                                  Selector selector, A&&... args) {
  Object* target = detail::receiverOf(receiver);
  if (from == nullptr) target = nullptr;  // above the root: nothing to run
  return detail::sendFrom<Spec>(target, from, selector.get(), std::forward<A>(args)...);
}

}  // namespace objc

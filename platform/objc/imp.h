#pragma once

// Method implementations: typed C++ callables of the form
//
//   R (Self& self, SEL cmd, Args... args)
//
// where Self is Object or any class derived from it (Class for class methods). A Self other than
// Object is a checked cast: a receiver of another C++ type is refused with a log line and the send
// returns a value-initialised result. Argument and result types follow the rules of types.h; the
// signature made from them is checked at every send, so a send never calls an implementation with
// types it was not written for.
//
//   const Imp* count = objc::imp([](Mailbox& self, SEL) { return self.size(); });
//
// Implementations are owned by the runtime and live as long as the process, so a method's
// implementation can be swapped while other threads are running it. An implementation lets no
// exception escape: dealloc runs from the release of the last reference, where one would end the
// program.

#include <any>
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/objc/object.h"
#include "platform/objc/selector.h"
#include "platform/objc/types.h"

namespace objc {

namespace detail {
struct ImpAccess;
}

class Imp {
 public:
  Imp(const Imp&) = delete;
  Imp& operator=(const Imp&) = delete;
  virtual ~Imp() = default;

  const detail::Signature* signature() const noexcept { return signature_; }
  std::string_view typeEncoding() const noexcept { return signature_->encoding; }

 protected:
  using Erased = void (*)();
  // Calls the implementation with arguments held as their travelling types, storing a result in
  // `result`; used to invoke a forwarded message on another receiver.
  using Boxed = void (*)(const Imp&, Object&, SEL, std::vector<std::any>&, std::any& result);
  Imp(const detail::Signature* signature, Erased thunk, Boxed boxed) noexcept
      : signature_(signature), thunk_(thunk), boxed_(boxed) {}

 private:
  friend struct detail::ImpAccess;
  const detail::Signature* signature_;
  Erased thunk_;  // CR (*)(const Imp&, Object&, SEL, CA...) for the signature's canonical types
  Boxed boxed_;
};

namespace detail {

struct ImpAccess {
  // Only after checking that the implementation's signature is signatureOf<CR, CA...>().
  template <class CR, class... CA>
  static CR call(const Imp& imp, Object& self, SEL cmd, CA&... args) {
    using Thunk = CR (*)(const Imp&, Object&, SEL, CA&...);
    return reinterpret_cast<Thunk>(imp.thunk_)(imp, self, cmd, args...);
  }
  // Only with one argument of each canonical type of the implementation's signature, in order.
  static void callBoxed(const Imp& imp, Object& self, SEL cmd, std::vector<std::any>& args,
                        std::any& result) {
    imp.boxed_(imp, self, cmd, args, result);
  }
};

// Logs that `self` is not of the C++ type an implementation was written for.
void refuseReceiver(const Object& self, SEL cmd, const std::type_info& expected);

template <class T>
T* receiverAs(Object& self) noexcept {
  if constexpr (std::is_same_v<T, Object>) {
    return &self;
  } else {
    // Receivers are nearly always of exactly the type the implementation was written for; type
    // names are unique per type in a program, so equal name pointers settle that without the
    // cost of a dynamic_cast.
    if (typeid(self).name() == typeid(T).name()) return static_cast<T*>(&self);
    return dynamic_cast<T*>(&self);
  }
}

template <class F, class R, class S, class... A>
class ImpOf final : public Imp {
  static_assert(std::is_lvalue_reference_v<S> && std::is_base_of_v<Object, std::remove_cvref_t<S>>,
                "the first parameter of an implementation is the receiver, as Object& or as a "
                "reference to a class derived from Object");
  using Self = std::remove_cvref_t<S>;
  using CR = Canonical<R>;

 public:
  explicit ImpOf(F f)
      : Imp(signatureOf<CR, Canonical<A>...>(), reinterpret_cast<Erased>(&thunk), &boxed),
        f_(std::move(f)) {}

 private:
  static void boxed(const Imp& base, Object& self, SEL cmd, std::vector<std::any>& args,
                    std::any& result) {
    boxedAt(base, self, cmd, args, result, std::index_sequence_for<A...>{});
  }
  template <std::size_t... I>
  static void boxedAt(const Imp& base, Object& self, SEL cmd, std::vector<std::any>& args,
                      std::any& result, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<CR>) {
      thunk(base, self, cmd, *std::any_cast<Canonical<A>>(&args[I])...);
    } else {
      result = thunk(base, self, cmd, *std::any_cast<Canonical<A>>(&args[I])...);
    }
  }

  static CR thunk(const Imp& base, Object& self, SEL cmd, Canonical<A>&... args) {
    const auto& me = static_cast<const ImpOf&>(base);
    Self* typed = receiverAs<Self>(self);
    if (!typed) {
      refuseReceiver(self, cmd, typeid(Self));
      if constexpr (std::is_void_v<CR>) {
        return;
      } else {
        return CR{};
      }
    }
    if constexpr (std::is_void_v<R>) {
      me.f_(*typed, cmd, fromCanonical<A>(args)...);
    } else {
      return toCanonical<R>(me.f_(*typed, cmd, fromCanonical<A>(args)...));
    }
  }

  F f_;
};

template <class F, class Member>
struct MakeImp;
template <class F, class C, class R, class S, class... A>
struct MakeImp<F, R (C::*)(S, SEL, A...) const> {
  using Type = ImpOf<F, R, S, A...>;
};
template <class F, class C, class R, class S, class... A>
struct MakeImp<F, R (C::*)(S, SEL, A...) const noexcept> {
  using Type = ImpOf<F, R, S, A...>;
};

template <class F>
struct ImpFor {
  using Type = typename MakeImp<F, decltype(&F::operator())>::Type;
};
template <class R, class S, class... A>
struct ImpFor<R (*)(S, SEL, A...)> {
  using Type = ImpOf<R (*)(S, SEL, A...), R, S, A...>;
};

// Hands an implementation to the runtime, which keeps it for the rest of the process.
const Imp* adoptImp(std::unique_ptr<Imp> imp);

}  // namespace detail

// An implementation made from a lambda (not generic, not mutable) or a function pointer.
template <class F>
const Imp* imp(F f) {
  using Adapter = typename detail::ImpFor<std::decay_t<F>>::Type;
  return detail::adoptImp(std::make_unique<Adapter>(std::move(f)));
}

}  // namespace objc

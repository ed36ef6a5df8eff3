#pragma once

// How values travel in a message. Every argument and result type of a send or of a method
// implementation is brought to one canonical C++ type, and the list of canonical types is the
// method's signature. The signature is shown as a type encoding: result, "@:" for the receiver and
// the selector, then the arguments ("v@:" takes nothing and returns nothing, "c@:@" takes an object
// and returns a char).
//
//   C++ type                                       canonical          code
//   void                                           void               v
//   bool                                           bool               B
//   char, signed char / unsigned char              char / unsigned    c / C
//   short / unsigned short                         same               s / S
//   int / unsigned int                             same               i / I
//   long / unsigned long                           same               l / L
//   long long / unsigned long long                 same               q / Q
//   float / double                                 same               f / d
//   const char*, char*, std::string, string_view   std::string        *
//   Id, std::shared_ptr<T>, T*, T& (T an Object),  Id                 @
//     std::nullptr_t
//   Class*                                         Class*             #
//   SEL                                            SEL                :
//   any other pointer P*                           P* (exact type)    ^ and the code of P, or ^?
//
// Integer types are never widened or narrowed on the way: a method taking a long refuses a send
// that passes an int. Text always travels as an owned std::string, so a C string never dangles.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "platform/objc/class.h"
#include "platform/objc/object.h"
#include "platform/objc/selector.h"

namespace objc::detail {

template <class>
inline constexpr bool kAlwaysFalse = false;

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
  using Element = T;
};

template <class D>
constexpr bool isScalar() {
  return std::is_same_v<D, bool> || std::is_same_v<D, char> || std::is_same_v<D, unsigned char> ||
         std::is_same_v<D, short> || std::is_same_v<D, unsigned short> || std::is_same_v<D, int> ||
         std::is_same_v<D, unsigned int> || std::is_same_v<D, long> ||
         std::is_same_v<D, unsigned long> || std::is_same_v<D, long long> ||
         std::is_same_v<D, unsigned long long> || std::is_same_v<D, float> ||
         std::is_same_v<D, double>;
}

template <class D>
constexpr bool isText() {
  return std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
         std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>;
}

template <class D>
constexpr bool isClassPointer() {
  if constexpr (std::is_pointer_v<D>) {
    return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<D>>, Class>;
  } else {
    return false;
  }
}

template <class D>
constexpr bool isObjectPointer() {
  if constexpr (std::is_pointer_v<D>) {
    return std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<D>>> &&
           !isClassPointer<D>();
  } else {
    return false;
  }
}

template <class D>
constexpr bool isObjectSharedPtr() {
  if constexpr (IsSharedPtr<D>::value) {
    return std::is_base_of_v<Object, std::remove_cv_t<typename IsSharedPtr<D>::Element>>;
  } else {
    return false;
  }
}

template <class T>
constexpr auto canonicalOf() {
  using D = std::decay_t<T>;
  if constexpr (std::is_void_v<D>) {
    return std::type_identity<void>{};
  } else if constexpr (std::is_same_v<D, signed char>) {
    return std::type_identity<char>{};
  } else if constexpr (isScalar<D>() || std::is_same_v<D, SEL>) {
    return std::type_identity<D>{};
  } else if constexpr (isText<D>()) {
    return std::type_identity<std::string>{};
  } else if constexpr (isClassPointer<D>()) {
    return std::type_identity<Class*>{};
  } else if constexpr (isObjectPointer<D>() || isObjectSharedPtr<D>() ||
                       std::is_same_v<D, std::nullptr_t> || std::is_base_of_v<Object, D>) {
    return std::type_identity<Id>{};
  } else if constexpr (std::is_pointer_v<D>) {
    return std::type_identity<D>{};
  } else {
    static_assert(kAlwaysFalse<T>,
                  "this type cannot travel in a message: use a scalar, text, an object (Id), "
                  "Class*, SEL or a pointer");
    return std::type_identity<void>{};
  }
}

template <class T>
using Canonical = typename decltype(canonicalOf<T>())::type;

template <class C>
std::string encodingOf() {
  if constexpr (std::is_void_v<C>)
    return "v";
  else if constexpr (std::is_same_v<C, bool>)
    return "B";
  else if constexpr (std::is_same_v<C, char>)
    return "c";
  else if constexpr (std::is_same_v<C, unsigned char>)
    return "C";
  else if constexpr (std::is_same_v<C, short>)
    return "s";
  else if constexpr (std::is_same_v<C, unsigned short>)
    return "S";
  else if constexpr (std::is_same_v<C, int>)
    return "i";
  else if constexpr (std::is_same_v<C, unsigned int>)
    return "I";
  else if constexpr (std::is_same_v<C, long>)
    return "l";
  else if constexpr (std::is_same_v<C, unsigned long>)
    return "L";
  else if constexpr (std::is_same_v<C, long long>)
    return "q";
  else if constexpr (std::is_same_v<C, unsigned long long>)
    return "Q";
  else if constexpr (std::is_same_v<C, float>)
    return "f";
  else if constexpr (std::is_same_v<C, double>)
    return "d";
  else if constexpr (std::is_same_v<C, std::string>)
    return "*";
  else if constexpr (std::is_same_v<C, Id>)
    return "@";
  else if constexpr (std::is_same_v<C, Class*>)
    return "#";
  else if constexpr (std::is_same_v<C, SEL>)
    return ":";
  else if constexpr (std::is_pointer_v<C>) {
    using P = std::remove_cv_t<std::remove_pointer_t<C>>;
    if constexpr (std::is_void_v<P>)
      return "^v";
    else if constexpr (isScalar<P>() || std::is_pointer_v<P>)
      return "^" + encodingOf<P>();
    else
      return "^?";
  } else {
    static_assert(kAlwaysFalse<C>, "not a canonical type");
    return "";
  }
}

// A signature: the canonical result and argument types of a method. There is one per distinct
// list of types in the process, so two signatures match exactly when their addresses are equal.
struct Signature {
  std::string encoding;
};

// Finds or makes the signature for a canonical function type. Thread-safe.
const Signature* internSignature(const std::type_info& canonicalType, std::string encoding);

template <class CR, class... CA>
const Signature* signatureOf() {
  static const Signature* const signature = internSignature(
      typeid(CR(*)(CA...)), encodingOf<CR>() + "@:" + (std::string() + ... + encodingOf<CA>()));
  return signature;
}

// A strong reference to `object`, or nil when no Id owns it.
template <class T>
Id strongRef(T* object) {
  if (!object) return nullptr;
  return std::const_pointer_cast<Object>(
      std::static_pointer_cast<const Object>(object->weak_from_this().lock()));
}

// A value of type T as it travels.
template <class T, class V>
Canonical<T> toCanonical(V&& value) {
  using D = std::decay_t<T>;
  using C = Canonical<T>;
  if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    const char* text = value;
    return text ? std::string(text) : std::string();
  } else if constexpr (isText<D>()) {
    return std::string(std::forward<V>(value));
  } else if constexpr (isObjectPointer<D>()) {
    return strongRef(static_cast<D>(value));
  } else if constexpr (isObjectSharedPtr<D>()) {
    return std::const_pointer_cast<Object>(std::shared_ptr<const Object>(std::forward<V>(value)));
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    return nullptr;
  } else if constexpr (std::is_base_of_v<Object, D>) {
    return strongRef(&value);
  } else {
    return static_cast<C>(std::forward<V>(value));
  }
}

// The value a parameter or result of type T receives from a travelling value. Object types other
// than Id and Object* are checked casts and give nil for an object of another type. Text given as
// const char* or string_view points into `value`, so it is valid while `value` lives.
template <class T>
auto fromCanonical(Canonical<T>& value) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, const char*>) {
    return value.c_str();
  } else if constexpr (std::is_same_v<D, std::string_view>) {
    return std::string_view(value);
  } else if constexpr (isObjectPointer<D>()) {
    using P = std::remove_pointer_t<D>;
    if constexpr (std::is_same_v<std::remove_cv_t<P>, Object>) {
      return static_cast<D>(value.get());
    } else {
      return static_cast<D>(dynamic_cast<P*>(value.get()));
    }
  } else if constexpr (isObjectSharedPtr<D>()) {
    return std::dynamic_pointer_cast<typename IsSharedPtr<D>::Element>(std::move(value));
  } else if constexpr (std::is_same_v<D, std::nullptr_t> ||
                       (std::is_base_of_v<Object, D> && !std::is_same_v<D, Id>)) {
    static_assert(kAlwaysFalse<T>, "take an object as Id, std::shared_ptr<T> or T*");
  } else {
    return static_cast<D>(std::move(value));
  }
}

}  // namespace objc::detail

#pragma once

// The dynamic object runtime: classes found by name, classes made at run time, method lists that
// can be added to and whose implementations can be swapped, class-load steps, properties, and
// (through the headers included here) message sending, attached objects and change notices.
//
// The root class "NSObject" answers:
//   +alloc                 a new instance (see setInstanceFactory), owned by the returned Id
//   +class, -class         the class
//   -init                  the receiver
//   -dealloc               sent once when the last Id of an object made by alloc goes away; the
//                          root's releases attached objects and observers. A dealloc that does not
//                          reach the root's is logged; the object is freed either way.
//   -respondsToSelector:   whether a send of the selector runs a method (forwarding not counted)
//   -isKindOfClass:        whether the receiver's class is the class or one of its subclasses
//   -description           the object's description() (text)
//   -forwardInvocation:    logs the unrecognised selector
//
// Everything here is safe to call from any thread. Nothing throws.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/objc/associations.h"
#include "platform/objc/class.h"
#include "platform/objc/imp.h"
#include "platform/objc/invocation.h"
#include "platform/objc/log.h"
#include "platform/objc/object.h"
#include "platform/objc/observing.h"
#include "platform/objc/selector.h"
#include "platform/objc/send.h"

namespace objc {

// --- Classes ---------------------------------------------------------------------------------

// The registered class of that name, or null.
Class* getClass(std::string_view name);

// The root class, "NSObject".
Class* rootClass();

// Makes a class and its metaclass as subclasses of `superclass` (a class, not a metaclass). The new
// class makes instances the way its nearest superclass with an instance factory does. Null when a
// class of that name was already made (registered or not), when the name is empty, or when the
// superclass is missing.
Class* allocateClassPair(Class* superclass, std::string_view name);

// Makes the class findable by name and queues its load step. False when it was already registered
// or is a metaclass.
bool registerClassPair(Class* cls);

// Instances of `cls`, and of its subclasses that have no factory of their own, are made by
// `factory`. Refused (false) once the class is registered.
bool setInstanceFactory(Class* cls, InstanceFactory factory);

// A factory making a T, which must derive from Object (or from the C++ type of the superclass) and
// be constructible from the Class* it is an instance of.
template <class T>
InstanceFactory instanceFactory() {
  static_assert(std::is_base_of_v<Object, T> && std::is_constructible_v<T, Class*>,
                "an instance type derives from Object and is constructible from Class*");
  return [](Class& cls) -> std::unique_ptr<Object> { return std::make_unique<T>(&cls); };
}

// A class made from C++: name, superclass name, the C++ type of its instances (null: the
// superclass's), and a setup step that adds methods and properties before the class is registered.
struct ClassDefinition {
  std::string name;
  std::string superclass = "NSObject";
  InstanceFactory factory = nullptr;
  std::function<void(Class&)> setup = {};
};

// Makes and registers the class now. Null, with a log line, when the superclass is not registered
// or the name is taken.
Class* defineClass(ClassDefinition definition);

// Defines a class from a static initialiser: the definition runs as soon as its superclass is
// registered, which may be at once or when another translation unit (or bundle) registers it, so
// the order of static initialisers does not matter.
//
//   static const objc::ClassRegistrar registrar{{.name = "Mailbox", .setup = &addMailboxMethods}};
class ClassRegistrar {
 public:
  explicit ClassRegistrar(ClassDefinition definition);
};

// Sends `load` to every class registered since the last call that itself defines a class method
// `load` (an inherited one does not count), once per class, in registration order. Classes that
// load steps register run in the same call. Definitions still waiting for their superclass are
// logged. The host calls this at start and after it loads a bundle.
void runPendingLoadSteps();

// --- Methods ---------------------------------------------------------------------------------
// Pass a class for its instance methods, its metaclass (cls->metaclass()) for its class methods.

// The methods the class itself defines, in the order they were added.
std::vector<Method*> methodList(const Class* cls);

// The class's own method for `selector`, or null.
Method* ownMethod(const Class* cls, SEL selector);

// The method a send of `selector` runs (inherited methods count), or null.
Method* lookupMethod(const Class* cls, SEL selector);

// Adds a method to the class. False, and nothing changes, when the class itself already defines
// the selector (an inherited method is overridden for the class and its subclasses only) or when
// the arguments are null. The method's type encoding is its implementation's.
bool addMethod(Class* cls, SEL selector, const Imp* imp);

// Sets a method's implementation and returns the one it had (null, and no change, for null
// arguments).
const Imp* setImplementation(Method* method, const Imp* imp);

// Swaps two methods' implementations.
void exchangeImplementations(Method* first, Method* second);

// --- Properties ------------------------------------------------------------------------------

// Declares a property on the class. False, and no change, when the class already declares one of
// that name.
bool addProperty(Class* cls, std::string_view name, std::string_view attributes);

// The properties the class itself declares, in declaration order.
std::vector<Property> propertyList(const Class* cls);

// The class's own property of that name.
std::optional<Property> findProperty(const Class* cls, std::string_view name);

// --- Objects ---------------------------------------------------------------------------------

// What +alloc does: a new instance of `cls` from its factory, owned by the returned Id, whose
// last release sends dealloc. Nil for a null class or a metaclass.
Id createInstance(Class* cls);

// Sends alloc, then init, to the class.
Id make(Class* cls);

bool isKindOfClass(const Object* object, const Class* cls);
bool respondsToSelector(const Object* object, SEL selector);
// The name of the object's class ("nil" for none).
std::string className(const Object* object);

}  // namespace objc

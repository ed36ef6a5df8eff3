/*
 * Grafts the methods and properties of provider classes onto the mail client's classes at run
 * time. A provider's name gives the target and the prefix; processMethods then adds each method
 * the target lacks and exchanges each one it already answers, keeping the former implementation
 * under the prefixed name. makeSubclassOf instead builds a new class and only adds to it. The same
 * operations are registered as class methods of the engine class, so providers inherit them. Base
 * calls from grafted teardowns need the separate path in teardownAboveGraft, which keeps its
 * progress per thread.
 */
#include "plugin/core/swizzle.h"

#include <string>
#include <vector>

#include "plugin/core/class_resolution.h"
#include "plugin/core/load_order.h"
#include "plugin/core/provider_name.h"
#include "plugin/core/swizzle_properties.h"
#include "plugin/core/system_log.h"

namespace qv::core {
namespace {

// Must match the prefix that a provider's suffix yields. The teardown looks for the client's
// dealloc under this prefix alone, so a provider that exchanges dealloc needs the suffix "MRP".
constexpr std::string_view kHookPrefix = "MRP_";
constexpr std::string_view kSubclassGuardName = "MRP_ODRSwizzle_callRuntimeSuperWithInvocation:";

objc::SEL deallocSelector() {
  static const objc::SEL selector = objc::sel("dealloc");
  return selector;
}

objc::SEL forwardInvocationSelector() {
  static const objc::SEL selector = objc::sel("forwardInvocation:");
  return selector;
}

objc::SEL subclassGuardSelector() {
  static const objc::SEL selector = objc::sel(kSubclassGuardName);
  return selector;
}

// The implementation every runtime subclass answers forwardInvocation: with.
const objc::Imp* subclassGuard() {
  objc::Method* method =
      objc::lookupMethod(objc::getClass(kSwizzleClassName), subclassGuardSelector());
  return method != nullptr ? method->implementation() : nullptr;
}

// The teardown a provider's base call reaches. Without care it would send dealloc to the
// superclass of the receiver's actual class, which re-enters the grafted teardown itself whenever
// the receiver is an instance of a subclass of the class it was grafted onto. Instead the
// teardown goes on one level above where it was grafted:
//   - below a runtime subclass, with the teardown of that subclass's superclass;
//   - below a class whose dealloc was exchanged, with the mail client's own teardown kept under
//     the prefixed selector;
//   - otherwise with the root's, so that the object's attachments are released.
// Each object being torn down on this thread remembers the level it has reached, so nested base
// calls (a grafted teardown above another) keep moving up and never run one level twice.
struct TeardownLevel {
  const objc::Object* object;
  // The class whose graft has been left behind; the next base call for the same object starts at
  // its superclass.
  const objc::Class* reached;
};
// Works as a stack: an entry lives only while the teardown it started is running. Tearing down one
// object can release others, so entries of several objects may be interleaved.
thread_local std::vector<TeardownLevel> teardownLevels;

void teardownAboveGraft(objc::Object& self) {
  static const objc::SEL prefixedDealloc = objc::sel(std::string(kHookPrefix) + "dealloc");
  const objc::Class* start = self.cls();
  // The search runs from the newest entry back, because the newest one for this object marks the
  // highest level reached. Starting from the object's class each time would find the same graft
  // again and recurse without end.
  for (auto it = teardownLevels.rbegin(); it != teardownLevels.rend(); ++it) {
    if (it->object == &self) {
      start = it->reached->superclass();
      break;
    }
  }
  // Suppose S is a runtime subclass of M, and M's dealloc was exchanged. The first base call stops
  // at S and sends dealloc from M, which runs M's graft. Its base call finds S recorded, starts at
  // M and sends the prefixed dealloc there, which is the client's own.
  for (const objc::Class* level = start; level != nullptr; level = level->superclass()) {
    const objc::Class* from = nullptr;
    objc::SEL selector;
    if (isRuntimeSubclass(*level)) {
      from = level->superclass();
      selector = deallocSelector();
    } else if (objc::ownMethod(level, prefixedDealloc) != nullptr) {
      from = level;
      selector = prefixedDealloc;
    } else {
      continue;
    }
    // The record must be in place before the send, since the teardown called there may make the
    // next base call.
    teardownLevels.push_back({&self, level});
    objc::sendSuper<void>(self, from, selector);
    teardownLevels.pop_back();
    return;
  }
  // No graft is left above this point, so the teardown finishes at the root class.
  objc::sendSuper<void>(self, objc::rootClass(), deallocSelector());
}

void reportBaseCallFromSubclass(objc::Object& self) {
  reportInconsistency(
      "You called super on a method for a swizzled SUBCLASS (%@), which will most likely not do "
      "what you expect!!!",
      objc::className(&self));
}

void addSwizzleMethods(objc::Class& cls) {
  using objc::Class;
  using objc::SEL;
  // Methods added to the metaclass are class methods, and subclasses of the engine class answer
  // them too, with the provider itself as self.
  Class* meta = cls.metaclass();
  // Loading the engine runs the hooks' load steps in their fixed order; sent to a provider, `load`
  // runs that provider's step again.
  objc::addMethod(meta, objc::sel("load"), objc::imp([](Class& self, SEL) {
                    if (&self == swizzleClass()) {
                      runLoadStepsInOrder();
                    } else {
                      runLoadStep(self);
                    }
                  }));
  objc::addMethod(meta, objc::sel("swizzle"), objc::imp([](Class& self, SEL) { swizzle(self); }));
  objc::addMethod(meta, objc::sel("swizzleWithMethodsPassingTest:"),
                  objc::imp([](Class& self, SEL, const MethodTest* test) {
                    swizzleWithMethodsPassingTest(self, test);
                  }));
  objc::addMethod(meta, objc::sel("addAllMethodsToClass:usingPrefix:"),
                  objc::imp([](Class& self, SEL, Class* target, std::string prefix) {
                    addAllMethodsToClass(self, target, prefix);
                  }));
  objc::addMethod(meta, objc::sel("addMethodsPassingTest:toClass:usingPrefix:withDebugging:"),
                  objc::imp([](Class& self, SEL, const MethodTest* test, Class* target,
                               std::string prefix, bool debugging) {
                    addMethodsPassingTest(self, test, target, prefix, debugging);
                  }));
  objc::addMethod(meta, objc::sel("makeSubclassOf:"),
                  objc::imp([](Class& self, SEL, Class* superclass) {
                    return makeSubclassOf(self, superclass);
                  }));
  objc::addMethod(meta,
                  objc::sel("addMethodName:toClass:fromProviderClass:methodName:isClassMethod:"),
                  objc::imp([](Class&, SEL, std::string newName, Class* target, Class* provider,
                               std::string methodName, bool isClassMethod) {
                    // The C++ function takes the provider by reference, so a null one is answered
                    // with false before it is dereferenced.
                    return provider != nullptr &&
                           addMethodName(newName, target, *provider, methodName, isClassMethod);
                  }));
  objc::addMethod(meta,
                  objc::sel("processMethods:count:passingTest:toClass:usingPrefix:withDebugging:"
                            "isClassMethod:"),
                  objc::imp([](Class& self, SEL, objc::Method* const* methods, unsigned count,
                               const MethodTest* test, Class* target, std::string prefix,
                               bool debugging, bool isClassMethod) {
                    if (methods == nullptr) return;
                    processMethods(self, std::span(methods, count), test, target, prefix, debugging,
                                   isClassMethod);
                  }));
  objc::addMethod(
      meta, objc::sel("swizzlePropertiesToClass:"),
      objc::imp([](Class& self, SEL, Class* target) { swizzlePropertiesToClass(self, target); }));

  // A provider's grafted dealloc that calls its base ends up here, because the engine class is the
  // providers' superclass.
  objc::addMethod(&cls, deallocSelector(),
                  objc::imp([](objc::Object& self, SEL) { teardownAboveGraft(self); }));
  objc::addMethod(&cls, subclassGuardSelector(), objc::imp([](objc::Object& self, SEL, objc::Id) {
    reportBaseCallFromSubclass(self);
  }));
}

const objc::ClassRegistrar registrar{
    {.name = std::string(kSwizzleClassName), .setup = &addSwizzleMethods}};

}  // namespace

objc::Class* swizzleClass() {
  return objc::getClass(kSwizzleClassName);
}

void swizzle(objc::Class& provider) {
  swizzleWithMethodsPassingTest(provider, nullptr);
}

// Both the suffix and the target class must be found before anything is changed; otherwise one log
// line is written and the target stays as it was. For "MessageViewer_MRP" the target is
// "MessageViewer" and the prefix "MRP_".
void swizzleWithMethodsPassingTest(objc::Class& provider, const MethodTest* test) {
  const auto name = splitProviderName(provider.name());
  if (!name) {
    ns::log("Could not swizzle class %@ - it has no suffix", provider.name());
    return;
  }
  objc::Class* target = MRPClassFromString(name->target);
  if (target == nullptr) {
    ns::log("Class %@ was not found to swizzle", name->target);
    return;
  }
  addMethodsPassingTest(provider, test, target, name->prefix, false);
  swizzlePropertiesToClass(provider, target);
}

void addAllMethodsToClass(objc::Class& provider, objc::Class* target, std::string_view prefix) {
  addMethodsPassingTest(provider, nullptr, target, prefix, false);
}

// A null test accepts each method. Instance methods go to the target itself and class methods,
// which are listed on the provider's metaclass, to the target's metaclass.
void addMethodsPassingTest(objc::Class& provider, const MethodTest* test, objc::Class* target,
                           std::string_view prefix, bool debugging) {
  if (target == nullptr) return;
  const auto instanceMethods = objc::methodList(&provider);
  processMethods(provider, instanceMethods, test, target, prefix, debugging, false);
  const auto classMethods = objc::methodList(provider.metaclass());
  processMethods(provider, classMethods, test, target, prefix, debugging, true);
}

// The new class takes the part of the provider's name before the underscore. Null is returned when
// the name has no suffix or the class pair cannot be allocated.
objc::Class* makeSubclassOf(objc::Class& provider, objc::Class* superclass) {
  const auto name = splitProviderName(provider.name());
  if (!name) {
    ns::log("Could not create subclass for %@ - it has no suffix", provider.name());
    return nullptr;
  }
  objc::Class* cls = objc::allocateClassPair(superclass, name->target);
  if (cls == nullptr) return nullptr;
  objc::registerClassPair(cls);
  // Add-only makes the provider's methods plain overrides, even where the superclass already
  // answers them. It also goes with the empty prefix: an exchange would find the prefixed name
  // equal to the plain one and swap a method with itself.
  const MethodTest addOnly = [](std::string_view) { return kMethodTestAddOnly; };
  addMethodsPassingTest(provider, &addOnly, cls, "", false);
  swizzlePropertiesToClass(provider, cls);
  // This implementation also serves as the mark by which isRuntimeSubclass recognizes the class,
  // and so decides the path teardownAboveGraft takes.
  objc::addMethod(cls, forwardInvocationSelector(), subclassGuard());
  return cls;
}

// Copies one implementation from the provider to the target under a name that may differ. False
// means there was no target or the provider has no such implementation; true says only that the
// method was handed to the runtime.
bool addMethodName(std::string_view newName, objc::Class* target, const objc::Class& provider,
                   std::string_view methodName, bool isClassMethod) {
  if (target == nullptr) return false;
  const objc::Class* source = isClassMethod ? provider.metaclass() : &provider;
  const objc::Method* method = objc::lookupMethod(source, objc::sel(methodName));
  if (method == nullptr || method->implementation() == nullptr) return false;
  objc::Class* side = isClassMethod ? target->metaclass() : target;
  objc::addMethod(side, objc::sel(newName), method->implementation());
  return true;
}

void processMethods(const objc::Class& provider, std::span<objc::Method* const> methods,
                    const MethodTest* test, objc::Class* target, std::string_view prefix, bool,
                    bool isClassMethod) {
  if (target == nullptr) return;
  objc::Class* side = isClassMethod ? target->metaclass() : target;
  for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
    if (*it == nullptr) continue;
    const objc::SEL selector = (*it)->name();
    const std::string& name = selector.name();
    // The load step belongs to the provider; grafting it would make the target answer load with
    // it.
    if (name == "load") continue;
    bool addOnly = false;
    if (test != nullptr && *test) {
      const long verdict = (*test)(name);
      if (verdict == kMethodTestSkip) continue;
      addOnly = verdict == kMethodTestAddOnly;
    }
    // This lookup includes superclasses, so a method the target merely inherits takes the exchange
    // path and its former behaviour stays callable.
    objc::Method* answered = objc::lookupMethod(side, selector);
    // Added this way, a method gets no prefixed twin. A provider must therefore not send the
    // prefixed name for a method the target never had.
    if (addOnly || answered == nullptr) {
      addMethodName(name, target, provider, name, isClassMethod);
      continue;
    }
    // A method the target only inherits is first given to the target itself, so the exchange
    // below changes the target (and its subclasses) and leaves its siblings alone.
    objc::Method* own = objc::ownMethod(side, selector);
    if (own == nullptr) {
      objc::addMethod(side, selector, answered->implementation());
      // Fetched again because the exchange needs the target's own entry, which did not exist until
      // the line above.
      own = objc::ownMethod(side, selector);
    }
    const std::string prefixed = std::string(prefix) + name;
    addMethodName(prefixed, target, provider, name, isClassMethod);
    objc::Method* original = objc::lookupMethod(side, objc::sel(prefixed));
    if (original == nullptr) {
      ns::log("SWIZZLE Error - Can't find target method for -[%@ %@]", target->name(), prefixed);
      continue;
    }
    // Say the target answers foo with A and the provider brings P. Up to here foo is A and MRP_foo
    // is P; afterwards foo runs P and MRP_foo runs A. A grafted body thus reaches the former
    // method by sending the prefixed name.
    objc::exchangeImplementations(own, original);
  }
}

// The guard must be the class's own method. An ordinary subclass of a runtime subclass only
// inherits it and answers false, so the teardown walks past it to the class that carries the
// graft.
bool isRuntimeSubclass(const objc::Class& cls) {
  const objc::Method* forwarder = objc::ownMethod(&cls, forwardInvocationSelector());
  if (forwarder == nullptr) return false;
  const objc::Imp* guard = subclassGuard();
  return guard != nullptr && forwarder->implementation() == guard;
}

}  // namespace qv::core

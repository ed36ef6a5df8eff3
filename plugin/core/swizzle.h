#pragma once

// The hook engine. Every change the plug-in makes to the mail client's behaviour is written as a
// provider: a runtime class derived from "MRPSwizzle" and named after the class it serves, the
// target, with "_" and a suffix ("MessageViewer_MRP" serves "MessageViewer"). A provider is never
// instantiated; its method lists and property list are grafted onto the target:
//
//   - a method the target answers is exchanged with the provider's, and the target's own
//     implementation stays callable under the suffix and "_" in front ("MRP_" + selector);
//   - a method the target lacks is added;
//   - every property becomes a pair of accessors keeping the value attached to the target's
//     object (swizzle_properties.h).
//
// The engine can also make a new class at run time as a subclass of a given class and fill it
// from a provider (makeSubclassOf).
//
// The operations below are also the class methods of the runtime class "MRPSwizzle", so a
// provider's load step can send them to itself:
//
//   +swizzle                                                        "v@:"
//   +swizzleWithMethodsPassingTest:               (const MethodTest*)
//   +addAllMethodsToClass:usingPrefix:            (Class*, text)
//   +addMethodsPassingTest:toClass:usingPrefix:withDebugging:   (const MethodTest*, Class*, text,
//                                                                bool)
//   +makeSubclassOf:                              (Class*) -> Class*
//   +addMethodName:toClass:fromProviderClass:methodName:isClassMethod:  (text, Class*, Class*,
//                                                                        text, bool) -> bool
//   +processMethods:count:passingTest:toClass:usingPrefix:withDebugging:isClassMethod:
//                                  (objc::Method* const*, unsigned, const MethodTest*, Class*,
//                                   text, bool, bool)
//   +swizzlePropertiesToClass:                    (Class*)
//
// Nothing throws and nothing stops the mail client: every failure is one line in the system log,
// and the graft goes on with the next method or stops for that provider.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/objc/runtime.h"
#include "plugin/core/load_order.h"

namespace qv::core {

// Decides per selector name: 0 skips the method, 2 adds it only (never exchanges), anything else
// grafts it normally (providers answer 1).
using MethodTest = std::function<long(std::string_view selectorName)>;

inline constexpr long kMethodTestSkip = 0;
inline constexpr long kMethodTestAddOnly = 2;

inline constexpr std::string_view kSwizzleClassName = "MRPSwizzle";

// The runtime class "MRPSwizzle", the base of every provider.
objc::Class* swizzleClass();

// Grafts the provider's methods and properties onto the class named by the text before the first
// "_" of its name, found with MRPClassFromString.
void swizzle(objc::Class& provider);
void swizzleWithMethodsPassingTest(objc::Class& provider, const MethodTest* test);

// Grafts the provider's instance and class methods (not its properties) onto `target`.
void addAllMethodsToClass(objc::Class& provider, objc::Class* target, std::string_view prefix);
// The same, each method subject to `test` (none: every method goes on normally). `debugging` has
// no effect.
void addMethodsPassingTest(objc::Class& provider, const MethodTest* test, objc::Class* target,
                           std::string_view prefix, bool debugging);

// Makes, registers and fills a subclass of `superclass` named by the text before the first "_" of
// the provider's name. Null when the name has no "_" (logged) or the runtime refuses the class
// pair, for example because the name is taken (silently).
objc::Class* makeSubclassOf(objc::Class& provider, objc::Class* superclass);

// Adds the provider's instance (or class) method `methodName` to `target` (its metaclass for class
// methods) under `newName`. Adding never replaces. False only when the class, the provider's
// method or its implementation is missing.
bool addMethodName(std::string_view newName, objc::Class* target, const objc::Class& provider,
                   std::string_view methodName, bool isClassMethod);

// Grafts one method list of the provider onto `target`, from the last entry to the first.
void processMethods(const objc::Class& provider, std::span<objc::Method* const> methods,
                    const MethodTest* test, objc::Class* target, std::string_view prefix,
                    bool debugging, bool isClassMethod);

// True when `cls` was made by makeSubclassOf.
bool isRuntimeSubclass(const objc::Class& cls);

}  // namespace qv::core

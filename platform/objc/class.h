#pragma once

// Classes, their methods and their declared properties. A class is itself an object: its class is
// its metaclass, which holds the class methods. The metaclass chain mirrors the class chain, and
// the root metaclass inherits from the root class, so class objects answer the root's instance
// methods too. Classes, metaclasses and methods live as long as the process.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/method_cache.h"
#include "platform/objc/object.h"
#include "platform/objc/selector.h"

namespace objc {

class Imp;

namespace detail {
class Runtime;
}

// One entry of a class's method list: a selector and the implementation a send of it runs.
class Method {
 public:
  Method(SEL name, const Imp* imp) noexcept : name_(name), imp_(imp) {}
  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;

  SEL name() const noexcept { return name_; }
  const Imp* implementation() const noexcept { return imp_.load(std::memory_order_acquire); }
  // The encoding of the current implementation's signature ("v@:", "c@:@", ...).
  std::string_view typeEncoding() const noexcept;

 private:
  friend class detail::Runtime;
  SEL name_;
  std::atomic<const Imp*> imp_;
};

// A declared property: its name and its attribute text ("T@,&,N,V_name").
struct Property {
  std::string name;
  std::string attributes;
  friend bool operator==(const Property&, const Property&) = default;
};

// Makes the C++ object for an instance of `cls` (see setInstanceFactory in runtime.h).
using InstanceFactory = std::unique_ptr<Object> (*)(Class& cls);

class Class final : public Object {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Made only by the runtime (allocateClassPair, defineClass).
  Class(Key, Class* metaclass, Class* superclass, std::string name, bool isMetaclass,
        InstanceFactory factory);

  const std::string& name() const noexcept { return name_; }
  // Null for the root class; the root metaclass's superclass is the root class.
  Class* superclass() const noexcept { return superclass_; }
  // The class of the class object, which holds the class methods.
  Class* metaclass() const noexcept { return cls(); }
  bool isMetaclass() const noexcept { return isMetaclass_; }
  bool isRegistered() const noexcept { return registered_.load(std::memory_order_acquire); }
  // True when `other` is this class or one of its superclasses.
  bool isSubclassOf(const Class* other) const noexcept;

  std::string description() const override { return name_; }

  // The method a send of `selector` to an instance of this class runs (inherited methods count),
  // or null. Cached; safe from any thread.
  Method* lookup(SEL selector) const noexcept {
    Method* method;
    if (cache_.load(std::memory_order_acquire)->find(selector.address(), method)) return method;
    return lookupAndCache(selector);
  }

 private:
  friend class detail::Runtime;
  Method* lookupAndCache(SEL selector) const noexcept;

  const std::string name_;
  Class* superclass_;
  const bool isMetaclass_;
  std::atomic<bool> registered_{false};
  std::atomic<InstanceFactory> factory_;
  // The rest is guarded by the runtime's lock.
  std::vector<std::unique_ptr<Method>> methods_;
  std::vector<Property> properties_;
  std::vector<Class*> subclasses_;
  mutable std::atomic<detail::MethodCache*> cache_;
};

}  // namespace objc

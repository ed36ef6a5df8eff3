/*
 * Keeps the process-wide registry of classes and carries out class creation, method look-up, load
 * steps, instance creation and forwarding. The free functions near the end mostly pass straight to
 * one Runtime object, whose mutex_ guards the registry, the method and property lists and the
 * cache tables. A class is allocated, given its factory and usually its methods, then registered,
 * which makes it findable, queues its load step and defines classes that waited for it. Look-ups
 * walk the superclasses and cache the answer, misses included. Load steps, setup functions and
 * factories run without the mutex, because they may call back into the runtime.
 */
#include "platform/objc/runtime.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "platform/objc/lifecycle.h"

namespace objc {
namespace detail {
namespace {

// Slots in a new class's cache; lookupAndCache doubles a full one, so capacities go 8, 16, 32.
constexpr std::size_t kInitialCacheCapacity = 8;

struct Selectors {
  SEL alloc = sel("alloc");
  SEL init = sel("init");
  SEL dealloc = sel("dealloc");
  SEL klass = sel("class");
  SEL load = sel("load");
  SEL respondsToSelector = sel("respondsToSelector:");
  SEL isKindOfClass = sel("isKindOfClass:");
  SEL description = sel("description");
  SEL forwardInvocation = sel("forwardInvocation:");
};

// Interned on first use rather than at namespace scope, so static initialisers in other
// translation units can already rely on them.
const Selectors& selectors() {
  static const Selectors s;
  return s;
}

// Gives the usual notation for log lines, such as "-[NSObject init]" for an instance and
// "+[NSObject alloc]" for a class. A receiver is taken for a class when its own class is a
// metaclass.
std::string methodLabel(const Object& receiver, SEL selector) {
  const Class* cls = receiver.cls();
  const bool classSide = cls != nullptr && cls->isMetaclass();
  std::string label = classSide ? "+[" : "-[";
  label += cls ? cls->name() : std::string("nil");
  label += ' ';
  label += selector.name();
  label += ']';
  return label;
}

void logUnrecognised(const Object& receiver, SEL selector) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&receiver));
  const bool classSide = receiver.cls() != nullptr && receiver.cls()->isMetaclass();
  log(methodLabel(receiver, selector) + ": unrecognised selector sent to " +
      (classSide ? "class " : "instance ") + address);
}

}  // namespace

// Signatures and implementations: kept for the process, apart from the class registry so that
// making them never needs the registry.
const Signature* internSignature(const std::type_info& canonicalType, std::string encoding) {
  struct Table {
    std::mutex mutex;
    std::unordered_map<std::type_index, std::unique_ptr<const Signature>> signatures;
  };
  // Never destroyed, so signature pointers stay valid even for sends made while statics are being
  // torn down.
  static auto* table = new Table;
  std::lock_guard lock(table->mutex);
  // One record per canonical type: a later call with the same type gets the first pointer and its
  // encoding is dropped. This is what lets sendCanonical and invokeWithTarget compare signatures
  // by pointer.
  auto& slot = table->signatures[std::type_index(canonicalType)];
  if (!slot) slot = std::make_unique<const Signature>(Signature{std::move(encoding)});
  return slot.get();
}

const Imp* adoptImp(std::unique_ptr<Imp> imp) {
  struct Store {
    std::mutex mutex;
    std::vector<std::unique_ptr<const Imp>> imps;
  };
  static auto* store = new Store;
  // Taken before the move below empties imp. The store only grows, so the pointer is good for the
  // rest of the process and callers never free it.
  const Imp* kept = imp.get();
  std::lock_guard lock(store->mutex);
  store->imps.push_back(std::move(imp));
  return kept;
}

void refuseReceiver(const Object& self, SEL cmd, const std::type_info& expected) {
  log("refused " + methodLabel(self, cmd) + ": the implementation is for receivers of C++ type " +
      expected.name() + ", not " + typeid(self).name());
}

void refuseSignature(const Object& receiver, SEL selector, const Signature* stored,
                     const Signature* requested) {
  log("refused " + methodLabel(receiver, selector) + ": the method's signature is " +
      stored->encoding + " but the send's is " + requested->encoding);
}

void refuseClassless(SEL selector) {
  log("refused " + selector.name() + ": the receiver has no class");
}

SEL forwardInvocationSelector() noexcept {
  return selectors().forwardInvocation;
}

class Runtime {
 public:
  static Runtime& get() {
    static auto* runtime = new Runtime;  // lives as long as the process: objects outlive statics
    return *runtime;
  }

  Class* root() const noexcept { return root_; }
  Class* invocationClass() const noexcept { return invocationClass_; }
  const Imp* rootForwarder() const noexcept { return rootForwarder_; }

  Class* find(std::string_view name) {
    std::shared_lock lock(mutex_);
    auto it = registered_.find(name);
    return it == registered_.end() ? nullptr : it->second;
  }

  Class* allocatePair(Class* superclass, std::string_view name) {
    std::unique_lock lock(mutex_);
    return allocateLocked(superclass, name);
  }

  // Registers under the lock, then defines the waiting classes after releasing it: defineClass
  // takes mutex_ again, and that mutex is not recursive.
  bool registerPair(Class* cls) {
    {
      std::unique_lock lock(mutex_);
      if (cls == nullptr || cls->isMetaclass_ || cls->isRegistered()) return false;
      registerLocked(cls);
    }
    defineWaiting();
    return true;
  }

  // Refused after registration, so a class that can be found by name never changes the way it
  // makes instances.
  bool setFactory(Class* cls, InstanceFactory factory) {
    std::unique_lock lock(mutex_);
    if (cls == nullptr || factory == nullptr || cls->isMetaclass_ || cls->isRegistered()) {
      return false;
    }
    cls->factory_.store(factory, std::memory_order_release);
    return true;
  }

  void enqueueDefinition(ClassDefinition definition) {
    {
      std::unique_lock lock(mutex_);
      // The check and the push happen under one lock. A superclass registered by another thread is
      // therefore either seen here, or registered after the push, in which case that thread's
      // defineWaiting finds the entry. Splitting the two could leave a definition waiting with
      // nobody left to pick it up.
      if (!registered_.contains(definition.superclass)) {
        waiting_.push_back(std::move(definition));
        return;
      }
    }
    defineClass(std::move(definition));
  }

  void runLoadSteps() {
    {
      // Only reports: the definitions stay in waiting_ and are still defined once their superclass
      // is registered.
      std::shared_lock lock(mutex_);
      for (const auto& definition : waiting_) {
        log("class " + definition.name + " is not defined yet: its superclass " +
            definition.superclass + " is not registered");
      }
    }
    // Takes one class at a time and sends load with the lock released, since a load step may add
    // methods or register classes. Classes registered that way join the end of the queue and are
    // reached by this same loop. Popping under the lock means two threads calling this never run
    // the same entry twice.
    for (;;) {
      Class* cls = nullptr;
      {
        std::unique_lock lock(mutex_);
        if (pendingLoads_.empty()) return;
        cls = pendingLoads_.front();
        pendingLoads_.pop_front();
      }
      // Looks at the metaclass's own list only. A full look-up would find a superclass's load and
      // run it again for each subclass.
      if (ownMethod(cls->metaclass(), selectors().load) != nullptr) {
        send<void>(cls, selectors().load);
      }
    }
  }

  // Returns a snapshot, so the caller can iterate without the lock while methods are added. The
  // pointers outlast it: records are held by unique_ptr and are never removed from a class.
  std::vector<Method*> methods(const Class* cls) {
    std::vector<Method*> list;
    if (cls == nullptr) return list;
    std::shared_lock lock(mutex_);
    list.reserve(cls->methods_.size());
    for (const auto& method : cls->methods_)
      list.push_back(method.get());
    return list;
  }

  Method* own(const Class* cls, SEL selector) {
    if (cls == nullptr) return nullptr;
    std::shared_lock lock(mutex_);
    return ownLocked(*cls, selector);
  }

  // Finds the method for a selector and remembers it in the cache of the class the search started
  // from, not in those of the superclasses it passed through. The exclusive lock is needed because
  // the cache is written and may be replaced.
  Method* lookupAndCache(const Class& cls, SEL selector) {
    std::unique_lock lock(mutex_);
    Method* method = nullptr;
    MethodCache* cache = cls.cache_.load(std::memory_order_relaxed);
    // Another thread may have filled the entry while this one waited for the lock. A hit can carry
    // a null method, meaning the selector is already known to be missing.
    if (cache->find(selector.address(), method)) return method;
    for (const Class* k = &cls; k != nullptr && method == nullptr; k = k->superclass_) {
      method = ownLocked(*k, selector);
    }
    // The null selector names no method and has a null address, so it is not stored as a key. A
    // null method is stored on purpose: repeated sends of an unimplemented selector then skip the
    // walk, until add invalidates the entry.
    if (selector) {
      if (!cache->hasRoomForOneMore()) {
        // Growth fills a new table and publishes it complete. The old one stays in caches_, so a
        // pointer to it loaded earlier remains usable.
        auto larger = std::make_unique<MethodCache>(cache->capacity() * 2);
        cache->copyInto(*larger);
        cache = publishCache(cls, std::move(larger));
      }
      cache->insert(selector.address(), method);
    }
    return method;
  }

  // Checks only the class's own methods, so an inherited selector can be overridden. Caches must
  // be invalidated before the lock is released, as they may hold the inherited method or a
  // remembered miss for this selector.
  bool add(Class* cls, SEL selector, const Imp* imp) {
    if (cls == nullptr || !selector || imp == nullptr) return false;
    std::unique_lock lock(mutex_);
    if (ownLocked(*cls, selector) != nullptr) return false;
    cls->methods_.push_back(std::make_unique<Method>(selector, imp));
    invalidateLocked(*cls);
    return true;
  }

  // The cache maps selectors to method records, not implementations, so swapping implementations
  // needs no invalidation: the next send reads the record's new implementation.
  const Imp* setImp(Method* method, const Imp* imp) {
    if (method == nullptr || imp == nullptr) return nullptr;
    std::unique_lock lock(mutex_);
    return method->imp_.exchange(imp, std::memory_order_acq_rel);
  }

  void exchange(Method* first, Method* second) {
    if (first == nullptr || second == nullptr || first == second) return;
    // The lock makes the two loads and two stores one step with respect to other swaps and to
    // setImp; otherwise an implementation set in between could be lost.
    std::unique_lock lock(mutex_);
    const Imp* a = first->imp_.load(std::memory_order_relaxed);
    const Imp* b = second->imp_.load(std::memory_order_relaxed);
    first->imp_.store(b, std::memory_order_release);
    second->imp_.store(a, std::memory_order_release);
  }

  bool addProperty(Class* cls, std::string_view name, std::string_view attributes) {
    if (cls == nullptr || name.empty()) return false;
    std::unique_lock lock(mutex_);
    // Superclasses are not consulted, so a subclass may declare a property of the same name again.
    for (const auto& property : cls->properties_) {
      if (property.name == name) return false;
    }
    cls->properties_.push_back(Property{std::string(name), std::string(attributes)});
    return true;
  }

  // Instances are made by the factory of the nearest class, from `cls` up, that has one.
  static Id create(Class& cls) {
    InstanceFactory factory = nullptr;
    for (const Class* k = &cls; k != nullptr && factory == nullptr; k = k->superclass_) {
      factory = k->factory_.load(std::memory_order_acquire);
    }
    std::unique_ptr<Object> object = factory ? factory(cls) : nullptr;
    if (!object) return nullptr;
    // From here the object belongs to the Id, and its last release goes through DeallocOnRelease
    // instead of a plain delete.
    return Id(object.release(), DeallocOnRelease{});
  }

  std::vector<Property> properties(const Class* cls) {
    if (cls == nullptr) return {};
    std::shared_lock lock(mutex_);
    return cls->properties_;
  }

 private:
  // Builds the root classes by hand. Nothing here may call Runtime::get(), directly or through
  // addMethod or getClass, because the static it initialises is still under construction. The
  // Locked helpers run without the lock, as no other thread can reach the object yet. The method
  // bodies below do call back, but only when a message is sent.
  Runtime() {
    // The root metaclass is its own class; it inherits from the root class.
    auto rootMeta = makeClass(nullptr, nullptr, "NSObject", true, nullptr);
    auto root = makeClass(rootMeta, nullptr, "NSObject", false,
                          [](Class& cls) { return std::make_unique<Object>(&cls); });
    // The two refer to each other, so this link waits until the root exists. It makes class
    // objects answer the root's instance methods: a class method look-up that passes the root
    // metaclass continues in NSObject.
    rootMeta->superclass_ = root;
    root->subclasses_.push_back(rootMeta);
    root_ = root;
    reserved_.insert("NSObject");

    const auto& s = selectors();
    auto addRoot = [&](Class* cls, SEL selector, const Imp* imp) {
      cls->methods_.push_back(std::make_unique<Method>(selector, imp));
    };
    addRoot(rootMeta, s.alloc, imp([](Class& self, SEL) { return createInstance(&self); }));
    addRoot(rootMeta, s.klass, imp([](Class& self, SEL) { return &self; }));
    addRoot(root, s.init, imp([](Object& self, SEL) { return self.self(); }));
    // Acts only in the kDeallocating stage, which DeallocOnRelease sets. A dealloc sent by hand to
    // a live object, or a second one during teardown, is logged and changes nothing.
    addRoot(root, s.dealloc, imp([](Object& self, SEL) {
              const auto stage = Lifecycle::stage(self);
              if (stage != Lifecycle::kDeallocating) {
                log("ignored " + methodLabel(self, selectors().dealloc) +
                    (stage == Lifecycle::kLive ? ": the object is not being torn down"
                                               : ": the root's dealloc already ran"));
                return;
              }
              Lifecycle::dropSideState(self);
              Lifecycle::setStage(self, Lifecycle::kRootReached);
            }));
    addRoot(root, s.klass, imp([](Object& self, SEL) { return self.cls(); }));
    addRoot(root, s.respondsToSelector, imp([](Object& self, SEL, SEL selector) {
              return respondsToSelector(&self, selector);
            }));
    addRoot(root, s.isKindOfClass,
            imp([](Object& self, SEL, Class* cls) { return isKindOfClass(&self, cls); }));
    addRoot(root, s.description, imp([](Object& self, SEL) { return self.description(); }));
    // The pointer is kept so that forwarderFor can tell the default, which only logs, from a real
    // forwarder.
    rootForwarder_ = imp([](Object& self, SEL, Invocation* invocation) {
      if (invocation != nullptr) logUnrecognised(self, invocation->selector());
    });
    addRoot(root, s.forwardInvocation, rootForwarder_);

    // Allocation needs only root_, not a registered superclass. Registration follows with the root
    // first, which is also the order of their load steps.
    invocationClass_ = allocateLocked(root, "NSInvocation");
    registerLocked(root);
    registerLocked(invocationClass_);
  }

  // A null metaclass makes the class its own class, as the root metaclass is. The constructor
  // leaves the cache pointer null, so an empty cache is published here before anyone can look up a
  // method. classes_ keeps ownership for the whole process.
  Class* makeClass(Class* metaclass, Class* superclass, std::string name, bool isMetaclass,
                   InstanceFactory factory) {
    auto cls = std::make_shared<Class>(Class::Key{}, metaclass, superclass, std::move(name),
                                       isMetaclass, factory);
    publishCache(*cls, std::make_unique<MethodCache>(kInitialCacheCapacity));
    classes_.push_back(cls);
    return cls.get();
  }

  // The caller holds the lock exclusively. For "Mailbox" under NSObject this makes a metaclass
  // that inherits from NSObject's metaclass, and a class that inherits from NSObject. Each
  // metaclass is an instance of the root metaclass. Both are added to their superclass's
  // subclasses_, which invalidateLocked depends on. The name is reserved at once, even if the
  // class is never registered.
  Class* allocateLocked(Class* superclass, std::string_view name) {
    if (superclass == nullptr || superclass->isMetaclass_ || name.empty() ||
        reserved_.contains(name)) {
      return nullptr;
    }
    Class* superMeta = superclass->metaclass();
    Class* meta = makeClass(root_->metaclass(), superMeta, std::string(name), true, nullptr);
    Class* cls = makeClass(meta, superclass, std::string(name), false, nullptr);
    superclass->subclasses_.push_back(cls);
    superMeta->subclasses_.push_back(meta);
    reserved_.emplace(name);
    return cls;
  }

  void registerLocked(Class* cls) {
    cls->registered_.store(true, std::memory_order_release);
    registered_.emplace(cls->name_, cls);
    pendingLoads_.push_back(cls);
  }

  // Defines the waiting classes whose superclass is now registered. Each is removed under the
  // lock, so only one thread defines it, and defined outside it. The scan then restarts, because
  // defineClass may change waiting_ through nested calls. If B waits for A and C for B,
  // registering A defines B, and B's own registration defines C.
  void defineWaiting() {
    for (;;) {
      std::optional<ClassDefinition> ready;
      {
        std::unique_lock lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
          if (registered_.contains(it->superclass)) {
            ready = std::move(*it);
            waiting_.erase(it);
            break;
          }
        }
      }
      if (!ready) return;
      defineClass(std::move(*ready));
    }
  }

  static Method* ownLocked(const Class& cls, SEL selector) {
    for (const auto& method : cls.methods_) {
      if (method->name_ == selector) return method.get();
    }
    return nullptr;
  }

  // Ownership is taken before the pointer is published, and the release store makes the table's
  // contents visible to a thread that loads the pointer with acquire.
  MethodCache* publishCache(const Class& cls, std::unique_ptr<MethodCache> cache) {
    MethodCache* current = cache.get();
    caches_.push_back(std::move(cache));
    cls.cache_.store(current, std::memory_order_release);
    return current;
  }

  // A method added to `cls` may shadow what `cls` and its subclasses (the metaclasses too, through
  // the root metaclass) have cached.
  void invalidateLocked(const Class& cls) {
    // A filled table is replaced, not cleared, as other threads may still be reading it. An empty
    // one holds nothing stale and is kept. The subclasses are visited either way, since they may
    // have cached answers that this class has not.
    if (cls.cache_.load(std::memory_order_relaxed)->size() != 0) {
      publishCache(cls, std::make_unique<MethodCache>(kInitialCacheCapacity));
    }
    for (const Class* sub : cls.subclasses_)
      invalidateLocked(*sub);
  }

  // Shared for reading, exclusive for changes. Functions ending in Locked expect the caller to
  // hold it, and it must be free whenever setup or load code runs.
  std::shared_mutex mutex_;
  std::vector<std::shared_ptr<Class>> classes_;
  // Registered classes only. The transparent comparison allows look-up by string_view without
  // building a string.
  std::map<std::string, Class*, std::less<>> registered_;
  // Names of all classes made, registered or not, which keeps two unregistered classes from
  // sharing a name.
  std::set<std::string, std::less<>> reserved_;
  // Every cache table ever published (see method_cache.h).
  std::vector<std::unique_ptr<MethodCache>> caches_;
  std::deque<Class*> pendingLoads_;
  std::vector<ClassDefinition> waiting_;
  Class* root_ = nullptr;
  Class* invocationClass_ = nullptr;
  const Imp* rootForwarder_ = nullptr;
};

Method* forwarderFor(Object& receiver, SEL selector) {
  Method* forwarder = receiver.cls()->lookup(selectors().forwardInvocation);
  // Compares implementations, not method records: after setImplementation on the root's own
  // forwardInvocation: method, the record is the same but the new code counts as a forwarder.
  if (forwarder == nullptr || forwarder->implementation() == Runtime::get().rootForwarder()) {
    logUnrecognised(receiver, selector);
    return nullptr;
  }
  return forwarder;
}

std::shared_ptr<Invocation> makeInvocation(Object& receiver, SEL selector,
                                           const Signature* signature,
                                           std::vector<std::any> arguments) {
  return std::make_shared<Invocation>(Runtime::get().invocationClass(), receiver, selector,
                                      signature, std::move(arguments));
}

// Runs when the last Id goes away. The stage must be set before the send, or the root's dealloc
// would ignore it. The unique_ptr frees the object on return, whichever dealloc ran, and the stage
// read afterwards shows whether overrides passed the message up to the root.
void DeallocOnRelease::operator()(Object* object) const noexcept {
  std::unique_ptr<Object> owned(object);
  Lifecycle::setStage(*object, Lifecycle::kDeallocating);
  send<void>(object, selectors().dealloc);
  if (Lifecycle::stage(*object) != Lifecycle::kRootReached) {
    log(methodLabel(*object, selectors().dealloc) +
        " did not reach the root class's dealloc; the object is freed anyway");
  }
}

}  // namespace detail

Class::Class(Key, Class* metaclass, Class* superclass, std::string name, bool isMetaclass,
             InstanceFactory factory)
    : Object(metaclass != nullptr ? metaclass : this),
      name_(std::move(name)),
      superclass_(superclass),
      isMetaclass_(isMetaclass),
      factory_(factory),
      cache_(nullptr) {}

// A class counts as a subclass of itself, and a null other gives false. Since the root metaclass
// inherits from NSObject, every metaclass is a subclass of NSObject too.
bool Class::isSubclassOf(const Class* other) const noexcept {
  for (const Class* k = this; k != nullptr; k = k->superclass_) {
    if (k == other) return true;
  }
  return false;
}

Method* Class::lookupAndCache(SEL selector) const noexcept {
  return detail::Runtime::get().lookupAndCache(*this, selector);
}

std::string_view Method::typeEncoding() const noexcept {
  return implementation()->typeEncoding();
}

Class* getClass(std::string_view name) {
  return detail::Runtime::get().find(name);
}
Class* rootClass() {
  return detail::Runtime::get().root();
}

Class* allocateClassPair(Class* superclass, std::string_view name) {
  return detail::Runtime::get().allocatePair(superclass, name);
}

bool registerClassPair(Class* cls) {
  return detail::Runtime::get().registerPair(cls);
}

bool setInstanceFactory(Class* cls, InstanceFactory factory) {
  return detail::Runtime::get().setFactory(cls, factory);
}

Class* defineClass(ClassDefinition definition) {
  Class* superclass = getClass(definition.superclass);
  if (superclass == nullptr) {
    log("cannot define class " + definition.name + ": its superclass " + definition.superclass +
        " is not registered");
    return nullptr;
  }
  // Of two threads defining the same name, only one gets a class here; the other logs and returns
  // null.
  Class* cls = allocateClassPair(superclass, definition.name);
  if (cls == nullptr) {
    log("cannot define class " + definition.name + ": the name is taken");
    return nullptr;
  }
  // The factory and setup come before registration: setInstanceFactory would be refused
  // afterwards, and other threads should not find the class by name while it lacks its methods.
  // For the same reason getClass does not find the class from within setup.
  if (definition.factory != nullptr) setInstanceFactory(cls, definition.factory);
  if (definition.setup) definition.setup(*cls);
  registerClassPair(cls);
  return cls;
}

ClassRegistrar::ClassRegistrar(ClassDefinition definition) {
  detail::Runtime::get().enqueueDefinition(std::move(definition));
}

void runPendingLoadSteps() {
  detail::Runtime::get().runLoadSteps();
}

std::vector<Method*> methodList(const Class* cls) {
  return detail::Runtime::get().methods(cls);
}
Method* ownMethod(const Class* cls, SEL selector) {
  return detail::Runtime::get().own(cls, selector);
}
Method* lookupMethod(const Class* cls, SEL selector) {
  return cls ? cls->lookup(selector) : nullptr;
}
bool addMethod(Class* cls, SEL selector, const Imp* imp) {
  return detail::Runtime::get().add(cls, selector, imp);
}
const Imp* setImplementation(Method* method, const Imp* imp) {
  return detail::Runtime::get().setImp(method, imp);
}
void exchangeImplementations(Method* first, Method* second) {
  detail::Runtime::get().exchange(first, second);
}

bool addProperty(Class* cls, std::string_view name, std::string_view attributes) {
  return detail::Runtime::get().addProperty(cls, name, attributes);
}
std::vector<Property> propertyList(const Class* cls) {
  return detail::Runtime::get().properties(cls);
}
std::optional<Property> findProperty(const Class* cls, std::string_view name) {
  // The list is a copy, so moving the property out leaves the class's own untouched.
  for (auto& property : propertyList(cls)) {
    if (property.name == name) return std::move(property);
  }
  return std::nullopt;
}

Id createInstance(Class* cls) {
  // A metaclass must be turned away here: the walk in create would go on from the root metaclass
  // to NSObject, find its factory and make an instance of a metaclass.
  if (cls == nullptr || cls->isMetaclass()) return nullptr;
  return detail::Runtime::create(*cls);
}

// A failed alloc gives nil, and init sent to nil gives nil again. The Id from alloc lives to the
// end of the expression, so the receiver stays alive while init runs, even if init returns another
// object.
Id make(Class* cls) {
  const auto& s = detail::selectors();
  return send<Id>(send<Id>(cls, s.alloc), s.init);
}

bool isKindOfClass(const Object* object, const Class* cls) {
  return object != nullptr && cls != nullptr && object->cls() != nullptr &&
         object->cls()->isSubclassOf(cls);
}

bool respondsToSelector(const Object* object, SEL selector) {
  return object != nullptr && object->cls() != nullptr && object->cls()->lookup(selector);
}

std::string className(const Object* object) {
  if (object == nullptr || object->cls() == nullptr) return "nil";
  return object->cls()->name();
}

Invocation::Invocation(Class* cls, Object& target, SEL selector, const detail::Signature* signature,
                       std::vector<std::any> arguments)
    : Object(cls),
      target_(target),
      selector_(selector),
      signature_(signature),
      arguments_(std::move(arguments)) {}

std::string Invocation::description() const {
  return "<NSInvocation " + detail::methodLabel(target_, selector_) + " " + signature_->encoding +
         ">";
}

// Looks the selector up afresh in the receiver's class, so the receiver need not be the original
// target. When there is no such method or the signature differs, it logs, returns false and leaves
// any earlier result in place.
bool Invocation::invokeWithTarget(Object& receiver) {
  const Class* cls = receiver.cls();
  Method* method = cls != nullptr ? cls->lookup(selector_) : nullptr;
  if (method == nullptr) {
    log("cannot invoke " + detail::methodLabel(receiver, selector_) + ": no such method");
    return false;
  }
  const Imp* implementation = method->implementation();
  if (implementation->signature() != signature_) {
    log("cannot invoke " + detail::methodLabel(receiver, selector_) + ": it takes " +
        std::string(implementation->typeEncoding()) + ", the send was " + signature_->encoding);
    return false;
  }
  // The call may move text and objects out of what it is given; the invocation keeps its own
  // arguments, so it can be invoked again and its arguments read afterwards.
  std::vector<std::any> arguments = arguments_;
  std::any result;
  detail::ImpAccess::callBoxed(*implementation, receiver, selector_, arguments, result);
  result_ = std::move(result);
  // The result's type is the text before the first "@:". An encoding of "i@:" gives "i", and "@@:"
  // gives "@", because the first "@:" there starts at the second character.
  resultEncoding_ = signature_->encoding.substr(0, signature_->encoding.find("@:"));
  return true;
}

void Invocation::refuseResult(const std::string& expected) const {
  log("refused the result of forwarding " + detail::methodLabel(target_, selector_) +
      ": it is of type " + resultEncoding_ + " but the send expects " + expected);
}

}  // namespace objc

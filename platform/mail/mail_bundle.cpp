#include "platform/mail/mail_bundle.h"

#include <map>
#include <mutex>

#include "platform/foundation/log.h"

namespace mail {
namespace {

struct BundleRegistry {
  std::mutex mutex;
  std::vector<objc::Class*> registered;
  std::map<const objc::Class*, objc::Id> instances;
};

// Never torn down: plug-in instances live until the process ends, and tearing them down while the
// process exits would run their teardown against a half-destroyed run loop.
BundleRegistry& registry() {
  static auto* const shared = new BundleRegistry;
  return *shared;
}

// The single instance of the receiving class. The instance is kept before it is initialised, so an
// initialiser that asks for the shared instance again gets this one instead of making another.
objc::Id sharedInstance(objc::Class& cls, objc::SEL) {
  auto& shared = registry();
  {
    std::lock_guard lock(shared.mutex);
    if (auto found = shared.instances.find(&cls); found != shared.instances.end()) {
      return found->second;
    }
  }
  // alloc may be the class's own code, so it runs without the lock held.
  objc::Id instance = objc::send<objc::Id>(&cls, "alloc");
  if (!instance) return nullptr;
  {
    std::lock_guard lock(shared.mutex);
    const auto [found, inserted] = shared.instances.emplace(&cls, instance);
    if (!inserted) return found->second;  // another caller made it meanwhile
  }
  objc::Id initialised = objc::send<objc::Id>(instance, "init");
  std::lock_guard lock(shared.mutex);
  if (initialised != instance) {
    if (initialised) {
      shared.instances[&cls] = initialised;
    } else {
      shared.instances.erase(&cls);
    }
  }
  return initialised;
}

void registerBundle(objc::Class& cls, objc::SEL) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  for (const objc::Class* known : shared.registered) {
    if (known == &cls) return;
  }
  shared.registered.push_back(&cls);
  ns::logLine("Registered bundle class " + cls.name());
}

void addMailBundleMethods(objc::Class& cls) {
  objc::Class* meta = cls.metaclass();
  objc::addMethod(meta, objc::sel("sharedInstance"), objc::imp(&sharedInstance));
  objc::addMethod(meta, objc::sel("registerBundle"), objc::imp(&registerBundle));
}

const objc::ClassRegistrar kMailBundleRegistrar{
    {.name = kMailBundleClassName, .setup = &addMailBundleMethods}};

}  // namespace

objc::Class* mailBundleClass() {
  return objc::getClass(kMailBundleClassName);
}

std::vector<objc::Class*> registeredBundleClasses() {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  return shared.registered;
}

}  // namespace mail

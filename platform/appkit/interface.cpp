/*
 * Keeps interface definitions by name and runs them on demand to build objects for an owner.
 * Registration usually happens in static initialisers, through the registrar. Loading copies the
 * definition out, lets it fill a builder, connects the outlets through setters and then sends the
 * awake messages. That order means outlets are set before awakeFromNib runs.
 */
#include "platform/appkit/interface.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/appkit/responder.h"
#include "platform/appkit/view.h"
#include "platform/foundation/log.h"

namespace ui {
namespace {

struct Registry {
  std::mutex mutex;
  // The transparent comparator allows lookup by string_view without building a string.
  std::map<std::string, InterfaceDefinition, std::less<>> definitions;
};

Registry& registry() {
  // Created on first use, so initialisation order between files does not matter, and never
  // destroyed, so it stays usable during shutdown.
  static Registry* const instance = new Registry;  // static initialisers of bundles register too
  return *instance;
}

std::string setterFor(std::string_view outlet) {
  std::string setter = "set";
  setter += outlet;
  // Index 3 is the first letter after "set": nameField becomes setNameField:. The cast is needed
  // because toupper is undefined for negative char values.
  setter[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(setter[3])));
  return setter + ":";
}

void awakeTree(const std::shared_ptr<View>& view, objc::SEL awake) {
  if (!view) return;
  // A parent is woken before its subviews.
  objc::send<void>(view, awake);
  const auto subviews = view->subviews();
  for (const auto& subview : subviews)
    awakeTree(subview, awake);
}

}  // namespace

bool registerInterface(std::string name, InterfaceDefinition definition) {
  if (name.empty() || !definition) return false;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // An existing entry is kept, and second is then false.
  return r.definitions.emplace(std::move(name), std::move(definition)).second;
}

bool hasInterface(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.definitions.find(name) != r.definitions.end();
}

ns::Result<LoadedInterface> loadInterface(std::string_view name, const objc::Id& owner) {
  InterfaceDefinition definition;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.definitions.find(name);
    if (found == r.definitions.end()) {
      return ns::Error{"no interface named \"" + std::string(name) + "\""};
    }
    // Copied so that it runs after the lock is released; a definition that loads or registers
    // another interface would otherwise lock the same mutex twice.
    definition = found->second;
  }
  InterfaceBuilder builder(owner);
  definition(builder);
  // Checked before connecting, so a failed load sends the owner no setters.
  if (!builder.topLevel()) {
    return ns::Error{"the interface \"" + std::string(name) + "\" made no top-level object"};
  }
  for (const auto& [outlet, object] : builder.outlets()) {
    if (outlet.empty()) continue;
    const objc::SEL setter = objc::sel(setterFor(outlet));
    if (owner && respondsTo(owner, setter)) {
      objc::send<void>(owner, setter, object);
    } else {
      ns::logLine("interface \"" + std::string(name) + "\": " + objc::className(owner.get()) +
                  " has no outlet \"" + outlet + "\"");
    }
  }
  static const objc::SEL awake = objc::sel("awakeFromNib");
  // A top-level object that is not a view casts to null, which awakeTree ignores.
  awakeTree(std::dynamic_pointer_cast<View>(builder.topLevel()), awake);
  objc::send<void>(owner, awake);
  return LoadedInterface{builder.topLevel(), builder.outlets()};
}

InterfaceRegistrar::InterfaceRegistrar(std::string name, InterfaceDefinition definition) {
  // Kept for the message, since name is moved away in the call.
  const std::string copy = name;
  if (!registerInterface(std::move(name), std::move(definition))) {
    ns::logLine("the interface \"" + copy + "\" is defined twice; the first definition stays");
  }
}

}  // namespace ui

#include "plugin/core/class_resolution.h"

#include <map>
#include <string>

#include "platform/foundation/queue.h"

namespace qv::core {
namespace {

// From a requested name to the class found for it. Reads are synchronous blocks on a concurrent
// queue and writes barrier blocks on it, so a read never sees a half-written map; the look-up
// itself runs outside the queue, so two threads may resolve the same name at once and both store
// the same class.
struct ResolutionCache {
  ns::Queue queue = ns::Queue::concurrent("com.mailPlugins.dictAccessQueue." +
                                          std::string(kMailAbstractorClassName));
  std::map<std::string, objc::Class*, std::less<>> classes;
};

ResolutionCache& cache() {
  // Kept for the whole process: other threads may still resolve classes while it exits.
  static auto* const instance = new ResolutionCache;
  return *instance;
}

objc::Class* lookUp(std::string_view name) {
  if (objc::Class* cls = objc::getClass(name)) return cls;
  for (const std::string_view prefix : {"MF", "MC"}) {
    if (objc::Class* cls = objc::getClass(std::string(prefix) + std::string(name))) return cls;
  }
  const auto mappings = MRPMailAbstractor::sharedInstance()->mappings();
  const auto mapped = mappings->find(name);
  return mapped != mappings->end() ? objc::getClass(mapped->second) : nullptr;
}

}  // namespace

objc::Class* MRPClassFromString(std::string_view name) {
  ResolutionCache& resolved = cache();
  objc::Class* cls = nullptr;
  const ns::Status read = resolved.queue.sync([&] {
    const auto entry = resolved.classes.find(name);
    if (entry != resolved.classes.end()) cls = entry->second;
  });
  if (read.ok() && cls != nullptr) return cls;

  cls = lookUp(name);
  if (cls == nullptr) return nullptr;
  resolved.queue.barrierAsync(
      [&resolved, key = std::string(name), cls] { resolved.classes.insert_or_assign(key, cls); });
  return cls;
}

}  // namespace qv::core

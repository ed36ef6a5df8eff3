// NSMappingModel_MRP: lets the plug-in name its own bundle as a place where mapping models for a
// model are found, so that migrating the local message store finds the bundle's mapping model
// before any other bundle's.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "plugin/core/swizzle.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

// Destination model ("name/version") → bundle folders registered for it, in registration order.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::vector<std::string>, std::less<>> bundles;
};

Registry& registry() {
  static Registry kept;
  return kept;
}

void addMailBundle(Class&, SEL, std::string bundleFolder, std::string destinationModel) {
  if (destinationModel.empty() || bundleFolder.empty()) return;
  Registry& kept = registry();
  const std::lock_guard lock(kept.lock);
  kept.bundles[destinationModel].push_back(std::move(bundleFolder));
}

Id mappingModelFromBundles(Class& self, SEL, const std::vector<std::string>* bundles,
                           std::string source, std::string destination) {
  std::vector<std::string> searched;
  {
    Registry& kept = registry();
    const std::lock_guard lock(kept.lock);
    if (const auto found = kept.bundles.find(destination); found != kept.bundles.end())
      searched = found->second;
  }
  if (searched.empty()) {
    return objc::send<Id(const std::vector<std::string>*, std::string, std::string)>(
        &self, "MRP_mappingModelFromBundles:forSourceModel:destinationModel:", bundles,
        std::move(source), std::move(destination));
  }
  if (bundles != nullptr) searched.insert(searched.end(), bundles->begin(), bundles->end());
  return objc::send<Id(const std::vector<std::string>*, std::string, std::string)>(
      &self, "MRP_mappingModelFromBundles:forSourceModel:destinationModel:", &searched,
      std::move(source), std::move(destination));
}

const objc::ClassRegistrar kMappingModelHook{
    {.name = "NSMappingModel_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       addLoadStep(cls, objc::imp([](Class& provider, SEL) { swizzle(provider); }));
       Class* meta = cls.metaclass();
       objc::addMethod(meta, objc::sel("addMailBundle:forMappingDestinationModel:"),
                       objc::imp(&addMailBundle));
       objc::addMethod(meta, objc::sel("mappingModelFromBundles:forSourceModel:destinationModel:"),
                       objc::imp(&mappingModelFromBundles));
     }}};

}  // namespace
}  // namespace qv::core

/*
 * Supplies the plug-in's bundle: the one given to setPluginBundle if there is one, else the bundle
 * that holds this code, found from the path of its loaded image.
 */
#include "plugin/core/plugin_bundle.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace qv::core {
namespace {

struct BundleSetting {
  std::mutex mutex;
  std::shared_ptr<ns::Bundle> chosen;
};

BundleSetting& setting() {
  static BundleSetting instance;
  return instance;
}

// <bundle>/Contents/MacOS/<executable>: the bundle is three levels above the shared object.
std::shared_ptr<ns::Bundle> bundleHoldingThisCode() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&bundleHoldingThisCode), &info) == 0 ||
      info.dli_fname == nullptr) {
    return nullptr;
  }
  std::error_code error;
  // Links are resolved first, so the parent folders checked and climbed are the real ones.
  const auto object = std::filesystem::canonical(info.dli_fname, error);
  if (error || object.parent_path().filename() != "MacOS") return nullptr;
  auto bundle = ns::Bundle::open(object.parent_path().parent_path().parent_path());
  return bundle.ok() ? bundle.value() : nullptr;
}

}  // namespace

std::shared_ptr<ns::Bundle> pluginBundle() {
  {
    std::lock_guard lock(setting().mutex);
    // Checked on each call, so a later setting takes effect at once and a null one restores the
    // default.
    if (setting().chosen) return setting().chosen;
  }
  // The search runs once, and a null result is kept too.
  static const std::shared_ptr<ns::Bundle> holding = bundleHoldingThisCode();
  return holding;
}

void setPluginBundle(std::shared_ptr<ns::Bundle> bundle) {
  std::lock_guard lock(setting().mutex);
  setting().chosen = std::move(bundle);
}

}  // namespace qv::core

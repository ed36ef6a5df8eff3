#include "plugin/core/plugin_bundle.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <system_error>

namespace qv::core {
namespace {

struct BundleSetting {
  std::mutex mutex;
  std::filesystem::path chosen;
};

BundleSetting& setting() {
  static BundleSetting instance;
  return instance;
}

// Contents/MacOS/<executable> -> the bundle folder three levels up.
std::filesystem::path bundleHoldingThisCode() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&bundleHoldingThisCode), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const auto object = std::filesystem::canonical(info.dli_fname, error);
  if (error) return {};
  return object.parent_path().parent_path().parent_path();
}

}  // namespace

std::filesystem::path pluginBundlePath() {
  {
    std::lock_guard lock(setting().mutex);
    if (!setting().chosen.empty()) return setting().chosen;
  }
  static const std::filesystem::path holding = bundleHoldingThisCode();
  return holding;
}

void setPluginBundlePath(std::filesystem::path path) {
  std::lock_guard lock(setting().mutex);
  setting().chosen = std::move(path);
}

std::filesystem::path pluginResourcePath(std::string_view name, std::string_view type) {
  const std::filesystem::path bundle = pluginBundlePath();
  if (bundle.empty()) return {};
  std::string file(name);
  if (!type.empty()) file += "." + std::string(type);
  auto path = bundle / "Contents" / "Resources" / file;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  return path;
}

}  // namespace qv::core

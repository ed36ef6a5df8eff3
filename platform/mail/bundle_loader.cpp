/*
 * Turns plug-in folders on disk into live classes. loadUserBundles checks the defaults switch,
 * gathers and sorts the folder paths, and hands each one to loadBundle, which opens the folder,
 * loads its executable, runs the class-load steps and then asks the principal class for its
 * instance. The outcome of each step travels in the LoadedBundle entry, so one bad plug-in does
 * not hide the rest. A process-wide set of loaded paths and one mutex are shared by all calls.
 */
#include "platform/mail/bundle_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/mail/mail_bundle.h"

namespace mail {
namespace {

namespace fs = std::filesystem;

// A missing domain and a missing key both count as off.
bool bundlesEnabled() {
  const auto domain = ns::UserDefaults::standard().persistentDomain(kMailDefaultsDomain);
  if (!domain) return false;
  const ns::Value* enabled = ns::find(*domain, kEnableBundlesKey);
  return enabled != nullptr && enabled->boolValue();
}

// Paths of executables already loaded, so that a bundle is never loaded twice.
std::set<std::string>& loadedExecutables() {
  static std::set<std::string> loaded;
  return loaded;
}
std::mutex& loadMutex() {
  static std::mutex mutex;
  return mutex;
}

// A key that is absent and one whose value is not a string both give an empty string.
std::string infoString(const ns::Bundle& bundle, std::string_view key) {
  const ns::Value* value = bundle.objectForInfoDictionaryKey(key);
  const std::string* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

}  // namespace

std::string userBundlesFolder() {
  const char* home = std::getenv("HOME");
  return (fs::path(home ? home : "") / "Library" / "Mail" / "Bundles").string();
}

LoadedBundle loadBundle(const std::string& bundlePath, const Release& release) {
  LoadedBundle result;
  result.path = bundlePath;
  auto bundle = ns::Bundle::open(bundlePath);
  if (!bundle) {
    result.error = bundle.error();
    return result;
  }
  const auto& opened = *bundle;
  // Filled in before the checks below, so that a failed entry still says which plug-in it was.
  result.identifier = opened->bundleIdentifier();
  result.version = infoString(*opened, "CFBundleShortVersionString");
  const auto executablePath = opened->executablePath();
  const std::string executable = executablePath ? executablePath->string() : std::string();
  if (executable.empty() || !fs::is_regular_file(executable)) {
    result.error = "the bundle has no executable";
    return result;
  }

  // Held until the function returns: the duplicate check, the load and the count of registered
  // classes must be one step. The mutex is not recursive, so code a bundle runs while loading must
  // not call loadBundle on this thread.
  std::lock_guard lock(loadMutex());
  if (loadedExecutables().contains(executable)) {
    result.error = "already loaded";
    return result;
  }
  // The count is also the index of the first class this bundle will register: with 2 before and 3
  // after, the principal class is registered[2].
  const std::size_t registeredBefore = registeredBundleClasses().size();
  // The handle is never closed: the classes the bundle brought live as long as the process.
  if (dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
    const char* why = dlerror();
    result.error = why ? why : "cannot load the executable";
    return result;
  }
  // Recorded before the principal class is looked for, so a bundle that fails later is not loaded
  // again; one that dlopen refused can be retried.
  loadedExecutables().insert(executable);
  objc::runPendingLoadSteps();

  objc::Class* principal = nullptr;
  if (release.minor >= 13) {
    const std::string name = infoString(*opened, "NSPrincipalClass");
    principal = name.empty() ? nullptr : objc::getClass(name);
    if (principal == nullptr && !name.empty()) {
      result.error = "principal class " + name + " is not defined";
    }
  } else {
    const auto registered = registeredBundleClasses();
    if (registered.size() > registeredBefore) principal = registered[registeredBefore];
  }
  if (principal == nullptr) return result;
  result.principalClass = principal->name();
  if (!objc::send<objc::Id>(principal, "sharedInstance")) {
    result.error = "principal class " + principal->name() + " made no instance";
  }
  return result;
}

std::vector<LoadedBundle> loadUserBundles(const Release& release) {
  if (!bundlesEnabled()) {
    ns::logLine("Plug-ins are off: com.apple.mail EnableBundles is not set");
    return {};
  }
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(userBundlesFolder(), error)) {
    if (entry.path().extension() == ".mailbundle" && entry.is_directory()) {
      paths.push_back(entry.path().string());
    }
  }
  // Directory iteration has no defined order; sorting makes the load order repeatable.
  std::sort(paths.begin(), paths.end());
  std::vector<LoadedBundle> loaded;
  loaded.reserve(paths.size());
  for (const auto& path : paths) {
    loaded.push_back(loadBundle(path, release));
    if (!loaded.back().error.empty()) {
      ns::logLine("Could not load bundle " + path + ": " + loaded.back().error);
    }
  }
  return loaded;
}

}  // namespace mail

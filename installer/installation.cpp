/*
 * Carries out what the bundle's information list asks for: it places payload items, records launch
 * agents and removes paths. Installation::install retires old agents, writes new ones, walks the
 * payload and only then submits the jobs and starts the postflight script. The two walks are free
 * functions, so the privileged helper runs them too, with its caller's ids. Paths are expanded
 * through HOME, which must be set before any of this runs. A not-permitted result hands the walk
 * to the elevation callback.
 */
#include "installer/installation.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "installer/file_install.h"
#include "installer/launch_agents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

extern char** environ;

namespace installer {
namespace {

namespace fs = std::filesystem;

std::string home() {
  const char* value = std::getenv("HOME");
  return value ? value : "";
}

const std::string* stringIn(const ns::Dictionary& dictionary, std::string_view key) {
  const ns::Value* value = ns::find(dictionary, key);
  return value ? value->as<std::string>() : nullptr;
}

}  // namespace

// Only a lone "~" or a leading "~/" is expanded: with HOME=/home/a, "~/Library" gives "/home/a" +
// "/Library", the slash coming from substr(1). "~bob/x" comes back unchanged.
std::string expandTilde(const std::string& path) {
  if (path == "~") return home();
  if (path.rfind("~/", 0) == 0) return home() + path.substr(1);
  return path;
}

long installPayload(const ns::Bundle& bundle, uid_t uid, gid_t gid) {
  long result = kResultDone;
  const ns::Value* payload = bundle.objectForInfoDictionaryKey("InstallerPayload");
  if (const auto* entries = payload ? payload->as<ns::Array>() : nullptr) {
    for (const ns::Value& entry : *entries) {
      ns::log("Installing  %@", entry.description());
      const auto* fields = entry.as<ns::Dictionary>();
      const std::string* source = fields ? stringIn(*fields, "sourcePath") : nullptr;
      const std::string* destination = fields ? stringIn(*fields, "destinationPath") : nullptr;
      // An entry that is no dictionary or lacks either string is skipped and leaves the result as
      // it was.
      if (!source || !destination) continue;
      // A source that would leave the resources folder is not installed.
      const fs::path relative = fs::path(*source).lexically_normal();
      // The path is normalized first, so "a/../../b" becomes "../b" and is refused, while "a/../b"
      // becomes "b" and passes. Absolute paths must be refused because operator/ would drop
      // resourcePath() in favour of them.
      if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
        ns::log("Error: payload source outside the resources: %@", *source);
        result = kResultSourceMissing;
        break;
      }
      result =
          installer::install(bundle.resourcePath() / relative, expandTilde(*destination), uid, gid);
      // Items placed before the failure stay; an elevated run begins again at the first entry.
      if (result != kResultDone) {
        ns::log("Error: %ld", result);
        break;
      }
    }
  }
  return result;
}

Installation::Installation(std::shared_ptr<ns::Bundle> bundle, Elevation elevation)
    : bundle_(std::move(bundle)), elevation_(std::move(elevation)) {}

// A missing key or a value of another type gives an empty list, so the callers' loops then do
// nothing.
std::vector<std::string> Installation::names(const char* key) const {
  std::vector<std::string> result;
  const ns::Value* value = bundle_->objectForInfoDictionaryKey(key);
  if (const auto* list = value ? value->as<ns::Array>() : nullptr) {
    for (const ns::Value& entry : *list) {
      if (const auto* text = entry.as<std::string>()) result.push_back(*text);
    }
  }
  return result;
}

long Installation::install() {
  // Without a home the agents folder would be relative to the working directory and "~/x" would
  // expand to "/x".
  if (home().empty()) return kResultSourceMissing;
  const fs::path agents = fs::path(home()) / "Library" / "LaunchAgents";

  for (const std::string& name : names("DeprecatedLaunchAgentsPlists")) {
    auto path = bundle_->pathForResource(name, "");
    if (!path) continue;
    auto list = ns::readPlistFile(*path);
    const auto* fields = list ? list->as<ns::Dictionary>() : nullptr;
    if (const std::string* label = fields ? stringIn(*fields, "Label") : nullptr) {
      if (hasLaunchJob(*label)) removeLaunchJob(*label);
    }
    std::error_code error;
    // symlink_status does not follow links, so a dangling link is found and removed as well.
    if (fs::exists(fs::symlink_status(agents / name, error))) {
      fs::remove(agents / name, error);
      if (error) ns::log("Launch Agent error %@", error.message());
    }
  }

  std::vector<ns::Dictionary> kept;
  for (const std::string& name : names("LaunchAgentsPlists")) {
    auto path = bundle_->pathForResource(name, "");
    if (!path) continue;
    auto list = ns::readPlistFile(*path);
    auto* fields = list ? list->as<ns::Dictionary>() : nullptr;
    if (!fields) continue;
    ns::Value* arguments = nullptr;
    if (auto it = fields->find("ProgramArguments"); it != fields->end()) arguments = &it->second;
    // Only the program itself, the first argument, is expanded. The change is made in the
    // dictionary, so both the file written below and the job kept for submission carry it.
    if (auto* list_ = arguments ? arguments->as<ns::Array>() : nullptr; list_ && !list_->empty()) {
      if (const auto* first = list_->front().as<std::string>()) {
        const std::string expanded = expandTilde(*first);
        ns::log("expanding path: %@ -- %@", arguments->description(), expanded);
        if (expanded != *first) list_->front() = expanded;
      }
    }
    if (const std::string* label = stringIn(*fields, "Label")) {
      // The old job leaves the registry before its file changes; the new one enters it only after
      // the payload is in place.
      removeLaunchJob(*label);
      std::error_code error;
      fs::create_directories(agents, error);
      auto text = ns::writePlistXml(ns::Value(*fields));
      // Written beside the target, in the same folder, so the rename swaps the whole file in one
      // step.
      const fs::path beside = agents / (name + ".new");
      if (text) {
        std::ofstream(beside, std::ios::binary | std::ios::trunc) << *text;
        fs::rename(beside, agents / name, error);
      }
      if (!text || error) ns::log("Launch Agent error %@", error ? error.message() : text.error());
    }
    kept.push_back(*fields);
  }

  long result = installPayload(*bundle_, ::getuid(), ::getgid());
  // Only the payload walk runs with raised rights; the agents and the postflight script stay with
  // the user's process. Other failures are returned without asking.
  if (result == kResultNotPermitted) {
    result = elevation_ ? elevation_(true) : kResultNotAuthorized;
  }
  if (result != kResultDone) return result;

  enableBundles();
  for (const ns::Dictionary& job : kept) {
    std::string error;
    if (!submitLaunchJob(job, error)) ns::log("Could not load launch Agent: %@", error);
  }
  if (auto script = bundle_->pathForResource("postflight", "sh")) {
    // The argument array needs writable characters, hence the local strings, which must live until
    // the spawn call returns. The script is not waited for, so its exit status does not reach the
    // result.
    std::string shell = "/bin/sh";
    std::string argument = script->string();
    char* argv[] = {shell.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ) != 0) {
      ns::log("could not start %@", argument);
    }
  }
  return result;
}

long uninstallPaths(const ns::Bundle& bundle) {
  long result = kResultDone;
  const ns::Value* value = bundle.objectForInfoDictionaryKey("UninstallPaths");
  if (const auto* list = value ? value->as<ns::Array>() : nullptr) {
    for (const ns::Value& entry : *list) {
      const auto* path = entry.as<std::string>();
      if (!path) continue;
      result = installer::uninstall(expandTilde(*path));
      // Stopping here keeps a later path's result from replacing this code, which is what triggers
      // elevation.
      if (result == kResultNotPermitted) break;
    }
  }
  return result;
}

long Installation::uninstall() {
  const long result = uninstallPaths(*bundle_);
  if (result == kResultNotPermitted) return elevation_ ? elevation_(false) : kResultNotAuthorized;
  return result;
}

}  // namespace installer

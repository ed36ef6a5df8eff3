/*
 * Keeps the registry of launch jobs in one property list, keyed by label. Each change reads the
 * whole file, alters the dictionary in memory and writes it all back. Nothing is cached, so a
 * changed HOME takes effect on the next call.
 */
#include "installer/launch_agents.h"

#include <cstdlib>
#include <fstream>

#include "platform/foundation/plist.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

ns::Dictionary readJobs() {
  // A missing or unreadable file, or one whose root is no dictionary, counts as an empty registry.
  auto value = ns::readPlistFile(launchJobsFile());
  if (!value) return {};
  if (auto* jobs = value->as<ns::Dictionary>()) return *jobs;
  return {};
}

bool writeJobs(const ns::Dictionary& jobs) {
  auto text = ns::writePlistXml(ns::Value(jobs));
  if (!text) return false;
  std::error_code error;
  fs::create_directories(launchJobsFile().parent_path(), error);
  const fs::path beside = launchJobsFile().string() + ".new";
  {
    std::ofstream out(beside, std::ios::binary | std::ios::trunc);
    out << *text;
    // A failed write returns before the rename, so the old registry stays in place.
    if (!out.flush()) return false;
  }
  fs::rename(beside, launchJobsFile(), error);
  return !error;
}

}  // namespace

fs::path launchJobsFile() {
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / "Library" / "LaunchAgents" / ".jobs.plist";
}

bool hasLaunchJob(const std::string& label) {
  const ns::Dictionary jobs = readJobs();
  return jobs.find(label) != jobs.end();
}

void removeLaunchJob(const std::string& label) {
  ns::Dictionary jobs = readJobs();
  // An unknown label causes no write.
  if (jobs.erase(label) > 0) writeJobs(jobs);
}

bool submitLaunchJob(const ns::Dictionary& job, std::string& error) {
  const ns::Value* label = ns::find(job, "Label");
  const std::string* text = label ? label->as<std::string>() : nullptr;
  if (!text || text->empty()) {
    error = "the job has no label";
    return false;
  }
  ns::Dictionary jobs = readJobs();
  // A job with the same label is replaced.
  jobs[*text] = job;
  if (!writeJobs(jobs)) {
    error = "the job registry could not be written";
    return false;
  }
  return true;
}

}  // namespace installer

#pragma once
// The user's launch jobs, as a registry file under HOME ("~/Library/LaunchAgents/.jobs.plist",
// a dictionary of label to job). Jobs are recorded, never run.
#include <filesystem>
#include <string>

#include "platform/foundation/value.h"

namespace installer {

std::filesystem::path launchJobsFile();
bool hasLaunchJob(const std::string& label);
void removeLaunchJob(const std::string& label);
// False, with the reason in `error`, when the job has no label or cannot be written.
bool submitLaunchJob(const ns::Dictionary& job, std::string& error);

}  // namespace installer

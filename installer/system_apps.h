#pragma once
// The running applications of the user as the platform registers them.
#include "installer/running_apps.h"

namespace installer {

class SystemRunningApps final : public RunningApps {
 public:
  bool isRunning(const std::string& identifier) override;
  void requestQuit(const std::string& identifier) override;
};

}  // namespace installer

/*
 * Answers whether an application is running and passes on quit requests through the platform's
 * application registry.
 */
#include "installer/system_apps.h"

#include "platform/appkit/running_application.h"
#include "platform/foundation/log.h"

namespace installer {

bool SystemRunningApps::isRunning(const std::string& identifier) {
  return ui::isApplicationRunning(identifier);
}

void SystemRunningApps::requestQuit(const std::string& identifier) {
  auto app = ui::RunningApplication::find(identifier);
  // Not finding the application and failing to ask it share this log line; the caller gets no
  // result.
  if (!app || !app->requestQuit()) ns::log("could not ask %@ to quit", identifier);
}

}  // namespace installer

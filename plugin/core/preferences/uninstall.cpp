// The preferences page's actions on the installed plug-in itself: uninstalling (a confirmation
// sheet, the removal of the bundle's "UninstallPaths", a failure sheet per path that could not be
// removed while none is shown, and the client relaunched by the helper script) and the hand-over
// to the debug-information road.

#include "logging/log.h"
#include "platform/appkit/control.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "plugin/core/home_folder.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/preferences/debug_reason_sheet.h"
#include "plugin/core/preferences/sidebar_preferences.h"
#include "plugin/core/preferences/uninstall_paths.h"
#include "plugin/core/utilities/helper_script.h"

namespace qv::core {

void SidebarPreferences::uninstallPlugin() {
  const auto window = prefView() ? prefView()->window() : nullptr;
  const std::weak_ptr<SidebarPreferences> weak =
      std::static_pointer_cast<SidebarPreferences>(self());
  if (!ui::beginSheet(uninstallWindow_, window, [weak](long returnCode) {
        if (const auto page = weak.lock()) page->uninstallConfirmed(returnCode);
      }))
    ns::logLine("The uninstall sheet could not be shown on the preferences window");
}

void SidebarPreferences::uninstallConfirmed(long returnCode) {
  if (returnCode != 1) return;
  const auto bundle = pluginBundle();
  const auto entries = bundle ? uninstallEntries(*bundle) : std::vector<std::string>{};
  if (entries.empty()) {
    QVL_LOG_INFO("Uninstall: the plug-in names no files to remove");
    return;
  }
  const auto home = userHomeFolder();
  for (const auto& failure :
       removeUninstallPaths(entries, home ? *home : std::filesystem::path())) {
    QVL_LOG_ERROR("Uninstall Error: %@", failure.message);
    uninstallFailed();
  }
  runHelperScriptWithArguments({"-mail", "relaunch"});
}

void SidebarPreferences::uninstallFailed() {
  const auto window = prefView() ? prefView()->window() : nullptr;
  if (!ui::beginSheet(uninstallFailedWindow_, window, [](long returnCode) {
        if (returnCode != 0) return;
        if (const auto bundle = pluginBundle())
          ui::Workspace::shared().selectFile(bundle->bundlePath());
      }))
    QVL_LOG_INFO("The uninstall failure sheet is not shown again while it is up");
}

void SidebarPreferences::dialogDone(const objc::Id& sender) {
  const auto button = std::dynamic_pointer_cast<ui::Control>(sender);
  const auto sheet = button ? button->window() : nullptr;
  if (!sheet) return;
  ui::endSheet(*sheet, button->tag());
  sheet->orderOut();
}

void SidebarPreferences::sendDebugInfo() {
  runDebugInfoScriptUsingView(prefView());
}

}  // namespace qv::core

/*
 * Turns calls into unbuilt parts into log lines; panes and windows share a filter that drops
 * repeats, while actions go straight to the log.
 */
#include "plugin/sidebar/sidebar_seams.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/log.h"

namespace qv::sidebar {
namespace {

// Repeats are recognised by the whole text, so a pane and a window of the same class name are
// logged separately.
void onceFor(const std::string& what) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard lock(mutex);
  if (said.insert(what).second) ns::logLine("Sidebar: " + what + " is not built yet");
}

}  // namespace

void paneNotBuilt(std::string_view className) {
  onceFor("the pane " + std::string(className));
}

void actionNotBuilt(std::string_view action) {
  ns::logLine("Sidebar: " + std::string(action) + " (the editors are not built yet)");
}

void windowNotBuilt(std::string_view className) {
  onceFor("the window " + std::string(className));
}

}  // namespace qv::sidebar

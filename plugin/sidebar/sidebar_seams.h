#pragma once

// Where the sidebar meets parts that are not built yet: the panes' own controllers, the editors'
// and the person pane's actions, and the add-person and person-search windows. Each says
// so once per process in the log and otherwise does nothing.

#include <string_view>

namespace qv::sidebar {

void paneNotBuilt(std::string_view className);
// The editors' and the person pane's actions: one log line each time they are reached.
void actionNotBuilt(std::string_view action);
void windowNotBuilt(std::string_view className);

}  // namespace qv::sidebar

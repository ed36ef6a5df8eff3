#pragma once

// Where the sidebar meets parts that are not built yet: the panes' own controllers, the selection
// and loading road, the connection icon, and the add-person and person-search windows. Each says
// so once per process in the log and otherwise does nothing.

#include <string_view>

namespace qv::sidebar {

void paneNotBuilt(std::string_view className);
void connectionStatusNotBuilt();
// The selection road's entry points: one log line each time they are reached.
void selectionChangedSeam(std::string_view entryPoint);
void windowNotBuilt(std::string_view className);

}  // namespace qv::sidebar

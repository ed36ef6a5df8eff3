#pragma once

// The client's main menu as plug-ins find it: the application menu first ("Mail": About, then
// Preferences…), "File", then "Edit" at index 2, whose "Find" submenu ends in the client's
// "Jump to Selection" item (action jumpToSelection:, no target), then "View" and "Window".
// Installed as the application's main menu (application.h).

#include <memory>

#include "platform/appkit/menu.h"

namespace mail {

// Makes the menu and installs it; a menu installed before is replaced.
std::shared_ptr<ui::Menu> installMainMenu();

}  // namespace mail

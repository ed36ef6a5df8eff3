#pragma once

// The plug-in's menus in the client's main menu.
//
// A menu description is a list of entries, each an action (a selector name, or "-" for a
// separator) and the string-table key of the item's title. addPluginMenu builds a submenu from a
// description (titles from the utilities' bundle, a missing entry showing its key; no key
// equivalents; every item aimed at `target`) and inserts it into the client's application menu (the
// submenu of the main menu's first item) at index 1, under an item titled with the localized
// `title`. The plug-in adds its submenu once per process: when the application menu already holds
// an item titled `title`, nothing changes and that item is answered.
//
// addItemAfterJumpToSelection looks through the submenus of the main menu's item at index 2 (the
// client's Edit menu) for the item with action jumpToSelection: and no target, and puts a separator
// and then `item` right after it. Without such an item nothing is added (false).

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/menu.h"
#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::core {

struct MenuEntry {
  std::string action;    // a selector name, or "-" for a separator
  std::string titleKey;  // empty for a separator
};

inline constexpr const char* kMenuSeparatorAction = "-";

// The application menu of the installed main menu; none without one.
std::shared_ptr<ui::Menu> applicationMenu();

std::shared_ptr<ui::MenuItem> addPluginMenu(const MRPUtilities& utilities,
                                            const std::vector<MenuEntry>& description,
                                            const std::string& title, const objc::Id& target);

bool addItemAfterJumpToSelection(const std::shared_ptr<ui::MenuItem>& item);

}  // namespace qv::core

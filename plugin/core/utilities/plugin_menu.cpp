/*
 * Puts the plug-in's entries into the main menu the client has installed. addPluginMenu fills its
 * submenu completely before hanging it into the application menu as one item, while
 * addItemAfterJumpToSelection searches the submenus one level below the Edit menu for its place.
 * When the expected place is missing, they answer null or false and leave the menus untouched.
 */
#include "plugin/core/utilities/plugin_menu.h"

#include "logging/log.h"
#include "platform/appkit/application.h"

namespace qv::core {
namespace {

std::shared_ptr<ui::Menu> submenuAt(const std::shared_ptr<ui::Menu>& menu, std::size_t index) {
  // A missing menu and an index past the end both give null, so callers can chain this onto
  // mainMenu() and test once.
  if (!menu || index >= menu->items().size()) return nullptr;
  return menu->items()[index]->submenu();
}

}  // namespace

std::shared_ptr<ui::Menu> applicationMenu() {
  return submenuAt(ui::Application::shared().mainMenu(), 0);
}

std::shared_ptr<ui::MenuItem> addPluginMenu(const MRPUtilities& utilities,
                                            const std::vector<MenuEntry>& description,
                                            const std::string& title, const objc::Id& target) {
  const auto appMenu = applicationMenu();
  if (!appMenu) return nullptr;
  if (auto existing = appMenu->itemWithTitle(title)) return existing;

  auto menu = ui::Menu::make(title);
  for (const auto& entry : description) {
    if (entry.action == kMenuSeparatorAction) {
      menu->addItem(ui::MenuItem::separator());
      continue;
    }
    const std::string itemTitle = utilities.localizedString(entry.titleKey);
    QVL_LOG_VERBOSE("Localization for title [%@] is: %@", entry.titleKey, itemTitle);
    auto item = ui::MenuItem::make(itemTitle, objc::sel(entry.action));
    item->setTarget(target);
    menu->addItem(item);
  }
  auto holder = ui::MenuItem::make(utilities.localizedString(title));
  holder->setSubmenu(menu);
  appMenu->insertItem(holder, 1);
  return holder;
}

bool addItemAfterJumpToSelection(const std::shared_ptr<ui::MenuItem>& item) {
  static const objc::SEL jumpToSelection = objc::sel("jumpToSelection:");
  const auto edit = submenuAt(ui::Application::shared().mainMenu(), 2);
  if (!edit || !item) return false;
  for (const auto& entry : edit->items()) {
    const auto& submenu = entry->submenu();
    if (!submenu) continue;
    const auto& items = submenu->items();
    for (std::size_t index = 0; index < items.size(); ++index) {
      if (items[index]->action() != jumpToSelection || items[index]->target()) continue;
      const long after = static_cast<long>(index) + 1;
      // Both insertions use the same index, so the item goes first and the separator then pushes
      // it down: with the match at index 3, the item enters at 4 and ends at 5, below the
      // separator at 4.
      submenu->insertItem(item, after);
      submenu->insertItem(ui::MenuItem::separator(), after);
      // The search has to end here, since the submenu being walked has just changed.
      return true;
    }
  }
  return false;
}

}  // namespace qv::core

/*
 * Builds the client's menus from the inside out and installs the finished bar as the application's
 * main menu. Submenus are filled first, then each is wrapped in an item that carries it.
 */
#include "platform/mail/main_menu.h"

#include "platform/appkit/application.h"

namespace mail {
namespace {

// The item takes its title from the submenu, so the two cannot differ at creation.
std::shared_ptr<ui::MenuItem> itemWithSubmenu(const std::shared_ptr<ui::Menu>& submenu) {
  auto item = ui::MenuItem::make(submenu->title());
  item->setSubmenu(submenu);
  return item;
}

}  // namespace

std::shared_ptr<ui::Menu> installMainMenu() {
  auto applicationMenu = ui::Menu::make("Mail");
  applicationMenu->addItem(
      ui::MenuItem::make("About Mail", objc::sel("orderFrontStandardAboutPanel:")));
  applicationMenu->addItem(ui::MenuItem::separator());
  applicationMenu->addItem(
      ui::MenuItem::make("Preferences…", objc::sel("showPreferencesPanel:"), ","));

  auto file = ui::Menu::make("File");
  file->addItem(ui::MenuItem::make("New Viewer Window", objc::sel("newViewerWindow:"), "N"));

  auto find = ui::Menu::make("Find");
  find->addItem(ui::MenuItem::make("Find…", objc::sel("performFindPanelAction:"), "f"));
  find->addItem(ui::MenuItem::make("Find Next", objc::sel("performFindPanelAction:"), "g"));
  find->addItem(ui::MenuItem::make("Jump to Selection", objc::sel("jumpToSelection:"), "j"));
  auto edit = ui::Menu::make("Edit");
  edit->addItem(ui::MenuItem::make("Undo", objc::sel("undo:"), "z"));
  edit->addItem(ui::MenuItem::separator());
  // Third entry of Edit, after Undo and the separator, so Find sits at index 2 there.
  edit->addItem(itemWithSubmenu(find));

  auto view = ui::Menu::make("View");
  auto window = ui::Menu::make("Window");

  auto mainMenu = ui::Menu::make("MainMenu");
  // The order of this list sets the positions: application menu 0, File 1, Edit 2. A menu inserted
  // ahead of Edit would shift the index that plug-ins are told to use.
  for (const auto& submenu : {applicationMenu, file, edit, view, window})
    mainMenu->addItem(itemWithSubmenu(submenu));
  ui::Application::shared().setMainMenu(mainMenu);
  return mainMenu;
}

}  // namespace mail

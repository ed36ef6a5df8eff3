// The commands a person uses on the client's menus and on links in messages: list the main menu or
// choose an item of it and click a link (the addresses opened are listed by `opened`).

#include <ostream>
#include <string>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/mail_app.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

// Lists the main menu or performs one of its items, and passes a link's address to the mail client
// as a click. Listing and searching both recurse through submenus; choosing an item searches
// twice, first for the menu's title and then for the item inside that menu's submenu. After an
// item is performed or a link clicked, the main run loop runs briefly so that work queued by the
// action happens before the next command.
void printMenu(const ui::Menu& menu, int depth, std::ostream& out) {
  for (const auto& item : menu.items()) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
    if (item->isSeparatorItem()) {
      out << "-----\n";
      continue;
    }
    out << item->title();
    if (!item->keyEquivalent().empty()) out << "  [" << item->keyEquivalent() << "]";
    out << '\n';
    if (item->submenu()) printMenu(*item->submenu(), depth + 1, out);
  }
}

// The item titled `title` in `menu` or, depth first, in its submenus.
std::shared_ptr<ui::MenuItem> findItem(const ui::Menu& menu, const std::string& title) {
  // An item is compared before its own submenu is entered, but an earlier item's submenu is
  // searched before a later sibling. If File holds a nested item titled Edit and stands before the
  // top-level Edit, the nested one is returned.
  for (const auto& item : menu.items()) {
    if (!item->isSeparatorItem() && item->title() == title) return item;
    if (item->submenu()) {
      if (auto found = findItem(*item->submenu(), title)) return found;
    }
  }
  return nullptr;
}

CommandResult menuCommand(const std::vector<std::string>& args, CommandContext& context) {
  const auto mainMenu = ui::Application::shared().mainMenu();
  if (!mainMenu) {
    context.err << "menu: the client has no main menu\n";
    return CommandResult::kContinue;
  }
  // No arguments list the menu and two choose an item; other counts get the usage line.
  if (args.empty()) {
    printMenu(*mainMenu, 0, context.out);
    return CommandResult::kContinue;
  }
  if (args.size() != 2) {
    context.err << "usage: menu [<menu> <item>]\n";
    return CommandResult::kContinue;
  }
  const auto menuItem = findItem(*mainMenu, args[0]);
  // The first title must lead to an item with a submenu. A plain item there gives null, just as an
  // unknown title does, and both end in the same message.
  const auto item =
      menuItem && menuItem->submenu() ? findItem(*menuItem->submenu(), args[1]) : nullptr;
  if (!item) {
    context.err << "menu: no item \"" << args[1] << "\" in \"" << args[0] << "\"\n";
    return CommandResult::kContinue;
  }
  // A false result is reported but does not end the command early; the loop still runs.
  if (!item->perform()) context.out << "menu: \"" << args[1] << "\" is disabled\n";
  ns::RunLoop::main().runFor(0.01);
  return CommandResult::kContinue;
}

}  // namespace

void addMenuCommands(CommandTable& commands, Session& session) {
  commands.add("menu", "menu [<menu> <item>]",
               "list the main menu, or choose an item (titles in quotes when they hold blanks)",
               &menuCommand);
  commands.add("click-url", "click-url <address>",
               "click a link with that address in the frontmost viewer's message",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 if (args.size() != 1) {
                   context.err << "usage: click-url <address>\n";
                   return CommandResult::kContinue;
                 }
                 // There may be no viewer open; the click is then made with a nil window instead
                 // of being refused.
                 const auto viewer = session.frontViewer();
                 const bool handled = mail::clickURL(
                     args[0], args[0], viewer ? objc::Id(viewer->window()) : objc::Id());
                 context.out << "click-url: " << (handled ? "handled" : "not handled") << '\n';
                 ns::RunLoop::main().runFor(0.01);
                 return CommandResult::kContinue;
               });
}

}  // namespace mailsim

// The commands about the sidebar's person pane: key presses, clicks on the front window's buttons
// and in the pane's section tables, choosing from its menus, and what its copy command and links
// left behind (the pasteboard, the addresses opened). The pane is reached through the runtime,
// from the front viewer's sidebar.

#include <cctype>
#include <ostream>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/pointer.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/message_viewer.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

using objc::Id;

// Drives the sidebar of the front viewer as a person at the keyboard and pointer would, and prints
// what it shows. Commands go from the session to the front window, from its sidebar view to the
// controller behind it, and from there to a pane whose outlets are read by selector name. Two
// panes matter: the person pane, and the pane on display, which may be a different one and is
// asked first when an outlet is looked up. Pointer location is shared state, set before header and
// row clicks. Wrong names or missing windows are reported and the session continues.
std::shared_ptr<ui::Window> frontWindow(const Session& session, const char* command,
                                        CommandContext& context) {
  const auto viewer = session.frontViewer();
  if (!viewer) context.err << command << ": no viewer window is open (try open DIR)\n";
  return viewer ? viewer->window() : nullptr;
}

// The person pane of the front viewer's sidebar, or nil.
Id personPane(const ui::Window& window) {
  const auto content = window.contentView();
  const auto sidebar = content ? content->findView("QuorvellaSidebar") : nullptr;
  // The controller is reached as the sidebar view's next responder. It is asked whether it knows
  // the selector before anything is sent, so a window without a sidebar, or one with another
  // controller, gives nil.
  const Id controller = sidebar ? ui::nextResponder(sidebar) : Id();
  if (!controller || !ui::respondsTo(controller, objc::sel("customerController"))) return nullptr;
  return objc::send<Id>(controller, "customerController");
}

// The pane on display in the front viewer's sidebar (an editor, the list pane...), or nil.
Id currentPane(const ui::Window& window) {
  // Same walk as personPane, but it asks for the pane being shown. The two results are the same
  // object while the person pane is on display.
  const auto content = window.contentView();
  const auto sidebar = content ? content->findView("QuorvellaSidebar") : nullptr;
  const Id controller = sidebar ? ui::nextResponder(sidebar) : Id();
  if (!controller || !ui::respondsTo(controller, objc::sel("currentController"))) return nullptr;
  return objc::send<Id>(controller, "currentController");
}

// The outlet of that name, as a T, of the pane on display, else of the person pane (the tag
// editor's tagTableView before the person pane's section of that name).
template <class T>
std::shared_ptr<T> paneOutlet(const ui::Window& window, const std::string& name) {
  // A colon would make the name a selector that takes an argument, while the send below passes
  // none. Such names and the empty one are refused before a selector is made.
  if (name.empty() || name.find(':') != std::string::npos) return nullptr;
  const objc::SEL outlet = objc::sel(name);
  for (const Id& pane : {currentPane(window), personPane(window)}) {
    if (!pane || !ui::respondsTo(pane, outlet)) continue;
    // An outlet of another kind does not end the search: if the pane shown has that name for
    // something that is no T, the person pane is still asked.
    if (auto found = ui::as<T>(objc::send<Id>(pane, outlet))) return found;
  }
  return nullptr;
}

std::shared_ptr<ui::TableView> paneTable(const Session& session, const std::string& name,
                                         const char* command, CommandContext& context) {
  const auto window = frontWindow(session, command, context);
  // A person pane is required even when the table belongs to the pane on display, as it does in
  // the tag editor.
  const Id pane = window ? personPane(*window) : Id();
  // Nothing is printed here because frontWindow has already said that no viewer is open.
  if (!window) return nullptr;
  if (!pane) {
    context.err << command << ": the sidebar has no person pane\n";
    return nullptr;
  }
  const auto table = paneOutlet<ui::TableView>(*window, name);
  if (!table) {
    context.err << command << ": no table " << name << " in the person pane or the pane shown\n";
  }
  return table;
}

// Moves the pointer to a point of the view's own coordinates.
void pointAt(const ui::View& view, ui::Point local) {
  // Finds the window point by undoing the view's conversion, taken as a shift and a scale on each
  // axis. Say window (0, 0) is local (-20, 300) and window (1, 1) is local (-19, 299), as in a
  // view whose y grows downward. The local point (5, 10) then gives x = (5 + 20) / 1 = 25 and y =
  // (10 - 300) / -1 = 290. A rotated view would not fit this, and a scale of zero would divide by
  // zero.
  ui::setPointerLocation({0, 0});
  const ui::Point origin = ui::convertFromWindow(view, {0, 0});
  const ui::Point unit = ui::convertFromWindow(view, {1, 1});
  ui::setPointerLocation(
      {(local.x - origin.x) / (unit.x - origin.x), (local.y - origin.y) / (unit.y - origin.y)});
}

// The first shown button titled `title` in the view or below it.
std::shared_ptr<ui::Button> buttonTitled(const std::shared_ptr<ui::View>& view,
                                         const std::string& title) {
  // A hidden view ends the search of its whole branch, so a shown button inside a hidden container
  // is not found.
  if (!view || view->isHidden()) return nullptr;
  // The view itself is tried before its subviews, and those in their order, so of two buttons with
  // the same title the one met first depth first is returned.
  if (auto button = ui::as<ui::Button>(view); button && button->title() == title) return button;
  for (const auto& sub : view->subviews()) {
    if (auto found = buttonTitled(sub, title)) return found;
  }
  return nullptr;
}

// "#NAME": the front window's view with that identifier, else the person pane's outlet of that
// name; "TITLE": the first shown button with that title. Null when there is none or it is hidden.
std::shared_ptr<ui::View> clickTarget(const ui::Window& window, const std::string& name) {
  const auto content = window.contentView();
  // An empty name also goes the way of titles, where it can match only a button whose title is
  // empty.
  if (name.empty() || name[0] != '#') return buttonTitled(content, name);
  const std::string identifier = name.substr(1);
  // A bare # leaves an empty identifier, which skips both lookups and ends as null.
  auto found = content && !identifier.empty() ? content->findView(identifier) : nullptr;
  if (!found && !identifier.empty()) {
    const Id pane = personPane(window);
    const objc::SEL outlet = objc::sel(identifier);
    // Outlets cover views that carry no identifier of their own. Only the person pane is asked,
    // not the pane on display.
    if (pane && ui::respondsTo(pane, outlet))
      found = ui::as<ui::View>(objc::send<Id>(pane, outlet));
  }
  // A view found by identifier or outlet may sit in a hidden container without being hidden
  // itself, so its ancestors are checked too. The search by title needs no such test, as it does
  // not descend into hidden views.
  return found && !found->isHiddenOrHasHiddenAncestor() ? found : nullptr;
}

CommandResult choose(const Session& session, const std::vector<std::string>& args,
                     CommandContext& context) {
  if (args.size() != 2) {
    context.err << "choose: expected a menu of the person pane (actionMenu) and an item's title\n";
    return CommandResult::kContinue;
  }
  const auto window = frontWindow(session, "choose", context);
  if (!window) return CommandResult::kContinue;
  // Popups are tried first and may belong to either pane. A name that is no popup outlet falls
  // through to the person pane's menus below.
  if (const auto popup = paneOutlet<ui::PopUpButton>(*window, args[0])) {
    const bool picked = popup->choose(args[1]);
    // Gives work queued by the choice a chance to run before the next command looks at the result.
    ns::RunLoop::main().runFor(0.01);
    context.out << "choose " << args[0] << " \"" << args[1] << '"'
                << (picked ? "" : ": no such item, or it is disabled") << '\n';
    return CommandResult::kContinue;
  }
  const Id pane = personPane(*window);
  const objc::SEL outlet = objc::sel(args[0]);
  const auto menu = pane && ui::respondsTo(pane, outlet)
                        ? ui::as<ui::Menu>(objc::send<Id>(pane, outlet))
                        : nullptr;
  if (!menu) {
    context.err << "choose: the person pane has no menu " << args[0] << '\n';
    return CommandResult::kContinue;
  }
  std::shared_ptr<ui::MenuItem> item;
  // Takes the first item with that title at the top level of the menu; submenus are not entered.
  for (const auto& candidate : menu->items()) {
    if (!candidate->isSeparatorItem() && candidate->title() == args[1]) item = candidate;
    if (item) break;
  }
  if (!item) {
    context.err << "choose: no item \"" << args[1] << "\" in " << args[0] << '\n';
    return CommandResult::kContinue;
  }
  const bool sent = item->perform();
  ns::RunLoop::main().runFor(0.01);
  context.out << "choose " << args[0] << " \"" << args[1] << '"'
              << (sent ? "" : ": disabled or nothing took it") << '\n';
  return CommandResult::kContinue;
}

bool parseRow(const std::string& text, long& row) {
  // Digits only, so signs, blanks and fractions are refused: "12" gives 12, while "-1", "+1", "1a"
  // and the empty string return false and leave row untouched. Callers can therefore rely on a row
  // that is not negative.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  row = std::stol(text);
  return true;
}

CommandResult pressKey(const Session& session, const std::vector<std::string>& args,
                       CommandContext& context) {
  if (args.empty()) {
    context.err << "key: expected the characters and modifiers (cmd, ctrl, opt, shift)\n";
    return CommandResult::kContinue;
  }
  // Modifiers are combined as bits, so their order does not matter and a repeated one changes
  // nothing. They are checked before the window is looked up, and an unknown one means that no key
  // is sent.
  unsigned long flags = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "cmd")
      flags |= ui::modifier::kCommand;
    else if (name == "ctrl")
      flags |= ui::modifier::kControl;
    else if (name == "opt")
      flags |= ui::modifier::kOption;
    else if (name == "shift")
      flags |= ui::modifier::kShift;
    else {
      context.err << "key: unknown modifier " << name << " (cmd, ctrl, opt, shift)\n";
      return CommandResult::kContinue;
    }
  }
  const auto window = frontWindow(session, "key", context);
  if (!window) return CommandResult::kContinue;
  const std::string& characters = args[0];
  // Without a first responder the key goes to the window itself.
  ui::keyDown(window->firstResponder() ? window->firstResponder() : Id(window),
              ui::Event::keyDown(characters, flags, characters));
  context.out << "key: " << characters << '\n';
  return CommandResult::kContinue;
}

CommandResult clickHeader(const Session& session, const std::vector<std::string>& args,
                          CommandContext& context) {
  if (args.size() != 1) {
    context.err << "header: expected a table of the person pane (taskTableView...)\n";
    return CommandResult::kContinue;
  }
  const auto table = paneTable(session, args[0], "header", context);
  if (!table) return CommandResult::kContinue;
  // The header lies above the rows, outside the table's own area, hence the negative y in
  // coordinates that grow downward. The pointer is placed before the click so that an action that
  // reads its location finds it over the header.
  pointAt(*table, {5, -5});
  context.out << "header " << args[0] << (table->clickHeader() ? "" : ": nothing took the click")
              << '\n';
  return CommandResult::kContinue;
}

CommandResult clickRow(const Session& session, const std::vector<std::string>& args,
                       CommandContext& context, bool twice) {
  const char* command = twice ? "open-row" : "row";
  long row = 0;
  long column = 0;
  // A column is accepted for a single click only; open-row with three arguments gets the usage
  // message.
  const bool columnGiven = !twice && args.size() == 3;
  // The second number is parsed only when it was given, so column keeps its 0 otherwise.
  if ((args.size() != 2 && !columnGiven) || !parseRow(args[1], row) ||
      (columnGiven && !parseRow(args[2], column))) {
    context.err << command << ": expected a table of the person pane or the pane shown and a row "
                << (twice ? "number\n" : "number, then a column number if not 0\n");
    return CommandResult::kContinue;
  }
  const auto table = paneTable(session, args[0], command, context);
  if (!table) return CommandResult::kContinue;
  // Rows count from 0, so a table of 3 rows takes 0 to 2 and an empty table takes none. The lower
  // bound needs no test because parseRow accepts no sign.
  if (row >= table->numberOfRows()) {
    context.err << command << ": " << args[0] << " has " << table->numberOfRows() << " rows\n";
    return CommandResult::kContinue;
  }
  const ui::Rect rect = table->rectOfRow(row);
  // Five points in from the row's left edge and halfway down it: a row at (0, 40) with a height of
  // 20 puts the pointer at local (5, 50).
  pointAt(*table, {rect.origin.x + 5, rect.origin.y + rect.size.height / 2});
  // Column 0 passes even for a table that lists no columns, since it is the default when none was
  // named. The cast keeps the comparison between signed values.
  if (column >= static_cast<long>(table->tableColumns().size()) && column > 0) {
    context.err << command << ": " << args[0] << " has " << table->tableColumns().size()
                << " columns\n";
    return CommandResult::kContinue;
  }
  // A double click is given the row alone, a single click the column as well.
  const bool sent = twice ? table->doubleClickRow(row) : table->clickRowAction(row, column);
  ns::RunLoop::main().runFor(0.01);
  context.out << command << ' ' << args[0] << ' ' << row
              << (columnGiven ? " " + std::to_string(column) : std::string())
              << (sent ? "" : ": nothing took it") << '\n';
  return CommandResult::kContinue;
}

}  // namespace

// The result tells the caller whether the name was matched, not whether the click worked. False
// means that nothing was found and, as nothing is printed then, the caller can still try the name
// another way. A view that is no button, or a button that is disabled, was matched and has been
// reported, so those return true.
bool clickInFrontWindow(const Session& session, const std::string& name, CommandContext& context) {
  const auto viewer = session.frontViewer();
  const auto window = viewer ? viewer->window() : nullptr;
  const auto target = window ? clickTarget(*window, name) : nullptr;
  const auto button = ui::as<ui::Button>(target);
  if (!target) return false;
  if (!button) {
    context.err << "click: " << name << " is no button\n";
    return true;
  }
  const bool sent = button->performClick();
  ns::RunLoop::main().runFor(0.01);
  context.out << "click " << name << (sent ? "" : ": disabled or nothing took it") << '\n';
  return true;
}

namespace {

// A section table's header and rows as `show` prints them, read from its data source.
void printSectionTable(const Id& source, const std::shared_ptr<ui::TableView>& table,
                       std::ostream& out) {
  // A missing table or one without columns prints nothing, not even a header, so callers can pass
  // an outlet without testing it.
  if (!table || table->tableColumns().empty()) return;
  const auto column = table->tableColumns().front();
  out << "  [" << column->headerCell()->stringValue() << "]\n";
  for (long row = 0; row < table->numberOfRows(); ++row) {
    // The rows are asked of the source passed in, by the table's data source method and for the
    // first column only. That one value is expected to be a dictionary holding the row's texts.
    const ns::Value value = ns::valueOf(objc::send<Id>(
        source, "tableView:objectValueForTableColumn:row:", Id(table), Id(column), row));
    const auto* fields = value.as<ns::Dictionary>();
    // A missing key, a value that is no string and a row that is no dictionary all read as empty
    // text. A row with type Call, title Ann and no desc prints as "0 Call: Ann", without the dash.
    const auto entry = [&](const char* key) {
      const ns::Value* found = fields ? ns::find(*fields, key) : nullptr;
      return found && found->as<std::string>() ? *found->as<std::string>() : std::string();
    };
    out << "    " << row << ' ' << entry("type") << ": " << entry("title");
    if (!entry("desc").empty()) out << " - " << entry("desc");
    out << '\n';
  }
}

}  // namespace

// The person pane as `show` prints it: the card, then each section's header and rows; or the list
// pane's header, rows and Add button when that is on display.
void printPersonPane(const ui::Window& window, std::ostream& out) {
  const Id pane = personPane(window);
  const auto content = window.contentView();
  const auto sidebar = content ? content->findView("QuorvellaSidebar") : nullptr;
  const Id controller = sidebar ? ui::nextResponder(sidebar) : Id();
  // Asked for apart from the person pane, because what is printed depends on which pane is on
  // display.
  const Id current = controller && ui::respondsTo(controller, objc::sel("currentController"))
                         ? objc::send<Id>(controller, "currentController")
                         : Id();
  // The list pane is told by its class name, as its type is not known here. It is printed alone,
  // and the return below keeps the person's card from following it.
  if (current && objc::className(current.get()) == std::string("MRPListController")) {
    printSectionTable(current, ui::as<ui::TableView>(objc::send<Id>(current, "listTableView")),
                      out);
    const auto add = ui::as<ui::Button>(objc::send<Id>(current, "addButton"));
    // The button is shown by the name of its action, or as off when it is missing, disabled or has
    // no action, so the output also tells what a click would send.
    out << "  add: "
        << (add && add->isEnabled() && add->action() ? add->action().name() : std::string("off"))
        << '\n';
    return;
  }
  // Nothing is printed while another pane covers the person pane or while it has no customer, so
  // stale details of a covered pane do not appear.
  if (!pane || current != pane || !objc::send<Id>(pane, "customer")) return;
  const auto text = [](const Id& value) {
    const ns::Value read = ns::valueOf(value);
    return read.as<std::string>() ? *read.as<std::string>() : std::string();
  };
  // The card's fields are found by identifier below the pane's view, unlike the tables, which are
  // read as outlets. A field that is missing or is no control prints as empty text, and the
  // separators stay in place.
  const auto field = [&](const char* outlet) -> std::string {
    const auto root = ui::as<ui::View>(objc::send<Id>(pane, "view"));
    const auto found = root ? ui::as<ui::Control>(root->findView(outlet)) : nullptr;
    return found ? found->stringValue() : std::string();
  };
  const std::string page = text(objc::send<Id>(pane, "customerInfusionsoftURLString"));
  out << "  card: " << field("personName") << " | " << field("personCompany") << " | "
      << field("personAddress") << '\n'
      << "  CRM page: " << (page.empty() ? "none" : page) << '\n';
  // This order is the order of the printed sections. A table that is nil or has no columns is
  // skipped by printSectionTable.
  for (const char* outlet : {"taskTableView", "noteTableView", "fileboxTableView",
                             "sequenceTableView", "tagTableView"}) {
    printSectionTable(pane, ui::as<ui::TableView>(objc::send<Id>(pane, outlet)), out);
  }
}

// The handlers that act on the sidebar keep a reference to the session, so it must outlive the
// command table. Those for the pasteboard and the opened addresses read shared objects and need no
// session.
void addPaneCommands(CommandTable& commands, Session& session) {
  commands.add("key", "key CHARS [cmd] [ctrl] [opt] [shift]",
               "presses a key in the front window, as typed while the message list has focus",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return pressKey(session, args, context);
               });
  commands.add("header", "header TABLE", "clicks the header of a section table of the person pane",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return clickHeader(session, args, context);
               });
  commands.add("row", "row TABLE N [COLUMN]",
               "clicks row N (in column COLUMN, else 0) of a table of the person pane or of the "
               "pane shown (row tagTableView 1 ticks a tag in the tag editor)",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return clickRow(session, args, context, false);
               });
  // Shares clickRow with row; the last argument selects the double click and the command name used
  // in messages.
  commands.add("open-row", "open-row TABLE N",
               "double-clicks row N of a section table of the person pane",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return clickRow(session, args, context, true);
               });
  commands.add("choose", "choose MENU TITLE",
               "chooses an item of a menu of the person pane (choose actionMenu \"Copy Contact\") "
               "or of a popup of the pane shown (choose tagCategoryPopup Interests)",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return choose(session, args, context);
               });
  commands.add("pasteboard", "pasteboard", "prints the text on the general pasteboard",
               [](const std::vector<std::string>&, CommandContext& context) {
                 const auto& text = ui::Pasteboard::general()->string();
                 // The word empty stands for no text at all; a text of no characters prints
                 // nothing after the colon.
                 context.out << "pasteboard: " << (text ? *text : std::string("empty")) << '\n';
                 return CommandResult::kContinue;
               });
  commands.add("opened", "opened",
               "lists the addresses (web pages, downloaded files) the workspace was asked to open",
               [](const std::vector<std::string>&, CommandContext& context) {
                 const auto& opened = ui::Workspace::shared().openedURLs();
                 // The heading is printed even when the list is empty, with none on the same line,
                 // so a reader of the output can tell an empty list from a command that did not
                 // run.
                 context.out << "opened:" << (opened.empty() ? " none" : "") << '\n';
                 for (const auto& address : opened)
                   context.out << "  " << address << '\n';
                 return CommandResult::kContinue;
               });
}

}  // namespace mailsim

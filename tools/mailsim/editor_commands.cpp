// The commands that drive the sidebar's editor on display (the note or the task and appointment
// editor): typing into its fields, choosing in its popups and its kind, setting its dates and
// clicking its buttons; and the editor as text for `show`. The editor is reached through the
// runtime, as the front viewer's sidebar's current pane, and each control by its outlet name.

#include <ostream>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/date_picker.h"
#include "platform/appkit/matrix.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/plist_date.h"
#include "platform/mail/message_viewer.h"
#include "tools/mailsim/sequence_commands.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

using objc::Id;

// The no-date value of the editors' pickers: 2001-01-01 00:00:00 UTC.
constexpr double kNoDate = 978307200.0;

// The sidebar's current pane when it is an editor, or nil.
Id editorOf(const ui::Window& window) {
  // The way goes from the content view to the sidebar view, then to its next responder, which is
  // taken as the controller, and from there to the pane. A break anywhere on it gives nil.
  const auto content = window.contentView();
  const auto sidebar = content ? content->findView("QuorvellaSidebar") : nullptr;
  const Id controller = sidebar ? ui::nextResponder(sidebar) : Id();
  if (!controller || !ui::respondsTo(controller, objc::sel("currentController"))) return nullptr;
  const Id pane = objc::send<Id>(controller, "currentController");
  // Answering isSaving is what marks a pane as an editor here; its class is not looked at, so a
  // new editor must answer it to be reached by these commands.
  return pane && ui::respondsTo(pane, objc::sel("isSaving")) ? pane : nullptr;
}

// Reads an outlet by calling the getter of that name. A name with a colon would be a selector that
// takes arguments, which this call does not pass, so it is turned away along with the empty name.
// A name the editor does not answer gives nil.
Id outletOf(const Id& editor, const std::string& name) {
  if (name.empty() || name.find(':') != std::string::npos) return nullptr;
  const objc::SEL getter = objc::sel(name);
  return ui::respondsTo(editor, getter) ? objc::send<Id>(editor, getter) : nullptr;
}

std::string dateText(const std::optional<ns::Date>& date) {
  // The editors' no-date value is matched exactly; a date even one second away from it is printed
  // as a date.
  if (!date || date->secondsSince1970 == kNoDate) return "none";
  const auto text = ns::plistDateText(*date);
  return text ? *text : std::string("out of range");
}

// A table's rows, one a line, each column's value from the data source: a flag as [x] or [ ].
void printTableRows(ui::TableView& table, std::ostream& out) {
  const Id source = table.dataSource();
  const objc::SEL value = objc::sel("tableView:objectValueForTableColumn:row:");
  out << table.numberOfRows() << " rows";
  // Without a data source that answers the selector the loop does not run, and only the row count
  // is printed.
  for (long row = 0; source && ui::respondsTo(source, value) && row < table.numberOfRows(); ++row) {
    out << "\n      " << row;
    for (const auto& column : table.tableColumns()) {
      // The table is not asked for its cells; the source is asked as the table itself would ask
      // it. A value that is neither a flag nor a string adds nothing to the line.
      const ns::Value shown =
          ns::valueOf(objc::send<Id>(source, value, table.self(), Id(column), row));
      if (const auto* flag = shown.as<bool>()) {
        out << (*flag ? " [x]" : " [ ]");
      } else if (const auto* text = shown.as<std::string>()) {
        out << ' ' << *text;
      }
    }
  }
}

// The first matching type decides the output, so the order counts: in AppKit a popup button is
// also a button, and testing Button first would print only its title and lose the items.
void printControl(const std::string& name, const Id& control, std::ostream& out) {
  out << "    " << name << ": ";
  if (const auto field = ui::as<ui::TextField>(control)) {
    out << '"' << field->stringValue() << '"';
  } else if (const auto text = ui::as<ui::TextView>(control)) {
    out << '"' << text->string() << '"';
  } else if (const auto popup = ui::as<ui::PopUpButton>(control)) {
    out << '"' << popup->titleOfSelectedItem() << "\" of";
    for (const auto& item : popup->items())
      out << " \"" << item->title() << '"';
  } else if (const auto matrix = ui::as<ui::Matrix>(control)) {
    out << matrix->outlineDetail();
  } else if (const auto picker = ui::as<ui::DatePicker>(control)) {
    out << dateText(picker->date());
  } else if (const auto button = ui::as<ui::Button>(control)) {
    out << '"' << button->title() << '"';
  } else if (const auto table = ui::as<ui::TableView>(control)) {
    printTableRows(*table, out);
  }
  // Asked apart from the chain above, so the mark follows whatever text the control printed.
  if (const auto asControl = ui::as<ui::Control>(control); asControl && !asControl->isEnabled()) {
    out << " (off)";
  }
  out << '\n';
}

// Both members are null when no viewer window is open; the window alone is set when its sidebar
// shows no editor.
struct Found {
  std::shared_ptr<ui::Window> window;
  Id editor;
};
// Reports its own errors under the given command name, so a caller only has to test the editor and
// return.
Found frontEditor(const Session& session, const char* command, CommandContext& context) {
  const auto viewer = session.frontViewer();
  const auto window = viewer ? viewer->window() : nullptr;
  if (!window) {
    context.err << command << ": no viewer window is open (try open DIR)\n";
    return {};
  }
  const Id editor = editorOf(*window);
  if (!editor) context.err << command << ": the sidebar shows no editor (try key n or key t)\n";
  return {window, editor};
}

CommandResult typeInto(const Id& editor, const std::vector<std::string>& args,
                       CommandContext& context) {
  // args[0] is the word "type" itself, so outlet and text make three. A text with spaces has to
  // arrive as one argument.
  if (args.size() != 3) {
    context.err << "editor type: expected OUTLET TEXT\n";
    return CommandResult::kContinue;
  }
  const Id control = outletOf(editor, args[1]);
  // Stays false when the control is neither kind of text or when typeText refuses, so both cases
  // end in the one message below.
  bool typed = false;
  if (const auto field = ui::as<ui::TextField>(control)) typed = ui::typeText(*field, args[2]);
  if (const auto text = ui::as<ui::TextView>(control)) typed = ui::typeText(*text, args[2]);
  if (!typed) context.err << "editor type: " << args[1] << " is no editable text of the editor\n";
  return CommandResult::kContinue;
}

CommandResult chooseIn(const Id& editor, const std::vector<std::string>& args,
                       CommandContext& context) {
  if (args.size() != 3) {
    context.err << "editor choose: expected OUTLET TITLE\n";
    return CommandResult::kContinue;
  }
  const Id control = outletOf(editor, args[1]);
  bool chosen = false;
  if (const auto popup = ui::as<ui::PopUpButton>(control)) chosen = popup->choose(args[2]);
  if (const auto matrix = ui::as<ui::Matrix>(control)) {
    for (const auto& cell : matrix->cells()) {
      // A matrix is clicked by tag, so the title is first looked up among the cells to find the
      // tag.
      if (cell.title == args[2]) chosen = matrix->clickCellWithTag(cell.tag);
    }
  }
  if (!chosen) {
    context.err << "editor choose: no item \"" << args[2] << "\" can be chosen in " << args[1]
                << '\n';
  }
  return CommandResult::kContinue;
}

CommandResult setDate(const Id& editor, const std::vector<std::string>& args,
                      CommandContext& context) {
  // The count is tested before args[1] is read, because "editor date" alone has no outlet to look
  // up.
  const auto picker =
      args.size() >= 2 ? ui::as<ui::DatePicker>(outletOf(editor, args[1])) : nullptr;
  // Two forms pass: three arguments ending in "none", or four with a day and a time. From here on,
  // three arguments can only mean "none".
  if (!picker || (args.size() != 3 && args.size() != 4) ||
      (args.size() == 3 && args[2] != "none")) {
    context.err
        << "editor date: expected a date picker OUTLET and YYYY-MM-DD HH:MM (UTC) or none\n";
    return CommandResult::kContinue;
  }
  if (args.size() == 3) {
    // Clearing goes the same way as setting, with the no-date value, which dateText prints as
    // "none".
    picker->userSetDate(ui::dateObject(ns::Date{kNoDate}));
    return CommandResult::kContinue;
  }
  // The two words are joined into one property list date: 2024-05-06 and 09:30 become
  // 2024-05-06T09:30:00Z. Seconds are fixed at zero and the Z makes the time UTC.
  const auto date = ns::parsePlistDateText(args[2] + "T" + args[3] + ":00Z");
  if (!date) {
    context.err << "editor date: " << args[2] << ' ' << args[3] << " is not YYYY-MM-DD HH:MM\n";
    return CommandResult::kContinue;
  }
  picker->userSetDate(ui::dateObject(*date));
  return CommandResult::kContinue;
}

// Searches depth first in subview order and returns the first match; the starting view itself is
// not tested. A hidden button, or one inside a hidden view, is passed over, so of two buttons with
// the same title the visible one is found.
std::shared_ptr<ui::Button> buttonTitled(const ui::View& view, const std::string& title) {
  for (const auto& sub : view.subviews()) {
    const auto button = ui::as<ui::Button>(sub);
    if (button && button->title() == title && !sub->isHiddenOrHasHiddenAncestor()) return button;
    if (auto inner = buttonTitled(*sub, title)) return inner;
  }
  return nullptr;
}

CommandResult clickIn(const Id& editor, const std::vector<std::string>& args,
                      CommandContext& context) {
  if (args.size() != 2) {
    context.err << "editor click: expected TITLE or #OUTLET\n";
    return CommandResult::kContinue;
  }
  std::shared_ptr<ui::Button> button;
  // "#addButton" looks up the outlet addButton, while any other word is taken as a title. The
  // outlet form does not ask whether the button is hidden.
  if (args[1].starts_with('#')) {
    button = ui::as<ui::Button>(outletOf(editor, args[1].substr(1)));
  } else if (const auto controller = ui::as<ui::ViewController>(editor)) {
    // Asks only for a view that is already loaded, so that looking for a button does not itself
    // load the editor's view.
    if (const auto view = controller->viewIfLoaded()) button = buttonTitled(*view, args[1]);
  }
  if (!button) {
    context.err << "editor click: no button " << args[1] << " in the editor\n";
  } else if (!button->performClick()) {
    context.err << "editor click: " << args[1] << " is off\n";
  }
  return CommandResult::kContinue;
}

CommandResult editorCommand(Session& session, const std::vector<std::string>& args,
                            CommandContext& context) {
  // The editor is found afresh for each command, since the pane may have changed since the last
  // one. This comes before the arguments are looked at, so without an editor even a misspelt word
  // gets the "no editor" message.
  const auto found = frontEditor(session, "editor", context);
  if (!found.editor) return CommandResult::kContinue;
  if (args.empty()) {
    printEditorPane(*found.window, context.out);
    return CommandResult::kContinue;
  }
  if (args[0] == "type") return typeInto(found.editor, args, context);
  if (args[0] == "choose") return chooseIn(found.editor, args, context);
  if (args[0] == "date") return setDate(found.editor, args, context);
  if (args[0] == "click") return clickIn(found.editor, args, context);
  if (args[0] == "step") return clickSequenceStep(found.editor, args, context);
  context.err << "editor: expected type, choose, date or click, not " << args[0] << '\n';
  return CommandResult::kContinue;
}

}  // namespace

// Prints nothing when the sidebar shows no editor, so it can be called for a window in any state.
void printEditorPane(const ui::Window& window, std::ostream& out) {
  const Id editor = editorOf(window);
  if (!editor) return;
  out << "  editor: " << objc::className(editor.get()) << '\n';
  // One list serves the different editors: a name the current editor does not answer, or whose
  // outlet is nil, is skipped without a message. The order here is the order of the output.
  for (const char* name :
       {"titleLabel", "typeChoiceMatrix", "descriptionField", "notesView", "actionPopup",
        "userPopup", "priorityPopup", "tagCategoryPopup", "tagTableView", "taskStartDate",
        "taskCompletedDate", "apptStartDate", "apptEndDate", "cancelButton", "addButton"}) {
    if (const Id control = outletOf(editor, name)) printControl(name, control, out);
  }
  printSequenceEditor(editor, out);
  // The busy line is always printed for an editor, and an absent view counts as hidden.
  const auto busy = ui::as<ui::View>(outletOf(editor, "busyView"));
  out << "    busy: ";
  if (!busy || busy->isHidden()) {
    out << "hidden\n";
  } else {
    // The label is reached through the busy view, not the editor; if it is no text field, the text
    // is shown empty.
    const auto label = ui::as<ui::TextField>(objc::send<Id>(busy, "labelField"));
    out << "shown \"" << (label ? label->stringValue() : std::string()) << "\"\n";
  }
}

void addEditorCommands(CommandTable& commands, Session& session) {
  commands.add("editor",
               "editor [type OUTLET TEXT | choose OUTLET TITLE | date OUTLET YYYY-MM-DD HH:MM|none "
               "| click TITLE|#OUTLET]",
               "prints the sidebar's editor, or types, chooses, sets a date (UTC) or clicks in it; "
               "editor step N [COLUMN] clicks row N of the sequence editor's steps (column 1)",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 // The session is captured by reference and must live as long as the command can
                 // run.
                 return editorCommand(session, args, context);
               });
}

}  // namespace mailsim

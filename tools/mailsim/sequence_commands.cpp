/*
 * Prints a sequence editor's controls and steps as text and turns a typed row and column into a
 * click in its steps table. Both operations reach the editor's parts by getter name and accept an
 * editor that lacks them. The steps table is what marks an editor as the right kind: without it
 * printing does nothing and clicking reports an error. Row numbers in the printed list are the
 * ones the click expects, counted from 0.
 */
#include "tools/mailsim/sequence_commands.h"

#include <charconv>

#include "platform/appkit/control.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/responder.h"
#include "platform/appkit/table_view.h"
#include "platform/foundation/collections.h"

namespace mailsim {
namespace {

using objc::Id;

// Asks whether the getter exists before calling it, so an editor of another kind gives null and
// not a failed send.
Id outlet(const Id& editor, const char* name) {
  const objc::SEL getter = objc::sel(name);
  return ui::respondsTo(editor, getter) ? objc::send<Id>(editor, getter) : nullptr;
}

// Skips anything that isn't a view, including null, so a missing control leaves no line.
void printOne(const char* name, const Id& control, std::ostream& out) {
  const auto view = ui::as<ui::View>(control);
  if (!view) return;
  out << "    " << name << ": ";
  // The pop-up is tested before the button because in AppKit a pop-up button is also a button; the
  // other way round its list of items would never be printed.
  if (const auto popup = ui::as<ui::PopUpButton>(control)) {
    out << '"' << popup->titleOfSelectedItem() << "\" of";
    for (const auto& item : popup->items())
      out << " \"" << item->title() << '"';
  } else if (const auto field = ui::as<ui::TextField>(control)) {
    out << '"' << field->stringValue() << '"';
  } else if (const auto button = ui::as<ui::Button>(control)) {
    out << '"' << button->title() << '"';
  }
  // Only controls can be disabled, so a plain view gets no "(off)" mark.
  if (const auto asControl = ui::as<ui::Control>(control); asControl && !asControl->isEnabled()) {
    out << " (off)";
  }
  if (view->isHidden()) out << " (hidden)";
  out << '\n';
}

// The whole text has to be one number that isn't negative. "3x" fails because parsing stops before
// the end, "-1" fails the sign test, and empty or overflowing text gives an error code.
bool parseNumber(const std::string& text, long& value) {
  const auto* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && value >= 0;
}

}  // namespace

void printSequenceEditor(const Id& editor, std::ostream& out) {
  const auto table = ui::as<ui::TableView>(outlet(editor, "stepsTableView"));
  if (!table) return;
  for (const char* name : {"sequenceMenu", "sequenceNameField", "sequenceStatusField",
                           "pauseRestartButton", "removeButton", "detailsButton"}) {
    printOne(name, outlet(editor, name), out);
  }
  out << "    steps:";
  for (const auto& column : table->tableColumns())
    out << " [" << column->identifier() << ']';
  out << '\n';
  if (table->tableColumns().empty()) return;
  // Only the first column's value is printed for each step. It is asked from the editor itself,
  // which answers for the table's contents; a value that isn't text prints as empty.
  const Id column = table->tableColumns().front();
  for (long row = 0; row < table->numberOfRows(); ++row) {
    const ns::Value value = ns::valueOf(objc::send<Id(Id, Id, long)>(
        editor, "tableView:objectValueForTableColumn:row:", Id(table), column, row));
    const auto* text = value.as<std::string>();
    out << "      " << row << ' ' << (text ? *text : std::string()) << '\n';
  }
}

CommandResult clickSequenceStep(const Id& editor, const std::vector<std::string>& args,
                                CommandContext& context) {
  long row = 0;
  long column = 1;
  if ((args.size() != 2 && args.size() != 3) || !parseNumber(args[1], row) ||
      (args.size() == 3 && !parseNumber(args[2], column))) {
    context.err << "editor step: expected a row number and optionally a column number\n";
    return CommandResult::kContinue;
  }
  const auto table = ui::as<ui::TableView>(outlet(editor, "stepsTableView"));
  if (!table) {
    context.err << "editor step: the editor has no steps table\n";
    return CommandResult::kContinue;
  }
  // Both numbers count from 0, so a table with 3 rows takes rows 0 to 2. parseNumber has already
  // ruled out negative ones.
  if (row >= table->numberOfRows() || column >= static_cast<long>(table->tableColumns().size())) {
    context.err << "editor step: the steps table has " << table->numberOfRows() << " rows and "
                << table->tableColumns().size() << " columns\n";
    return CommandResult::kContinue;
  }
  table->clickRowAction(row, column);
  context.out << "editor step " << row << ' ' << column << '\n';
  return CommandResult::kContinue;
}

}  // namespace mailsim

// The person pane's section tables (their data source and delegate, their headers) and its keys.

#include <string>

#include "platform/appkit/event.h"
#include "platform/foundation/collections.h"
#include "plugin/sidebar/customer_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

// Null for an object that is not a control or whose tag belongs to no section, so callers test the
// result before using it.
const PersonSection* sectionOf(const Id& table) {
  const auto shown = ui::as<ui::Control>(table);
  return shown ? personSection(shown->tag()) : nullptr;
}

// The keys that add an entry, with any modifiers; a comma opens the preferences with Command and
// Control both held.
const char* commandForKey(char key, unsigned long modifiers) {
  switch (key) {
    case 't':
      return "addNewTask:";
    case 'a':
      return "addNewAppointment:";
    case 'n':
      return "addNewNote:";
    case 's':
      return "addNewSequence:";
    case 'g':
      return "addNewTag:";
    case 'f':
      return "addNewFile:";
    case ',': {
      constexpr unsigned long both = ui::modifier::kCommand | ui::modifier::kControl;
      // Masking first lets further modifiers through: Command and Control with Shift still match,
      // while Command alone leaves just one of the two bits and gives no command.
      return (modifiers & both) == both ? "showPrefsPanel:" : nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// The section's key doubles as the getter's selector on the person. Without a person or such a
// getter the list is empty, which the table shows as no rows.
std::vector<Id> CustomerController::collection(const PersonSection& section) const {
  const SEL getter = objc::sel(std::string(section.key));
  if (!customer_ || !ui::respondsTo(customer_, getter)) return {};
  return ns::objectsOf(objc::send<Id>(customer_, getter));
}

long CustomerController::numberOfRows(const Id& table) const {
  const auto* section = sectionOf(table);
  return section ? static_cast<long>(collection(*section).size()) : 0;
}

// Fetches the collection anew for each cell and keeps no copy, so the row is turned into a
// dictionary from the person's present records.
Id CustomerController::objectValue(const Id& table, long row) const {
  const auto* section = sectionOf(table);
  const auto records = section ? collection(*section) : std::vector<Id>();
  // The collection may have shrunk since the table asked for its row count, so the row is checked
  // again. An empty text is returned, not nil.
  if (!section || row < 0 || row >= static_cast<long>(records.size())) {
    return ns::ValueObject::make(ns::Value(std::string()));
  }
  return ns::ValueObject::make(
      ns::Value(rowDictionary(*section, records[static_cast<std::size_t>(row)])));
}

// The sections tagged 100 and 101 get rows of double height; the others, and an unknown table, get
// 20.
double CustomerController::heightOfRow(const Id& table) {
  const auto* section = sectionOf(table);
  return section && (section->tag == 100 || section->tag == 101) ? 40.0 : 20.0;
}

// Runs when the person or this collection changes. The rows are reloaded even if the table has no
// column to carry the title.
void CustomerController::refreshSection(const PersonSection& section) {
  const auto shown = table(section);
  if (!shown) return;
  const std::string title = headerTitle(section, static_cast<long>(collection(section).size()));
  if (!shown->tableColumns().empty() && shown->tableColumns().front()->headerCell()) {
    shown->tableColumns().front()->headerCell()->setStringValue(title);
  }
  shown->reloadData();
}

void CustomerController::keyDown(const Id& event, const Id& proxy) {
  const auto key = ui::as<ui::Event>(event);
  const std::string characters = key ? key->charactersIgnoringModifiers() : std::string();
  // An object that is not a key event gives no characters, so key is not dereferenced when it is
  // null.
  const char* command =
      characters.empty() ? nullptr : commandForKey(characters.front(), key->modifierFlags());
  if (command) {
    ui::doCommandBySelector(proxy, objc::sel(command));
    return;
  }
  // Keys without a command move on to the responder after the proxy, so the rest of the chain can
  // still handle them.
  ui::keyDown(ui::nextResponder(proxy), event);
}

}  // namespace qv::sidebar

/*
 * Turns clicks in the section tables into a pushed list pane or an action sent to the sidebar. For
 * a header click, showList finds the section by the table's tag, and openListPane fills and pushes
 * a single list pane that serves all sections. For a row, showItem asks the table's data source
 * for the type and maps it to one of the person's collections and an action. The pane, its view
 * and the person are held by the sidebar, so nothing about a click is remembered between calls.
 */
#include "plugin/sidebar/sidebar_open.h"

#include <string>

#include "platform/appkit/pointer.h"
#include "platform/appkit/table_view.h"
#include "platform/foundation/collections.h"
#include "plugin/sidebar/list_controller.h"
#include "plugin/sidebar/person_sections.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "plugin/sidebar/sidebar_seams.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

// The bottom edge of the table's last row in its own (flipped) coordinates; 0 without rows.
double lastRowBottom(const ui::TableView& table) {
  const long rows = table.numberOfRows();
  return rows == 0 ? 0.0 : table.rectOfRow(rows - 1).maxY();
}

// Cuts at the first " (", so "Tasks (3)" becomes "Tasks"; a title without it is returned
// unchanged.
std::string cutBeforeCount(std::string title) {
  if (const auto at = title.find(" ("); at != std::string::npos) title.resize(at);
  return title;
}

// The list pane, made once per sidebar (its view joining the pane views), configured for the
// section and pushed.
void openListPane(SidebarController& sidebar, const PersonSection& section,
                  const std::string& title, double rowHeight) {
  // The sidebar keeps the pane under its class name, so the block below runs until a pane could be
  // made once and is skipped from then on.
  Id pane = sidebar.editorController(kListControllerClass);
  if (!pane) {
    objc::Class* cls = objc::getClass(kListControllerClass);
    if (cls == nullptr) return;
    pane = objc::send<Id>(objc::createInstance(cls),
                          "initWithNibName:bundle:", std::string(kListInterface), Id());
    if (!pane) return;
    sidebar.keepEditorController(kListControllerClass, pane);
    // The list is changed in a copy and set whole, because the setter is what sends the change
    // notices. outgoingView searches these views when the current pane's view is not on screen.
    auto views = sidebar.allControllerViews();
    if (const auto controller = ui::as<ui::ViewController>(pane)) {
      if (auto view = controller->view()) views.push_back(std::move(view));
    }
    sidebar.setAllControllerViews(std::move(views));
  }
  const auto list = std::dynamic_pointer_cast<ListController>(pane);
  if (!list) return;
  // All values are set anew on each opening, as the pane may still hold another section or person.
  // They are set before the push, because the transition sends viewWillShow to the pane.
  list->setItemsKey(std::string(section.key));
  list->setCustomer(sidebar.customer());
  list->setRowHeight(rowHeight);
  list->setTableTitle(title);
  list->setAddSelector(objc::sel(section.addAction));
  sidebar.pushController(pane);
}

// Asks the data source for the value of the first column, which is expected to be a dictionary
// with a "type" string. Any missing link in that chain gives an empty string.
std::string rowType(ui::TableView& table, long row) {
  static const SEL value = objc::sel("tableView:objectValueForTableColumn:row:");
  const Id source = table.dataSource();
  if (!source || !ui::respondsTo(source, value) || table.tableColumns().empty()) return {};
  const Id column = table.tableColumns().front();
  const ns::Value dictionary =
      ns::valueOf(objc::send<Id>(source, value, table.self(), column, row));
  const auto* fields = dictionary.as<ns::Dictionary>();
  const ns::Value* type = fields ? ns::find(*fields, "type") : nullptr;
  const auto* text = type ? type->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

// The key serves as the getter's selector. The row is checked against the collection, so with 3
// records row 3 gives null, as does a person without that getter.
Id recordAt(const Id& customer, const char* key, long row) {
  const SEL getter = objc::sel(key);
  if (!customer || !ui::respondsTo(customer, getter)) return nullptr;
  const auto records = ns::objectsOf(objc::send<Id>(customer, getter));
  if (row < 0 || row >= static_cast<long>(records.size())) return nullptr;
  return records[static_cast<std::size_t>(row)];
}

}  // namespace

void showList(SidebarController& sidebar, const Id& sender) {
  static const SEL height = objc::sel("tableView:heightOfRow:");
  const auto table = ui::as<ui::TableView>(sender);
  // A click on a row has a clicked row of 0 or more and is left to showItem.
  if (!table || table->clickedRow() >= 0) return;
  const auto* section = personSection(table->tag());
  if (!section) return;
  const ui::Point at = ui::convertFromWindow(*table, ui::pointerLocation());
  // In flipped coordinates y grows downwards. With the last row ending at 40, a y of 41 is
  // ignored, while a negative y, above the rows, passes.
  if (at.y > lastRowBottom(*table)) return;
  const Id delegate = table->delegate();
  // The delegate's height for row 0 goes before the table's own and becomes the one row height of
  // the list pane.
  const double rowHeight = delegate && ui::respondsTo(delegate, height)
                               ? objc::send<double>(delegate, height, sender, 0L)
                               : table->rowHeight();
  std::string title;
  if (!table->tableColumns().empty() && table->tableColumns().front()->headerCell()) {
    title = cutBeforeCount(table->tableColumns().front()->headerCell()->stringValue());
  }
  openListPane(sidebar, *section, title, rowHeight);
}

void showItem(SidebarController& sidebar, const Id& sender) {
  const auto table = ui::as<ui::TableView>(sender);
  if (!table) return;
  const long row = table->clickedRow();
  if (row < 0) return;
  const std::string type = rowType(*table, row);
  const Id me = sidebar.self();
  const Id customer = sidebar.customer();
  // Looks up the record and sends the action to the sidebar itself. An action without a registered
  // method is passed by name to actionNotBuilt; without a record nothing happens.
  const auto open = [&](const char* key, const char* action) {
    const Id record = recordAt(customer, key, row);
    if (!record) return;
    const SEL selector = objc::sel(action);
    if (ui::respondsTo(me, selector)) {
      objc::send<void>(me, selector, record);
    } else {
      actionNotBuilt(action);
    }
  };
  // Tasks and appointments lie in the same collection, so the clicked row indexes both kinds
  // together.
  if (type == "task" || type == "appt") {
    open("tasks", "editTask:");
  } else if (type == "note") {
    open("notes", "editNote:");
  } else if (type == "sequence") {
    open("sequences", "editSequence:");
  } else if (type != "tag") {
    // Types not named above end here, an empty one included; a tag row opens nothing.
    open("files", "downloadAndOpenFile:");
  }
}

}  // namespace qv::sidebar

// The window interface "MRPSearchPersonWindow": the search sheet (title and error title in one
// place, the three criteria, the busy view, Cancel with tag 0 and Search with tag 1, both sending
// doneWithWindow:) and the list sheet of several results (a one-column table, Cancel tag 0, Add
// tag 1 and Send tag 2, all sending personSelectedFromList:, laid out by constraints of the
// sheet's content view). Controls target the owner.

#include "platform/appkit/cell.h"
#include "platform/appkit/control.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/visual_format.h"
#include "platform/appkit/window.h"
#include "plugin/sidebar/editors/busy_view.h"
#include "plugin/sidebar/windows/search_person_controller.h"
#include "plugin/sidebar/windows/window_text.h"

namespace qv::sidebar {
namespace {

std::string localized(std::string_view key) {
  return windowText(key);
}

std::shared_ptr<ui::Button> button(ui::InterfaceBuilder& b, const char* title, const char* action,
                                   long tag, ui::Rect frame) {
  auto made = ui::Button::make(localized(title), objc::sel(action), b.owner(), frame);
  made->setTag(tag);
  return made;
}

void buildSearchWindow(ui::InterfaceBuilder& b) {
  auto window = ui::Window::make({{0, 0}, {460, 230}});
  window->setTitle(localized("Find Person"));
  const auto content = window->contentView();
  auto title =
      ui::TextField::label(localized("SEARCH_CUSTOMER_DESCRIPTION"), {{20, 170}, {420, 20}});
  auto error = ui::TextField::label("", {{20, 170}, {420, 20}});
  auto first = ui::TextField::make("", {{20, 130}, {200, 22}});
  auto last = ui::TextField::make("", {{240, 130}, {200, 22}});
  auto company = ui::TextField::make("", {{20, 95}, {420, 22}});
  auto cancel = button(b, "CANCEL", "doneWithWindow:", 0, {{260, 15}, {90, 30}});
  auto search = button(b, "Search", "doneWithWindow:", 1, {{350, 15}, {90, 30}});
  auto busy = BusyView::make({{0, 0}, {460, 208}});
  for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
           title, error, first, last, company, cancel, search, busy})
    content->addSubview(view);
  b.setTopLevel(window);
  b.connect("window", window);
  b.connect("titleField", title);
  b.connect("errorTitleField", error);
  b.connect("firstNameField", first);
  b.connect("lastNameField", last);
  b.connect("companyField", company);
  b.connect("cancelButton", cancel);
  b.connect("addButton", search);
  b.connect("busyView", busy);

  auto results = ui::Window::make({{0, 0}, {460, 300}});
  results->setTitle(localized("Find Person"));
  auto table = ui::TableView::make({{20, 60}, {420, 210}});
  table->addTableColumn(ui::TableColumn::make("name", localized("Name")));
  auto listCancel =
      button(b, "CANCEL", "personSelectedFromList:", kSearchActionCancel, {{140, 15}, {90, 30}});
  auto send =
      button(b, "SEND", "personSelectedFromList:", kSearchActionSend, {{240, 15}, {90, 30}});
  auto add = button(b, "ADD_TO_CONTACT", "personSelectedFromList:", kSearchActionAddAddress,
                    {{340, 15}, {100, 30}});
  const auto row = results->contentView();
  for (const auto& view :
       std::initializer_list<std::shared_ptr<ui::View>>{table, listCancel, send, add})
    row->addSubview(view);
  // The button row as drawn: Cancel at the left, Send spaced before Add at the right edge, Add the
  // default button. The controller rearranges Send for each list.
  add->setKeyEquivalent("\r");
  for (const auto& format : {"|-20-[listCancel]", "[send]-12-[add]-20-|"}) {
    auto made = ui::constraintsWithVisualFormat(
        format, {}, {{"listCancel", listCancel}, {"send", send}, {"add", add}});
    if (made) row->addConstraints(*made);
  }
  b.connect("resultsWindow", results);
  b.connect("resultsTableView", table);
  b.connect("selectSendEmailButton", send);
  b.connect("selectAddEmailButton", add);
}

const ui::InterfaceRegistrar kSearchWindow{kSearchPersonWindowInterface, &buildSearchWindow};

}  // namespace
}  // namespace qv::sidebar

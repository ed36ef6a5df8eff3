#pragma once

// The list pane, runtime class "MRPListController" (a view controller whose view comes from the
// interface "MRPListView"): one section of the person (tasks, notes, files, sequences or tags) as
// a full-height list under a header that names the section and counts its entries, with an Add
// button that sends the section's add action and a Back button (goBack:), both along the
// responder chain. The sidebar makes it once and sets its person, key, title, row height and add
// action before each push.
//
// Only while shown does it follow the person's collection (a change reloads the rows and the
// header) and the CRM client's list answers (MRPLoadSucceededNotification reloads the rows); each
// showing starts both for the person and key it has then, each hiding ends them.
//
// Runtime interface: initWithNibName:bundle: (rowHeight 17), awakeFromNib, viewWillShow,
// viewWillHide, updateList:, listTableView, addButton, tableTitle, customer, itemsKey, items,
// rowHeight, addSelector (each with its setter), numberOfRowsInTableView:,
// tableView:objectValueForTableColumn:row:, tableView:heightOfRow:. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"
#include "platform/objc/observing.h"

namespace qv::sidebar {

inline constexpr const char* kListControllerClass = "MRPListController";
inline constexpr const char* kListInterface = "MRPListView";
inline constexpr double kListDefaultRowHeight = 17.0;

// A list row of a record, by what the record answers: name (a sequence when it also answers
// steps, else a tag), label (an appointment, a task or a note, with its due phrase), fileName;
// else an untitled note. Built title, type, desc; the first missing value ends it.
ns::Dictionary listRow(const objc::Id& record);

class ListController final : public ui::ViewController {
 public:
  explicit ListController(objc::Class* cls) noexcept : ViewController(cls) {}

  std::shared_ptr<ui::TableView> listTableView() const { return table_.lock(); }
  void setListTableView(const objc::Id& table) { table_ = ui::as<ui::TableView>(table); }
  std::shared_ptr<ui::Button> addButton() const { return add_.lock(); }
  void setAddButton(const objc::Id& button) { add_ = ui::as<ui::Button>(button); }

  const std::string& tableTitle() const { return title_; }
  void setTableTitle(std::string title) { title_ = std::move(title); }
  objc::Id customer() const { return customer_; }
  void setCustomer(objc::Id customer) { customer_ = std::move(customer); }
  const std::string& itemsKey() const { return itemsKey_; }
  void setItemsKey(std::string key) { itemsKey_ = std::move(key); }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  objc::SEL addSelector() const { return addSelector_; }
  void setAddSelector(objc::SEL selector) { addSelector_ = selector; }

  // The person's value for itemsKey; empty without a person or when it has no such collection.
  std::vector<objc::Id> items() const;

  void awakeFromNib();
  void viewWillShow();
  void viewWillHide();
  void updateList();
  // The header of the first column: the title, with the count when there are entries.
  void refreshHeader();

  long numberOfRows() const { return static_cast<long>(items().size()); }
  // The row's dictionary; the empty string at or past the end.
  ns::Value objectValue(long row) const;

  void tearDown();

 private:
  std::weak_ptr<ui::TableView> table_;
  std::weak_ptr<ui::Button> add_;
  std::string title_;
  objc::Id customer_;
  std::string itemsKey_;
  double rowHeight_ = kListDefaultRowHeight;
  objc::SEL addSelector_{};
  ns::ObserverToken loadObserver_;
  objc::Observation itemsObservation_;
};

}  // namespace qv::sidebar

/*
 * Keeps a table's row count, selection, columns and click state, and exposes them as runtime
 * methods. The row count is cached in rows_ until reloadData or a new data source clears it, and
 * range checks, drawing and selection all go through numberOfRows. Selection edits build a new set
 * and hand it to changeSelection, the one place that stores it and posts the notification. User
 * clicks go from clickRow, which consults the delegate, to sendWithClick, which publishes the
 * clicked cell while the action runs. The data source and delegate are held weakly, so each use
 * locks them first.
 */
#include "platform/appkit/table_view.h"

#include <algorithm>

#include "platform/appkit/application.h"
#include "platform/appkit/object_factory.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// Thin adapters from selectors to the C++ methods, so that messages and direct calls share the
// same checks and state.
void addTableViewMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("dataSource", objc::imp([](TableView& self, SEL) { return self.dataSource(); }));
  add("setDataSource:",
      objc::imp([](TableView& self, SEL, Id source) { self.setDataSource(source); }));
  add("delegate", objc::imp([](TableView& self, SEL) { return self.delegate(); }));
  add("setDelegate:",
      objc::imp([](TableView& self, SEL, Id delegate) { self.setDelegate(delegate); }));
  add("numberOfRows", objc::imp([](TableView& self, SEL) { return self.numberOfRows(); }));
  add("reloadData", objc::imp([](TableView& self, SEL) { self.reloadData(); }));
  add("selectedRow", objc::imp([](TableView& self, SEL) { return self.selectedRow(); }));
  add("numberOfSelectedRows",
      objc::imp([](TableView& self, SEL) { return self.numberOfSelectedRows(); }));
  add("isRowSelected:",
      objc::imp([](TableView& self, SEL, long row) { return self.isRowSelected(row); }));
  // Goes straight to selectRowIndexes, so the delegate is not consulted here as it is for
  // clickRow.
  add("selectRow:byExtendingSelection:", objc::imp([](TableView& self, SEL, long row, bool extend) {
        self.selectRowIndexes({row}, extend);
      }));
  add("deselectRow:", objc::imp([](TableView& self, SEL, long row) { self.deselectRow(row); }));
  add("deselectAll:", objc::imp([](TableView& self, SEL, Id) { self.deselectAll(); }));
  add("acceptsFirstResponder", objc::imp([](TableView&, SEL) { return true; }));
  // The array is filled from the columns present at the time of the call; changing it does not
  // change the table's own list.
  add("tableColumns", objc::imp([](TableView& self, SEL) -> Id {
        return ns::ArrayObject::make({self.tableColumns().begin(), self.tableColumns().end()});
      }));
  // An argument that is not a TableColumn is ignored.
  add("addTableColumn:", objc::imp([](TableView& self, SEL, Id column) {
        if (auto typed = as<TableColumn>(column)) self.addTableColumn(typed);
      }));
  add("headerView", objc::imp([](TableView& self, SEL) -> Id { return self.headerView(); }));
  add("doubleAction", objc::imp([](TableView& self, SEL) { return self.doubleAction(); }));
  add("setDoubleAction:",
      objc::imp([](TableView& self, SEL, SEL action) { self.setDoubleAction(action); }));
  add("clickedRow", objc::imp([](TableView& self, SEL) { return self.clickedRow(); }));
  add("clickedColumn", objc::imp([](TableView& self, SEL) { return self.clickedColumn(); }));
  add("rowHeight", objc::imp([](TableView& self, SEL) { return self.rowHeight(); }));
  add("setRowHeight:",
      objc::imp([](TableView& self, SEL, double height) { self.setRowHeight(height); }));
  // Rows are measured downwards from the top edge, so rectOfRow's growing y values depend on this
  // answer.
  add("isFlipped", objc::imp([](TableView&, SEL) { return true; }));
}

const objc::ClassRegistrar kTableViewRegistrar{{.name = kTableViewClass,
                                                .superclass = kControlClass,
                                                .factory = objc::instanceFactory<TableView>(),
                                                .setup = &addTableViewMethods}};

}  // namespace

std::shared_ptr<TableView> TableView::make(Rect frame, const char* className) {
  return makeView<TableView>(className, frame);
}

// Const but lazy, hence the mutable header_. The width is taken from the table's frame at the
// first call and is not refreshed here when the table is resized later.
std::shared_ptr<View> TableView::headerView() const {
  if (!header_) header_ = View::make({{0.0, 0.0}, {frame().size.width, 17.0}});
  return header_;
}

void TableView::addTableColumn(const std::shared_ptr<TableColumn>& column) {
  if (column) columns_.push_back(column);
}

void TableView::removeTableColumn(const std::shared_ptr<TableColumn>& column) {
  std::erase(columns_, column);
}

// Adds up the heights of the rows above, so the cost grows with the row number. With delegate
// heights 10, 20 and 30, row 2 gets y = 30 and height 30; with no answer from the delegate and the
// default height of 17, it gets y = 34 and height 17.
Rect TableView::rectOfRow(long row) const {
  static const SEL height = objc::sel("tableView:heightOfRow:");
  if (row < 0 || row >= numberOfRows()) return {};
  const Id delegate = delegate_.lock();
  const bool asks = respondsTo(delegate, height);
  // The message needs a non-const object, while this method is const; the cast changes only the
  // type of the pointer.
  const Id me = std::const_pointer_cast<Object>(weak_from_this().lock());
  double y = 0.0;
  // No end condition is needed: row was checked to be at least 0 and below the row count, so the
  // index reaches it.
  for (long index = 0;; ++index) {
    const double h = asks ? objc::send<double>(delegate, height, me, index) : rowHeight_;
    if (index == row) return {{0.0, y}, {frame().size.width, h}};
    y += h;
  }
}

// The handler reads clickedRow and clickedColumn to learn what was hit, so both are set before the
// action goes out and put back to -1 afterwards. A null action sends nothing and returns false.
bool TableView::sendWithClick(SEL action, long row, long column) {
  clickedRow_ = row;
  clickedColumn_ = column;
  const bool sent = action && Application::shared().sendAction(action, target(), self());
  clickedRow_ = -1;
  clickedColumn_ = -1;
  return sent;
}

// Leaves the selection alone and sends the same action as a row click; the handler tells them
// apart by the clicked row of -1.
bool TableView::clickHeader(long column) {
  if (column < 0 || column >= static_cast<long>(columns_.size())) return false;
  return sendWithClick(action(), -1, column);
}

bool TableView::clickRowAction(long row, long column) {
  // Column 0 passes even when there are no columns; any higher number must name an existing one.
  // With 2 columns, 0 and 1 are accepted and 2 is refused.
  if (column < 0 || (column > 0 && column >= static_cast<long>(columns_.size()))) return false;
  // The selection changes before the action is sent, so the handler sees the new selection.
  // Observers of the selection notification run earlier still, while clickedRow is -1. A refusal
  // by the delegate also stops the action.
  if (!clickRow(row)) return false;
  return sendWithClick(action(), row, column);
}

bool TableView::doubleClickRow(long row) {
  if (row < 0 || row >= numberOfRows()) return false;
  // The result is ignored on purpose of the flow: a delegate that refuses the selection does not
  // stop the double action.
  clickRow(row);
  return sendWithClick(doubleAction_, row, 0);
}

void TableView::drawRows() {
  static const SEL value = objc::sel("tableView:objectValueForTableColumn:row:");
  static const SEL draw = objc::sel("drawWithFrame:inView:");
  const Id source = dataSource_.lock();
  const long rows = numberOfRows();
  // One cell per column is reused for all rows, so each value must be set just before that cell is
  // drawn; setting all values first would draw the last row's value everywhere.
  for (long row = 0; row < rows; ++row) {
    const Rect frame = rectOfRow(row);
    for (const auto& column : columns_) {
      const auto cell = column->dataCell();
      if (!cell) continue;
      // Without a data source that supplies values, the cell is drawn with whatever value it
      // already holds.
      if (source && respondsTo(source, value)) {
        cell->setObjectValue(objc::send<Id>(source, value, self(), Id(column), row));
      }
      if (respondsTo(cell, draw)) objc::send<void(const Rect*, Id)>(cell, draw, &frame, self());
    }
  }
}

// Columns are laid side by side from x = 0. In a table 300 wide with columns of 100, 80 and 50,
// column 2 starts at 180 and is 120 wide, not 50, because the last one fills the rest.
Rect TableView::headerRectOfColumn(long column) const {
  const long count = static_cast<long>(columns_.size());
  if (column < 0 || column >= count) return {};
  const double height = headerView()->frame().size.height;
  double x = 0.0;
  for (long index = 0; index < column; ++index)
    x += columns_[static_cast<std::size_t>(index)]->width();
  // When the earlier columns already exceed the table's width the remainder is negative, so it is
  // raised to 0.
  const double width = column == count - 1 ? std::max(frame().size.width - x, 0.0)
                                           : columns_[static_cast<std::size_t>(column)]->width();
  return {x, 0.0, width, height};
}

void TableView::drawHeader() {
  static const SEL draw = objc::sel("drawWithFrame:inView:");
  const Id header = headerView();
  for (std::size_t index = 0; index < columns_.size(); ++index) {
    const auto cell = columns_[index]->headerCell();
    if (!cell || !respondsTo(cell, draw)) continue;
    const Rect frame = headerRectOfColumn(static_cast<long>(index));
    objc::send<void(const Rect*, Id)>(cell, draw, &frame, header);
  }
}

// The cached count belonged to the old source. The selection stays as it is until reloadData trims
// it against the new count.
void TableView::setDataSource(const Id& dataSource) {
  dataSource_ = dataSource;
  rows_.reset();
}

// Asks the data source once and keeps the answer, so rows added to the source later stay unseen
// until reloadData. No source, or a negative answer, counts as 0 rows.
long TableView::numberOfRows() const {
  static const SEL count = objc::sel("numberOfRowsInTableView:");
  if (!rows_) {
    const Id source = dataSource_.lock();
    const long rows =
        source ? objc::send<long>(source, count,
                                  std::const_pointer_cast<Object>(weak_from_this().lock()))
               : 0;
    rows_ = rows < 0 ? 0 : rows;
  }
  return *rows_;
}

// The cache must be cleared before numberOfRows is called, or the old count would come back. With
// rows 1, 4 and 7 selected and a new count of 5, rows 1 and 4 stay selected.
void TableView::reloadData() {
  rows_.reset();
  const long rows = numberOfRows();
  IndexSet kept;
  for (long row : selection_) {
    if (row < rows) kept.insert(row);
  }
  // lastSelected_ may now name a dropped row; selectedRow copes by falling back to the highest row
  // kept.
  changeSelection(std::move(kept), lastSelected_);
}

// lastSelected_ is a hint that may be stale, so it counts only while it is in the set. With {2, 5}
// selected and 2 chosen last the answer is 2; after deselectRow(2) it is 5.
long TableView::selectedRow() const {
  if (selection_.contains(lastSelected_)) return lastSelected_;
  return selection_.empty() ? -1 : *selection_.rbegin();
}

// Rows outside the table are skipped one by one. For {2, 5, 9} in a table of 6 rows, 2 and 5 are
// selected and 5 becomes the last, since a set is walked in ascending order. Without extend, a
// request with no valid row clears the selection.
void TableView::selectRowIndexes(const IndexSet& rows, bool extend) {
  IndexSet selection = extend ? selection_ : IndexSet{};
  long last = lastSelected_;
  const long count = numberOfRows();
  for (long row : rows) {
    if (row < 0 || row >= count) continue;
    selection.insert(row);
    last = row;
  }
  changeSelection(std::move(selection), last);
}

void TableView::deselectRow(long row) {
  IndexSet selection = selection_;
  selection.erase(row);
  changeSelection(std::move(selection), lastSelected_);
}

void TableView::deselectAll() {
  changeSelection({}, -1);
}

// The general question comes first, and a refusal there means the question about this row is not
// asked. The range check precedes both, so the delegate is not asked about a row outside the
// table.
bool TableView::clickRow(long row, bool extend) {
  static const SEL shouldChange = objc::sel("selectionShouldChangeInTableView:");
  static const SEL shouldSelect = objc::sel("tableView:shouldSelectRow:");
  if (row < 0 || row >= numberOfRows()) return false;
  const Id delegate = delegate_.lock();
  if (respondsTo(delegate, shouldChange) && !objc::send<bool>(delegate, shouldChange, self())) {
    return false;
  }
  if (respondsTo(delegate, shouldSelect) &&
      !objc::send<bool>(delegate, shouldSelect, self(), row)) {
    return false;
  }
  selectRowIndexes({row}, extend);
  return true;
}

// The last row is stored before the comparison, so extending the selection to a row already in it
// can change selectedRow without a notification. The new set is in place before the post, so
// observers read the new selection.
void TableView::changeSelection(IndexSet selection, long last) {
  lastSelected_ = last;
  if (selection == selection_) return;
  selection_ = std::move(selection);
  ns::NotificationCenter::defaultCenter().post(kTableViewSelectionDidChangeNotification, self());
}

std::string TableView::outlineDetail() const {
  std::string text = "rows=" + std::to_string(numberOfRows());
  if (selection_.empty()) return text + " selected=none";
  text += " selected=";
  bool first = true;
  for (long row : selection_) {
    if (!first) text += ",";
    text += std::to_string(row);
    first = false;
  }
  return text;
}

}  // namespace ui

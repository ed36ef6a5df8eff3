#include "platform/appkit/table_view.h"

#include "platform/foundation/notification_center.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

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
  add("selectRow:byExtendingSelection:", objc::imp([](TableView& self, SEL, long row, bool extend) {
        self.selectRowIndexes({row}, extend);
      }));
  add("deselectRow:", objc::imp([](TableView& self, SEL, long row) { self.deselectRow(row); }));
  add("deselectAll:", objc::imp([](TableView& self, SEL, Id) { self.deselectAll(); }));
  add("acceptsFirstResponder", objc::imp([](TableView&, SEL) { return true; }));
}

const objc::ClassRegistrar kTableViewRegistrar{{.name = kTableViewClass,
                                                .superclass = kControlClass,
                                                .factory = objc::instanceFactory<TableView>(),
                                                .setup = &addTableViewMethods}};

}  // namespace

std::shared_ptr<TableView> TableView::make(Rect frame, const char* className) {
  return makeView<TableView>(className, frame);
}

void TableView::setDataSource(const Id& dataSource) {
  dataSource_ = dataSource;
  rows_.reset();
}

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

void TableView::reloadData() {
  rows_.reset();
  const long rows = numberOfRows();
  IndexSet kept;
  for (long row : selection_) {
    if (row < rows) kept.insert(row);
  }
  changeSelection(std::move(kept), lastSelected_);
}

long TableView::selectedRow() const {
  if (selection_.contains(lastSelected_)) return lastSelected_;
  return selection_.empty() ? -1 : *selection_.rbegin();
}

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

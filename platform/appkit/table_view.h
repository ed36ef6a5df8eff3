#pragma once

// Table views: the number of rows comes from the data source (numberOfRowsInTableView:, asked on
// first use and at every reloadData); the selection is a set of row indexes. Every change of the
// selection, however made, posts kTableViewSelectionDidChangeNotification (object: the table) on
// the default notification centre; observe it rather than expecting a delegate message. A click
// (clickRow) asks the delegate first, through selectionShouldChangeInTableView: and
// tableView:shouldSelectRow: when it implements them; selecting from code asks nobody. Rows
// outside the table are never selected.
//
// Runtime class "NSTableView" (a control) adds: dataSource, setDataSource:, delegate,
// setDelegate:, numberOfRows, reloadData, selectedRow, numberOfSelectedRows, isRowSelected:,
// selectRow:byExtendingSelection:, deselectRow:, deselectAll:; it accepts first responder.
// Main thread only.

#include <memory>
#include <optional>
#include <set>

#include "platform/appkit/control.h"

namespace ui {

inline constexpr const char* kTableViewClass = "NSTableView";
inline constexpr const char* kTableViewSelectionDidChangeNotification =
    "NSTableViewSelectionDidChangeNotification";

using IndexSet = std::set<long>;

class TableView : public Control {
 public:
  explicit TableView(objc::Class* cls) noexcept : Control(cls) {}

  static std::shared_ptr<TableView> make(Rect frame = {}, const char* className = kTableViewClass);

  objc::Id dataSource() const { return dataSource_.lock(); }
  void setDataSource(const objc::Id& dataSource);
  objc::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const objc::Id& delegate) { delegate_ = delegate; }

  long numberOfRows() const;
  // Counts the rows again; selected rows past the new end are deselected.
  void reloadData();

  const IndexSet& selectedRowIndexes() const { return selection_; }
  // The row selected last that is still selected, else the highest selected row; -1 for none.
  long selectedRow() const;
  long numberOfSelectedRows() const { return static_cast<long>(selection_.size()); }
  bool isRowSelected(long row) const { return selection_.contains(row); }

  // Replaces the selection, or adds to it when extending.
  void selectRowIndexes(const IndexSet& rows, bool extend);
  void deselectRow(long row);
  void deselectAll();
  // A click on a row, as the user makes it; false when the delegate refused or the row is not in
  // the table.
  bool clickRow(long row, bool extend = false);

  std::string outlineDetail() const override;

 private:
  void changeSelection(IndexSet selection, long last);

  objc::WeakId dataSource_;
  objc::WeakId delegate_;
  mutable std::optional<long> rows_;
  IndexSet selection_;
  long lastSelected_ = -1;
};

}  // namespace ui

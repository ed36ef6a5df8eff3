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
//
// Columns, header and clicks: tableColumns, addTableColumn:, headerView (a view whose frame
// height is the header's), doubleAction, setDoubleAction:, clickedRow, clickedColumn (both -1
// outside a click; a click in the header has row -1), rowHeight, setRowHeight:, isFlipped (YES).
// rectOfRow stacks the rows from the top, each as high as the delegate's tableView:heightOfRow:
// answers, else rowHeight. clickHeader, clickRowAction and doubleClickRow are the user's
// clicks: they set the clicked row and column for the time the action is sent. drawRows fills each
// column's one data cell with the data source's tableView:objectValueForTableColumn:row: row by
// row and sends it drawWithFrame:inView: when it has that method, as the platform draws;
// drawHeader sends each column's header cell drawWithFrame:inView: with its rectangle in the header
// view (each column as wide as its width, the last one taking the rest of the table's width).
// Both draw into the current graphics context.
// Main thread only.

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/appkit/cell.h"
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

  const std::vector<std::shared_ptr<TableColumn>>& tableColumns() const { return columns_; }
  void addTableColumn(const std::shared_ptr<TableColumn>& column);
  // Takes the column out of the table; nothing for a column not in it.
  void removeTableColumn(const std::shared_ptr<TableColumn>& column);
  // The header view, made on first use as wide as the table and 17 points high.
  std::shared_ptr<View> headerView() const;

  objc::SEL doubleAction() const { return doubleAction_; }
  void setDoubleAction(objc::SEL action) { doubleAction_ = action; }
  long clickedRow() const { return clickedRow_; }
  long clickedColumn() const { return clickedColumn_; }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  // The row's rectangle in the table's (flipped) coordinates; empty outside the table.
  Rect rectOfRow(long row) const;

  // A click in the column's header: clicked row -1, then the action.
  bool clickHeader(long column = 0);
  // A single click on a row, in a column (the selection as clickRow, then the action with that
  // clicked row and column); false for a column not in the table (a table without columns takes
  // column 0).
  bool clickRowAction(long row, long column = 0);
  // A double click on a row: the clicked row, then the double action.
  bool doubleClickRow(long row);
  // Draws every row through the columns' data cells, top to bottom.
  void drawRows();
  // Draws every column's header cell in the header view, left to right.
  void drawHeader();
  // The column's rectangle in the header view; empty for a column not in the table.
  Rect headerRectOfColumn(long column) const;

  std::string outlineDetail() const override;

 private:
  bool sendWithClick(objc::SEL action, long row, long column);

  void changeSelection(IndexSet selection, long last);

  objc::WeakId dataSource_;
  objc::WeakId delegate_;
  mutable std::optional<long> rows_;
  IndexSet selection_;
  long lastSelected_ = -1;
  std::vector<std::shared_ptr<TableColumn>> columns_;
  mutable std::shared_ptr<View> header_;
  objc::SEL doubleAction_;
  long clickedRow_ = -1;
  long clickedColumn_ = -1;
  double rowHeight_ = 17.0;
};

}  // namespace ui

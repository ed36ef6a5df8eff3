// Table columns and cells, clicks in the header and on rows, row rectangles, drawing through the
// one data cell, the pasteboard, menu pop-ups and pointer conversion.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/cell.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/pointer.h"
#include "platform/appkit/table_view.h"
#include "platform/foundation/collections.h"

namespace {

using objc::Id;
using objc::SEL;

// Data source and delegate: rows "r0".."rN", heights 10 + row; records what it saw.
class Source final : public objc::Object {
 public:
  using Object::Object;
  long rows = 3;
  std::vector<std::string> seen;  // "action row=R column=C", "draw <cell text>"
};

// The initializer of the static runs on the first call alone, so the two class names are defined
// once however many tests ask for a source. Each call then makes a fresh object with its own row
// count and record.
std::shared_ptr<Source> source() {
  static const bool defined = [] {
    objc::defineClass(
        {.name = "ColumnsTestSource",
         .factory = objc::instanceFactory<Source>(),
         .setup = [](objc::Class& cls) {
           objc::addMethod(&cls, objc::sel("numberOfRowsInTableView:"),
                           objc::imp([](Source& self, SEL, Id) { return self.rows; }));
           objc::addMethod(&cls, objc::sel("tableView:objectValueForTableColumn:row:"),
                           objc::imp([](Source&, SEL, Id, Id, long row) -> Id {
                             // The value depends on the row alone, so cells of different columns
                             // in one row get the same text.
                             return ns::ValueObject::make(ns::Value("r" + std::to_string(row)));
                           }));
           // Rows 0, 1 and 2 are 10, 11 and 12 high; unequal heights show whether a row's top is
           // really the sum of those before it.
           objc::addMethod(&cls, objc::sel("tableView:heightOfRow:"),
                           objc::imp([](Source&, SEL, Id, long row) { return 10.0 + row; }));
           for (const char* name : {"single:", "twice:"}) {
             // The name is captured by value. It points to a string literal, so it stays valid
             // long after the loop has ended.
             objc::addMethod(&cls, objc::sel(name), objc::imp([name](Source& self, SEL, Id table) {
               // The clicked row and column are read from the sender while the action runs,
               // because the table resets them afterwards.
               self.seen.push_back(
                   std::string(name) +
                   " row=" + std::to_string(objc::send<long>(table, "clickedRow")) +
                   " column=" + std::to_string(objc::send<long>(table, "clickedColumn")));
             }));
           }
         }});
    // Replaces drawing with a line in the record. The factory still makes a plain ui::Cell, which
    // is why the method can take one as self.
    objc::defineClass({.name = "ColumnsTestCell",
                       .superclass = ui::kCellClass,
                       .factory = objc::instanceFactory<ui::Cell>(),
                       .setup = [](objc::Class& cls) {
                         objc::addMethod(
                             &cls, objc::sel("drawWithFrame:inView:"),
                             objc::imp([](ui::Cell& self, SEL, const ui::Rect* frame, Id view) {
                               // The cell has no link to the test, so it reaches the record
                               // through the data source of the view it is drawn in.
                               const auto data = ui::as<Source>(objc::send<Id>(view, "dataSource"));
                               data->seen.push_back("draw " + self.stringValue() +
                                                    " y=" + std::to_string(int(frame->origin.y)));
                             }));
                       }});
    return true;
  }();
  (void)defined;
  return ui::as<Source>(objc::make(objc::getClass("ColumnsTestSource")));
}

// One Source serves as data source, delegate and action target, so clicks and drawing end up in
// the same record in the order they happen.
struct TableFixture {
  std::shared_ptr<Source> data = source();
  std::shared_ptr<ui::TableView> table = ui::TableView::make({0, 0, 200, 100});
  TableFixture() {
    table->setDataSource(data);
    table->setDelegate(data);
    table->setTarget(data);
    table->setAction(objc::sel("single:"));
    table->setDoubleAction(objc::sel("twice:"));
    auto column = ui::TableColumn::make("only", "Title");
    // The cell class is looked up by name and must be defined by now. It is, since the member
    // initializer of data has called source() before this body runs.
    column->setDataCell(ui::Cell::textCell("", "ColumnsTestCell"));
    table->addTableColumn(column);
  }
};

TEST(TableColumns, HeaderCellIsMadeFromTheTitleAndTheHeaderViewIsSeventeenHigh) {
  TableFixture f;
  const auto column = f.table->tableColumns().at(0);
  EXPECT_EQ(column->headerCell()->stringValue(), "Title");
  // Comparing with a std::string compares the text of the class name, not a pointer.
  EXPECT_EQ(objc::className(column->headerCell().get()), std::string(ui::kTableHeaderCellClass));
  EXPECT_EQ(f.table->headerView()->frame().size.height, 17.0);
  EXPECT_EQ(f.table->headerView()->frame().size.width, 200.0);
}

TEST(TableColumns, ClicksSetTheClickedRowOnlyWhileTheActionRuns) {
  TableFixture f;
  EXPECT_TRUE(f.table->clickHeader());
  EXPECT_TRUE(f.table->clickRowAction(2));
  EXPECT_TRUE(f.table->doubleClickRow(1));
  EXPECT_FALSE(f.table->doubleClickRow(3));  // past the end: nothing is sent
  EXPECT_FALSE(f.table->clickHeader(1));     // no such column
  // A header click reports row -1, as no row is involved. The two refused calls leave no entry.
  EXPECT_EQ(f.data->seen,
            (std::vector<std::string>{"single: row=-1 column=0", "single: row=2 column=0",
                                      "twice: row=1 column=0"}));
  EXPECT_EQ(f.table->clickedRow(), -1);
  // The clicked row is back at -1, but the selection outlasts the action: the double click on row
  // 1 replaced row 2.
  EXPECT_EQ(f.table->selectedRow(), 1);
}

TEST(TableColumns, ARowClickedInAColumnNamesThatColumnAndNoneOutsideTheTable) {
  TableFixture f;
  f.table->addTableColumn(ui::TableColumn::make("second", "Second"));
  // The second argument is the column index. With two columns 0 and 1 are valid, so 2 and -1 below
  // are refused.
  EXPECT_TRUE(f.table->clickRowAction(1, 1));
  EXPECT_FALSE(f.table->clickRowAction(0, 2));
  EXPECT_FALSE(f.table->clickRowAction(0, -1));
  EXPECT_EQ(f.data->seen, std::vector<std::string>{"single: row=1 column=1"});
  EXPECT_EQ(f.table->clickedColumn(), -1);
  // The refused clicks were on row 0 and have not moved the selection there.
  EXPECT_EQ(f.table->selectedRow(), 1);
}

TEST(TableColumns, RowsStackFromTheTopAtTheDelegatesHeights) {
  TableFixture f;
  EXPECT_EQ(f.table->rectOfRow(0), (ui::Rect{0, 0, 200, 10}));
  // Row 2 starts below rows 0 and 1, at 10 + 11 = 21, and is 12 high.
  EXPECT_EQ(f.table->rectOfRow(2), (ui::Rect{0, 21, 200, 12}));
  // Row 3 is one past the end. Like a negative row, it gives an empty rectangle.
  EXPECT_EQ(f.table->rectOfRow(3), ui::Rect{});
  EXPECT_EQ(f.table->rectOfRow(-1), ui::Rect{});
}

TEST(TableColumns, DrawingFillsTheOneDataCellRowByRowAndLeavesTheLastRowInIt) {
  TableFixture f;
  f.table->drawRows();
  EXPECT_EQ(f.data->seen,
            (std::vector<std::string>{"draw r0 y=0", "draw r1 y=10", "draw r2 y=21"}));
  // The column has a single data cell that is refilled for each row, so after drawing it holds the
  // value of the last row and not of a selected or clicked one.
  EXPECT_EQ(f.table->tableColumns()[0]->dataCell()->stringValue(), "r2");
}

TEST(Pasteboard, TakesTextOnlyAfterBeingCleared) {
  const auto board = ui::Pasteboard::general();
  board->clearContents();
  EXPECT_TRUE(objc::send<bool>(board, "setString:forType:", std::string("one"),
                               std::string(ui::kPasteboardTypeString)));
  // Each clearing allows one write. The refused one leaves the earlier text in place.
  EXPECT_FALSE(board->setString("two"));  // not cleared since
  EXPECT_EQ(board->string(), "one");
  board->clearContents();
  // A cleared board has no string at all, which differs from holding an empty one.
  EXPECT_FALSE(board->string().has_value());
}

TEST(MenuPopUp, RecordsTheLocationInTheViewAndValidatesTheItems) {
  const auto menu = ui::Menu::make();
  const auto item = menu->addItem("Nothing", objc::sel("noSuchActionAnywhere:"), "");
  const auto view = ui::View::make({0, 0, 40, 20});
  const ui::Point at{1, 6};
  // The empty Id means no item is to be positioned at the point, and the record below therefore
  // has no item. The point itself is passed by address.
  EXPECT_TRUE(
      objc::send<bool>(menu, "popUpMenuPositioningItem:atLocation:inView:", Id(), &at, Id(view)));
  ASSERT_TRUE(menu->lastPopUp());
  EXPECT_EQ(menu->lastPopUp()->location, at);
  EXPECT_EQ(menu->lastPopUp()->view.lock(), view);
  EXPECT_FALSE(menu->lastPopUp()->item);
  // Nothing implements the item's action, so the validation done by the pop-up disables it.
  EXPECT_FALSE(item->isEnabled());
}

TEST(Pointer, ConvertsIntoFlippedAndPlainViews) {
  const auto outer = ui::View::make({10, 20, 300, 300});
  const auto table = ui::TableView::make({5, 50, 200, 100});
  outer->addSubview(table);
  ui::setPointerLocation({40, 140});
  // Subtracting the outer origin (10, 20) from (40, 140) gives (30, 120). For the table, its own
  // origin (5, 50) comes off as well, which makes x 25.
  EXPECT_EQ(ui::convertFromWindow(*outer, ui::pointerLocation()), (ui::Point{30, 120}));
  // 70 above the table's origin, counted from its top (100 high): 30.
  EXPECT_EQ(ui::convertFromWindow(*table, ui::pointerLocation()), (ui::Point{25, 30}));
}

}  // namespace

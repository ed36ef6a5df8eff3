// Split view panes and table view selection.

#include <gtest/gtest.h>

#include <vector>

#include "platform/appkit/split_view.h"
#include "platform/appkit/table_view.h"
#include "platform/foundation/notification_center.h"

namespace {

using ui::Rect;

// Checks how a split view divides its space among panes and how a table view keeps its selection.
// The split tests add panes, lay them out through a direct call or a selector, and compare the
// frames collected here in subview order. The table tests share a fixture whose data source
// answers through a class registered by name during static initialization, before a test asks for
// it. An observer in that fixture counts selection notices, so a test can check both the resulting
// rows and whether a change was announced.
std::vector<Rect> paneFrames(const ui::SplitView& split) {
  std::vector<Rect> frames;
  for (const auto& pane : split.subviews())
    frames.push_back(pane->frame());
  return frames;
}

TEST(SplitView, VerticalPanesSideBySideKeepTheirProportions) {
  auto split = ui::SplitView::make({0, 0, 410, 300});
  split->setDividerThickness(10);
  split->addSubview(ui::View::make({0, 0, 100, 50}));
  split->addSubview(ui::View::make({0, 0, 300, 50}));
  split->adjustSubviews();
  // The one divider takes 10 of the 410 points and leaves 400, which the widths 100 and 300
  // already fill. The second pane starts at 100 + 10 = 110, and both heights stretch from 50 to
  // 300.
  EXPECT_EQ(paneFrames(*split), (std::vector<Rect>{{0, 0, 100, 300}, {110, 0, 300, 300}}));

  // A new size lays the panes out again, in the same proportions.
  split->setFrameSize({810, 200});
  // 810 - 10 = 800 points, shared 1 to 3, give widths of 200 and 600.
  EXPECT_EQ(paneFrames(*split), (std::vector<Rect>{{0, 0, 200, 200}, {210, 0, 600, 200}}));
}

TEST(SplitView, HorizontalPanesStackFromTheTopAndShareEquallyWhenEmpty) {
  auto split = ui::SplitView::make({0, 0, 200, 302}, false);
  for (int i = 0; i < 3; ++i)
    split->addSubview(ui::View::make());
  // Panes without a size have no proportions to keep. Two dividers of one point leave 300 of the
  // 302 points, so each pane gets 100 and the tops fall at 0, 101 and 202.
  objc::send<void>(split, "adjustSubviews");
  EXPECT_EQ(paneFrames(*split),
            (std::vector<Rect>{{0, 0, 200, 100}, {0, 101, 200, 100}, {0, 202, 200, 100}}));
}

TEST(SplitView, LastPaneTakesWhatRoundingLeaves) {
  auto split = ui::SplitView::make({0, 0, 101, 10});
  for (int i = 0; i < 3; ++i)
    split->addSubview(ui::View::make({0, 0, 10, 10}));
  split->adjustSubviews();  // 99 points for three equal panes
  const auto frames = paneFrames(*split);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].width() + frames[1].width() + frames[2].width(), 99);
  // The widths and the two one-point dividers have to add up to the full 101, so the last pane
  // ends exactly at the right edge.
  EXPECT_EQ(frames[2].maxX(), 101);
}

// A data source with a row count.
class Rows : public objc::Object {
 public:
  using Object::Object;
  long count = 0;
};

const objc::ClassRegistrar kRowsRegistrar{
    {.name = "TableTestRows",
     .factory = objc::instanceFactory<Rows>(),
     .setup = [](objc::Class& cls) {
       // The lambda reads count at the time of the call, so a test can change the number of rows
       // after the table has been set up.
       objc::addMethod(&cls, objc::sel("numberOfRowsInTableView:"),
                       objc::imp([](Rows& self, objc::SEL, objc::Id) { return self.count; }));
     }}};

// Refuses to select odd rows.
const objc::ClassRegistrar kPickyRegistrar{
    {.name = "TableTestPickyDelegate", .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls, objc::sel("tableView:shouldSelectRow:"),
           objc::imp([](objc::Object&, objc::SEL, objc::Id, long row) { return row % 2 == 0; }));
     }}};

class TableSelection : public ::testing::Test {
 protected:
  TableSelection() {
    rows->count = 5;
    table->setDataSource(rows);
    // The observer is bound to this one table, and the callback writes to the fixture through the
    // captured pointer.
    token_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::kTableViewSelectionDidChangeNotification, table, [this](const ns::Notification& n) {
          EXPECT_EQ(n.object, table);
          ++notices;
        });
  }

  std::shared_ptr<Rows> rows = ui::makeObject<Rows>("TableTestRows");
  std::shared_ptr<ui::TableView> table = ui::TableView::make();
  int notices = 0;

 private:
  // Declared last and so destroyed first, before the counter and the table that the callback uses.
  ns::ObserverToken token_;
};

TEST_F(TableSelection, EveryChangePostsOnceAndNoChangePostsNothing) {
  EXPECT_EQ(table->numberOfRows(), 5);
  EXPECT_EQ(table->selectedRow(), -1);

  table->selectRowIndexes({1, 3}, false);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(table->selectedRowIndexes(), (ui::IndexSet{1, 3}));
  EXPECT_EQ(table->selectedRow(), 3);

  table->selectRowIndexes({1, 3}, false);
  EXPECT_EQ(notices, 1) << "the same selection again is no change";

  // Extending adds row 0 to {1, 3}. The selected row then follows the latest selection, not the
  // highest index.
  table->selectRowIndexes({0}, true);
  EXPECT_EQ(table->selectedRowIndexes(), (ui::IndexSet{0, 1, 3}));
  EXPECT_EQ(table->selectedRow(), 0) << "the row selected last";
  EXPECT_EQ(notices, 2);

  // Once the row selected last is gone, the selected row falls back to 3, which is still in the
  // set. This posts the third notice; deselecting row 4 adds none.
  table->deselectRow(0);
  EXPECT_EQ(table->selectedRow(), 3);
  table->deselectRow(4);  // not selected
  EXPECT_EQ(notices, 3);

  objc::send<void>(table, "deselectAll:", objc::Id());
  EXPECT_EQ(objc::send<long>(table, "numberOfSelectedRows"), 0);
  EXPECT_EQ(notices, 4);
}

TEST_F(TableSelection, RowsOutsideTheTableAreNeverSelected) {
  // Valid rows run from 0 to 4, so nothing of this set remains and the empty selection stays
  // unchanged.
  table->selectRowIndexes({-1, 5, 9}, false);
  EXPECT_TRUE(table->selectedRowIndexes().empty());
  EXPECT_EQ(notices, 0);

  table->selectRowIndexes({2, 4}, false);
  rows->count = 3;
  EXPECT_EQ(table->numberOfRows(), 5) << "counted again only on reload";
  // With three rows left, row 4 drops out of {2, 4} and row 2 stays. That loss is a change too,
  // hence the second notice.
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 3);
  EXPECT_EQ(table->selectedRowIndexes(), (ui::IndexSet{2}));
  EXPECT_EQ(notices, 2);
}

TEST_F(TableSelection, ClicksAskTheDelegate) {
  const objc::Id picky = objc::make(objc::getClass("TableTestPickyDelegate"));
  table->setDelegate(picky);
  EXPECT_FALSE(table->clickRow(1));
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(table->clickRow(2));
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_FALSE(table->clickRow(7));
  EXPECT_EQ(notices, 1);

  // Selecting from code asks nobody.
  objc::send<void>(table, "selectRow:byExtendingSelection:", 1L, false);
  // Row 1 is the one the delegate refused when it was clicked.
  EXPECT_EQ(table->selectedRow(), 1);
}

}  // namespace

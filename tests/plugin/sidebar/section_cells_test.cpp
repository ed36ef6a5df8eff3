// The section tables' drawing as recorded operations: the header cells (gradient, lines, title,
// arrow, highlight) and the row cells (icon, title and description areas, the icon per type
// loaded once and flipped on 10.10 and earlier in a flipped view).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/core_image.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/table_view.h"
#include "plugin/core/os_version.h"
#include "plugin/sidebar/section_table.h"
#include "tests/plugin/sidebar/person_pane_fixture.h"

namespace {

using objc::Id;
using objc::SEL;
using ui::Rect;

// --- Header cells -------------------------------------------------------------------------------

const char* const kGradient = "fillGradient (0 1 272 20) angle=90 stops=0.95@0,0.7@0.6,0.85@1";
// The rectangle is the gradient's own, y 1 to 21 of a header 22 high, which leaves one row above
// and one below for the lines. It is blended with sourceOver so that the gradient shows through,
// while the lines replace what is under them with copy.
const char* const kDarkened = "fill (0 1 272 20) grey=0 alpha=0.1 op=sourceOver";
const char* const kBottomLine = "fill (0 21 272 1) grey=0.7 alpha=1 op=copy";
const char* const kTopLine = "fill (0 0 272 1) grey=0.7 alpha=1 op=copy";
const char* const kTitle =
    "drawString \"Tasks (2)\" in (4 3 264 16) font=system 12 align=left grey=0 alpha=1";
const char* const kArrow =
    "drawString \"\u27a4\" in (251 3 16 16) font=system 12 align=left grey=0 alpha=1";

enum class HeaderSend { draw, drawHighlighted, highlightOn, highlightOff };

struct HeaderCase {
  const char* label;
  bool arrow;
  HeaderSend send;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label of a failing row;
// without it the parameter would be shown as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.label;
}

class HeaderDrawing : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderDrawing, FillsTheBodyThenTheLinesThenWritesTheTitleInSavedState) {
  const auto& c = GetParam();
  const auto cell = std::dynamic_pointer_cast<qv::sidebar::HeaderCell>(
      ui::Cell::textCell("Tasks (2)", qv::sidebar::kHeaderCellClass));
  ASSERT_TRUE(cell);
  cell->setShowNavigationArrow(c.arrow);
  const auto header = ui::View::make({0, 0, 272, 22});
  const Rect frame{0, 0, 272, 22};
  ui::GraphicsContext context;
  {
    // The draw messages carry a frame and a view but no context, so they record into whichever
    // context is current. The block ends that scope before the commands are read.
    const ui::CurrentContext scope(context);
    const Id me = cell;
    switch (c.send) {
      case HeaderSend::draw:
        objc::send<void(const Rect*, Id)>(me, "drawWithFrame:inView:", &frame, Id(header));
        break;
      case HeaderSend::drawHighlighted:
        objc::send<void(const Rect*, bool, Id)>(me, "drawWithFrame:highlighted:inView:", &frame,
                                                true, Id(header));
        break;
      case HeaderSend::highlightOn:
      case HeaderSend::highlightOff:
        objc::send<void(bool, const Rect*, Id)>(
            me, "highlight:withFrame:inView:", c.send == HeaderSend::highlightOn, &frame,
            Id(header));
        break;
    }
  }
  EXPECT_EQ(context.commands(), c.expected);
  // Zero means that no saved state is left over, so the cell cannot change how whatever is drawn
  // next looks.
  EXPECT_EQ(context.savedStates(), 0);
}

// With an arrow, kArrow follows kTitle inside the same saved state. When highlighted, kDarkened
// comes after the gradient but before the two lines, which is what keeps the lines at their own
// grey.
INSTANTIATE_TEST_SUITE_P(
    Cells, HeaderDrawing,
    ::testing::Values(
        HeaderCase{"PlainWithoutArrow",
                   false,
                   HeaderSend::draw,
                   {kGradient, kBottomLine, kTopLine, "save", kTitle, "restore"}},
        HeaderCase{"ArrowAtTheRightEndInsideItsSquare",
                   true,
                   HeaderSend::draw,
                   {kGradient, kBottomLine, kTopLine, "save", kTitle, kArrow, "restore"}},
        HeaderCase{
            "HighlightedDarkensTheBodyNotTheLines",
            true,
            HeaderSend::drawHighlighted,
            {kGradient, kDarkened, kBottomLine, kTopLine, "save", kTitle, kArrow, "restore"}},
        HeaderCase{"HighlightOnDarkens",
                   false,
                   HeaderSend::highlightOn,
                   {kGradient, kDarkened, kBottomLine, kTopLine, "save", kTitle, "restore"}},
        HeaderCase{"HighlightOffDrawsPlain",
                   false,
                   HeaderSend::highlightOff,
                   {kGradient, kBottomLine, kTopLine, "save", kTitle, "restore"}}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Row cells
// ------------------------------------------------------------------------------------

// The release the test cell loads its icons for, and the loads it made ("task flipped").
long& loadRelease() {
  // Twelve lies past the last release that flips icons, which is 10, so a test that sets no
  // release expects an upright image.
  static long release = 12;
  return release;
}

// This is a function static and not a fixture member because the cell class is defined once per
// process: its method outlives a single test and cannot hold on to one fixture object.
std::vector<std::string>& loads() {
  static std::vector<std::string> made;
  return made;
}

// A row cell that counts its icon loads and loads them for the release the test chose.
void defineCountingCell() {
  if (objc::getClass("SectionCellsTestCell") != nullptr) return;
  // The superclass is the pane's own row cell and one method is replaced, so the layout and
  // drawing being checked are the inherited code.
  objc::defineClass({.name = "SectionCellsTestCell",
                     .superclass = qv::sidebar::kImageTextCellClass,
                     .factory = objc::instanceFactory<ui::Cell>(),
                     .setup = [](objc::Class& cls) {
                       objc::addMethod(
                           &cls, objc::sel("coreImageForName:inView:"),
                           objc::imp([](ui::Cell&, SEL, std::string name, Id view) -> Id {
                             // The release is read when the icon is loaded, not when the class is
                             // defined, so a test may set loadRelease() up to the moment it draws.
                             const Id icon = qv::sidebar::loadRowIcon(name, view, loadRelease());
                             const auto image = ui::as<ui::CoreImage>(icon);
                             // A load that finds no image is still logged, by its bare name,
                             // because the null check comes before the transform is asked for.
                             loads().push_back(name + (image && !image->transform().isIdentity()
                                                           ? " flipped"
                                                           : ""));
                             return icon;
                           }));
                     }});
}

class SectionCells : public qvtest::PersonPaneTest {
 protected:
  void SetUp() override {
    PersonPaneTest::SetUp();
    // Loaded icons are kept beyond the life of one table. Without this call a test could find
    // "task" already loaded by an earlier test, and its loads() would stay empty.
    qv::sidebar::forgetRowIcons();
    defineCountingCell();
    loads().clear();
    loadRelease() = 12;
  }
  void TearDown() override {
    qv::sidebar::forgetRowIcons();
    PersonPaneTest::TearDown();
  }

  // The table of the section with the counting cell as its data cell, drawn row by row.
  std::vector<std::string> drawRows(long tag) {
    const auto drawn = table(tag);
    drawn->tableColumns().front()->setDataCell(ui::Cell::textCell("", "SectionCellsTestCell"));
    ui::GraphicsContext context;
    {
      const ui::CurrentContext scope(context);
      drawn->drawRows();
    }
    EXPECT_EQ(context.savedStates(), 0);
    return context.commands();
  }
};

// The row is 40 high: the title takes 22 and the description the other 18. The title starts at x
// 32 and the description 2 further in, at 34; they end at 270 and 268, short of the right edge at
// 272.
TEST_F(SectionCells, ARowWithADescriptionHasTwoLinesAndAWideIconColumn) {
  person->setList("tasks", {made("PaneTestTask", "Call back", "due tomorrow")});
  const std::vector<std::string> expected{
      "save",
      "drawImage CIImage(task 16x16) in (3 4 24 24) from (0 0 16 16) op=sourceAtop fraction=1",
      "drawString \"Call back\" in (32 0 238 22) font=system 14 align=left truncate=tail grey=0 "
      "alpha=1",
      "drawString \"due tomorrow\" in (34 22 234 18) font=system 10 align=left truncate=tail "
      "oblique=0.1 grey=0.3 alpha=1",
      "restore"};
  EXPECT_EQ(drawRows(100), expected);
}

// In a row 20 high the icon is 18 square with a margin of 1, and the text starts at x 22. The
// second row is the same layout moved down by 20: the icon's y goes from 1 to 21 and the text's
// from 0 to 20.
TEST_F(SectionCells, RowsWithoutADescriptionHaveOneLineAndANarrowIconColumnEachAtItsRow) {
  person->setList("files", {made("PaneTestFile", "quote.pdf"), made("PaneTestFile", "plan.txt")});
  const std::vector<std::string> expected{
      "save",
      "drawImage CIImage(file 16x16) in (1 1 18 18) from (0 0 16 16) op=sourceAtop fraction=1",
      "drawString \"quote.pdf\" in (22 0 248 20) font=system 14 align=left truncate=tail grey=0 "
      "alpha=1",
      "restore",
      "save",
      "drawImage CIImage(file 16x16) in (1 21 18 18) from (0 0 16 16) op=sourceAtop fraction=1",
      "drawString \"plan.txt\" in (22 20 248 20) font=system 14 align=left truncate=tail grey=0 "
      "alpha=1",
      "restore"};
  EXPECT_EQ(drawRows(102), expected);
}

// The record is a PaneTestSequence, yet without a title the icon asked for is "task". No empty
// drawString is recorded: the image stands alone between save and restore.
TEST_F(SectionCells, AnUntitledRecordIsOneLineWithTheTaskIconAndNoText) {
  person->setList("sequences", {made("PaneTestSequence", std::nullopt)});
  const std::vector<std::string> expected{
      "save",
      "drawImage CIImage(task 16x16) in (1 1 18 18) from (0 0 16 16) op=sourceAtop fraction=1",
      "restore"};
  EXPECT_EQ(drawRows(103), expected);
  EXPECT_EQ(loads(), std::vector<std::string>{"task"});
}

TEST_F(SectionCells, AnUnknownTypeIsDrawnWithTheTaskIcon) {
  const auto cell = ui::Cell::textCell("", "SectionCellsTestCell");
  cell->setObjectValue(ns::ValueObject::make(
      ns::Value(ns::Dictionary{{"title", ns::Value("Odd")}, {"type", ns::Value("meeting")}})));
  const auto drawn = table(104);
  const Rect frame{0, 0, 272, 20};
  ui::GraphicsContext context;
  {
    const ui::CurrentContext scope(context);
    objc::send<void(const Rect*, Id)>(Id(cell), "drawWithFrame:inView:", &frame, Id(drawn));
  }
  ASSERT_EQ(context.commands().size(), 4u);
  EXPECT_EQ(context.commands()[1].rfind("drawImage CIImage(task 16x16) in (1 1 18 18)", 0), 0u)
      << context.commands()[1];
  EXPECT_EQ(loads(), std::vector<std::string>{"task"});
}

// The three drawings cover 3 + 2 + 3 rows but load three icons, in the order of first use. The
// second task, made with true as its last argument, takes the "appt" icon although it sits in the
// tasks list.
TEST_F(SectionCells, EachTypeLoadsItsOwnIconOnceForEveryTable) {
  person->setList(
      "tasks", {made("PaneTestTask", "Call back"), made("PaneTestTask", "Visit", "next week", true),
                made("PaneTestTask", "Write up")});
  person->setList("notes",
                  {made("PaneTestNote", "Met at the fair"), made("PaneTestNote", "Later")});
  const auto tasks = drawRows(100);
  const auto notes = drawRows(101);
  const auto again = drawRows(100);
  EXPECT_EQ(loads(), (std::vector<std::string>{"task", "appt", "note"}));
  const auto images = [](const std::vector<std::string>& commands) {
    std::vector<std::string> names;
    // "drawImage " is 10 characters long, so a closing bracket at position p ends a name of p - 9
    // characters. For "drawImage CIImage(task 16x16)" the bracket is at 28, which gives the 19
    // characters of "CIImage(task 16x16)".
    for (const auto& line : commands)
      if (line.rfind("drawImage ", 0) == 0) names.push_back(line.substr(10, line.find(')') - 9));
    return names;
  };
  EXPECT_EQ(images(tasks), (std::vector<std::string>{"CIImage(task 16x16)", "CIImage(appt 16x16)",
                                                     "CIImage(task 16x16)"}));
  EXPECT_EQ(images(notes),
            (std::vector<std::string>{"CIImage(note 16x16)", "CIImage(note 16x16)"}));
  EXPECT_EQ(images(again), images(tasks));
}

struct FlipCase {
  const char* label;
  long release;
  bool flippedView;
  bool flipped;
};

void PrintTo(const FlipCase& c, std::ostream* os) {
  *os << c.label;
}

class IconFlip : public qvtest::PersonPaneTest, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(IconFlip, OnlyAFlippedViewOnTenTenOrEarlierFlipsTheIcon) {
  const auto& c = GetParam();
  // The section table stands for a flipped view and a bare view for one that is not. Both sides
  // are wrapped in Id so that the conditional has a single type.
  const Id view = c.flippedView ? Id(table(100)) : Id(ui::View::make({0, 0, 20, 20}));
  const auto icon = ui::as<ui::CoreImage>(qv::sidebar::loadRowIcon("note", view, c.release));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->name(), "note");
  // The extent stays the same when the icon is flipped: the transform maps y to 16 - y, so 0
  // becomes 16 and 16 becomes 0. Without the shift by 16 the image would land below its origin.
  EXPECT_EQ(ui::describe(icon->extent()), "(0 0 16 16)");
  EXPECT_EQ(icon->transform() == (ui::AffineTransform{1, 0, 0, -1, 0, 16}), c.flipped);
  EXPECT_EQ(icon->transform().isIdentity(), !c.flipped);
}

// The rows sit on the boundary: release 10 flips and 11 does not. The last row repeats release 10
// with a plain view, to show that the release alone does not decide.
INSTANTIATE_TEST_SUITE_P(Releases, IconFlip,
                         ::testing::Values(FlipCase{"FlippedViewOnTenNine", 9, true, true},
                                           FlipCase{"FlippedViewOnTenTen", 10, true, true},
                                           FlipCase{"FlippedViewOnTenEleven", 11, true, false},
                                           FlipCase{"PlainViewOnTenTen", 10, false, false}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(SectionCells, AFlippedIconIsKeptFlippedAndAMissingImageLoadsNothing) {
  loadRelease() = 10;
  person->setList("tags", {made("PaneTestTag", "vip")});
  const auto lines = drawRows(104);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1],
            "drawImage CIImage(tag 16x16) transform=[1 0 0 -1 0 16] in (1 1 18 18) from (0 0 16 "
            "16) op=sourceAtop fraction=1");
  EXPECT_EQ(loads(), std::vector<std::string>{"tag flipped"});
  EXPECT_FALSE(qv::sidebar::loadRowIcon("no-such-icon", Id(table(104)), 12));
}

TEST_F(SectionCells, ThePanesOwnCellLoadsTheBundlesIconForTheRunningRelease) {
  // The pane's data cell, not the counting one: its coreImageForName:inView: reads the bundle.
  person->setList("notes", {made("PaneTestNote", "Met at the fair")});
  const auto drawn = table(101);
  ui::GraphicsContext context;
  {
    const ui::CurrentContext scope(context);
    drawn->drawRows();
  }
  ASSERT_EQ(context.commands().size(), 4u);
  // This cell takes no release from the test, so the expected text has to follow the system the
  // test runs on.
  const std::string flip = qv::core::MRPOSVersion() <= 10 ? " transform=[1 0 0 -1 0 16]" : "";
  // The icon's height is the row's 40 less a margin of 1 at top and bottom. Its width stays at the
  // 18 of a row without a description, so here it is stretched and not square.
  EXPECT_EQ(context.commands()[1], "drawImage CIImage(note 16x16)" + flip +
                                       " in (1 1 18 38) from (0 0 16 16) op=sourceAtop fraction=1")
      << "a one-line row 40 high";
  const Id plain = ui::View::make({0, 0, 20, 20});
  const auto icon = ui::as<ui::CoreImage>(
      objc::send<Id>(Id(drawn->tableColumns().front()->dataCell()),
                     "coreImageForName:inView:", std::string("sequence"), plain));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->description(), "CIImage(sequence 16x16)") << "a view that is not flipped";
  EXPECT_TRUE(loads().empty());
}

// Two records give the "(2)" in kTitle. The constants of the HeaderDrawing rows fit here too,
// because the table's header has the same 272 by 22 size and shows its arrow.
TEST_F(SectionCells, TheSectionHeaderIsTwentyTwoHighAndDrawsItsCountAndArrow) {
  person->setList("tasks", {made("PaneTestTask", "Call back"), made("PaneTestTask", "Visit")});
  const auto drawn = table(100);
  EXPECT_EQ(drawn->headerView()->frame().size.height, 22.0);
  ui::GraphicsContext context;
  {
    const ui::CurrentContext scope(context);
    drawn->drawHeader();
  }
  EXPECT_EQ(context.commands(), (std::vector<std::string>{kGradient, kBottomLine, kTopLine, "save",
                                                          kTitle, kArrow, "restore"}));
}

}  // namespace

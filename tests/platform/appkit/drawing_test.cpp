// The recording context's fills, gradients, saved state, text and images; rectangles divided
// and inset; table headers drawn column by column; Core Image images read from TIFF and PNG
// bytes, transformed and drawn.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/appkit/cell.h"
#include "platform/appkit/core_image.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/image.h"
#include "platform/appkit/table_view.h"
#include "platform/foundation/collections.h"

namespace {

using ui::Rect;
using ui::RectEdge;

// One division: the rectangle, the strip's width or height, the edge it is cut from, and the two
// parts expected back.
struct DivideCase {
  const char* label;
  Rect rect;
  double amount;
  RectEdge edge;
  Rect slice;
  Rect remainder;
};

void PrintTo(const DivideCase& c, std::ostream* os) {
  *os << c.label;
}

class Divide : public ::testing::TestWithParam<DivideCase> {};

TEST_P(Divide, SplitsAStripAtTheEdgeAndKeepsItInsideTheRectangle) {
  const auto& c = GetParam();
  const auto divided = ui::divideRect(c.rect, c.amount, c.edge);
  // Comparing the descriptions makes a failure show both rectangles as text.
  EXPECT_EQ(ui::describe(divided.slice), ui::describe(c.slice));
  EXPECT_EQ(ui::describe(divided.remainder), ui::describe(c.remainder));
}

// A strip at minX or minY starts at the rectangle's origin; one at maxX or maxY ends at its far
// side, so 30 off the right of a rectangle from 10 to 110 starts at 80 and leaves 70. The amount
// is held between zero and the size of that side: 30 from a width of 20 takes 20 and leaves a
// remainder of zero width at x 20, and -4 takes nothing. The labels become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Edges, Divide,
    ::testing::Values(
        DivideCase{
            "LeftStrip", {10, 20, 100, 40}, 30, RectEdge::minX, {10, 20, 30, 40}, {40, 20, 70, 40}},
        DivideCase{"RightStrip",
                   {10, 20, 100, 40},
                   30,
                   RectEdge::maxX,
                   {80, 20, 30, 40},
                   {10, 20, 70, 40}},
        DivideCase{"TopStripOfAFlippedRect",
                   {10, 20, 100, 40},
                   1,
                   RectEdge::minY,
                   {10, 20, 100, 1},
                   {10, 21, 100, 39}},
        DivideCase{"BottomStripOfAFlippedRect",
                   {10, 20, 100, 40},
                   1,
                   RectEdge::maxY,
                   {10, 59, 100, 1},
                   {10, 20, 100, 39}},
        DivideCase{"StripWiderThanTheRectTakesAllOfIt",
                   {0, 0, 20, 10},
                   30,
                   RectEdge::minX,
                   {0, 0, 20, 10},
                   {20, 0, 0, 10}},
        DivideCase{"TallerStripLeavesAnEmptyRemainderAtTheBottom",
                   {0, 5, 20, 10},
                   22,
                   RectEdge::minY,
                   {0, 5, 20, 10},
                   {0, 15, 20, 0}},
        DivideCase{"NegativeAmountTakesNothing",
                   {0, 0, 20, 10},
                   -4,
                   RectEdge::minY,
                   {0, 0, 20, 0},
                   {0, 0, 20, 10}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(Drawing, RecordsFillsGradientsTextAndBalancedStateInOrder) {
  ui::GraphicsContext context;
  context.saveGraphicsState();
  // Each stop pairs a colour with its position. A colour of one number is an opaque grey, and a
  // second number is its alpha, so the last stop is recorded as 0.7/0.5@1.
  context.fillLinearGradient({0, 1, 50, 20}, {{{0.95}, 0.0}, {{0.7, 0.5}, 1.0}}, 90);
  // Without an operation the fill is recorded as a copy, while the next one asks for sourceOver.
  context.fill({0, 0, 50, 1}, {0.7});
  context.fill({0, 1, 50, 20}, {0.0, 0.1}, ui::CompositingOperation::sourceOver);
  // The inset comes off both sides: (0 1 50 20) inset by 4 and 2 becomes (4 3 42 16).
  context.drawString("Tasks", ui::insetRect({0, 1, 50, 20}, 4, 2),
                     {.fontSize = 10, .obliqueness = 0.1, .truncatesTail = true, .color = {0.3}});
  EXPECT_EQ(context.savedStates(), 1);
  context.restoreGraphicsState();
  // One restore more than there were saves: the count stays at zero instead of going negative, and
  // the command list marks the extra one.
  context.restoreGraphicsState();
  EXPECT_EQ(context.savedStates(), 0);
  const std::vector<std::string> expected{
      "save",
      "fillGradient (0 1 50 20) angle=90 stops=0.95@0,0.7/0.5@1",
      "fill (0 0 50 1) grey=0.7 alpha=1 op=copy",
      "fill (0 1 50 20) grey=0 alpha=0.1 op=sourceOver",
      "drawString \"Tasks\" in (4 3 42 16) font=system 10 align=left truncate=tail oblique=0.1 "
      "grey=0.3 alpha=1",
      "restore",
      "restore (nothing saved)"};
  EXPECT_EQ(context.commands(), expected);
}

TEST(Drawing, ACurrentContextLastsForItsScopeAndRestoresTheOneBefore) {
  EXPECT_EQ(ui::GraphicsContext::current(), nullptr);
  ui::GraphicsContext outer;
  ui::GraphicsContext inner;
  {
    const ui::CurrentContext first(outer);
    {
      // Each scope puts back the context that was current when it began, so scopes must end in the
      // reverse order of their start, as nested blocks do.
      const ui::CurrentContext second(inner);
      EXPECT_EQ(ui::GraphicsContext::current(), &inner);
    }
    EXPECT_EQ(ui::GraphicsContext::current(), &outer);
  }
  EXPECT_EQ(ui::GraphicsContext::current(), nullptr);
}

// A header cell that draws its title and whether it was given a view, in the frame it gets.
class FrameCell final : public ui::Cell {
 public:
  using Cell::Cell;
};

TEST(Drawing, TheHeaderDrawsEachColumnsHeaderCellTheLastTakingTheRestOfTheWidth) {
  // A static initialiser registers the class once per process, even if the test runs again.
  static const bool defined = [] {
    objc::defineClass(
        {.name = "DrawingTestHeaderCell",
         .superclass = ui::kTableHeaderCellClass,
         .factory = objc::instanceFactory<FrameCell>(),
         .setup = [](objc::Class& cls) {
           objc::addMethod(
               &cls, objc::sel("drawWithFrame:inView:"),
               objc::imp([](FrameCell& self, objc::SEL, const Rect* frame, objc::Id view) {
                 // Draws into whichever context is current. There is none outside a CurrentContext
                 // scope, so this cell may only be drawn inside one.
                 ui::GraphicsContext::current()->drawString(
                     self.stringValue() + (view ? " in view" : " nowhere"), *frame, {});
               }));
         }});
    return true;
  }();
  ASSERT_TRUE(defined);
  const auto table = ui::TableView::make({0, 0, 300, 100});
  for (const char* title : {"Name", "Due"}) {
    auto column = ui::TableColumn::make(title);
    column->setHeaderCell(ui::Cell::textCell(title, "DrawingTestHeaderCell"));
    column->setWidth(120);
    table->addTableColumn(column);
  }
  // The header is 300 wide and the columns 120 each, so the last one is drawn 180 wide, from 120
  // to the end.
  table->headerView()->setFrame({0, 0, 300, 22});
  ui::GraphicsContext context;
  {
    const ui::CurrentContext scope(context);
    table->drawHeader();
  }
  const std::vector<std::string> expected{
      "drawString \"Name in view\" in (0 0 120 22) font=system 12 align=left grey=0 alpha=1",
      "drawString \"Due in view\" in (120 0 180 22) font=system 12 align=left grey=0 alpha=1"};
  EXPECT_EQ(context.commands(), expected);
  // Only columns 0 and 1 exist; an index past them gives an empty rectangle instead of failing.
  EXPECT_EQ(ui::describe(table->headerRectOfColumn(2)), "(0 0 0 0)");
}

TEST(CoreImage, ReadsTheNameAndSizeOfAnImagesTiffRepresentation) {
  // TIFF keeps a value of up to four bytes inside its directory entry and a longer one elsewhere,
  // so both a short and a long name are tried.
  for (const std::string name : {"tag", "sequence"}) {
    const ns::Data tiff = ui::tiffHeader(name, 16, 24);
    const auto image = ui::CoreImage::fromData(tiff);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ((*image)->name(), name);
    EXPECT_EQ(ui::describe((*image)->extent()), "(0 0 16 24)");
    EXPECT_TRUE((*image)->transform().isIdentity());
  }
}

TEST(CoreImage, ReadsAPngsSizeWithoutAName) {
  const auto png = ui::Image::fromFile(QV_RESOURCES_DIR "/images/task.png");
  ASSERT_TRUE(png) << png.error();
  // Goes straight from the PNG's own bytes, which give a size but no name, so the description
  // holds only the size.
  const auto image = ui::CoreImage::fromData((*png)->data());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)->description(), "CIImage(16x16)");
  // Through the runtime, as the plug-in asks: the NSImage's TIFF bytes carry its name.
  const objc::Id tiff = objc::send<objc::Id>(objc::Id(*png), "TIFFRepresentation");
  const objc::Id made =
      objc::send<objc::Id>(objc::getClass(ui::kCoreImageClassName), "imageWithData:", tiff);
  // Checked before the description is read, because a failed call gives an empty object.
  ASSERT_TRUE(ui::as<ui::CoreImage>(made));
  EXPECT_EQ(made->description(), "CIImage(task 16x16)");
}

// Bytes that must be refused, with the label that names the test.
struct BadBytes {
  const char* label;
  ns::Data data;
};

void PrintTo(const BadBytes& c, std::ostream* os) {
  *os << c.label;
}

// Takes the data by value, so shortening it leaves the caller's bytes alone.
ns::Data cut(ns::Data data, std::size_t size) {
  data.resize(size);
  return data;
}

ns::Data withDirectoryAt(ns::Data data, std::uint8_t offset) {
  // Bytes 4 to 7 of a TIFF file hold the offset of its first directory, so changing byte 4 sends
  // the reader somewhere else.
  data[4] = offset;
  return data;
}

class CoreImageRefuses : public ::testing::TestWithParam<BadBytes> {};

TEST_P(CoreImageRefuses, BytesThatAreNoWholeImage) {
  // Both ways in must refuse the same bytes: the direct call returns an error, and the runtime
  // call returns no object.
  EXPECT_FALSE(ui::CoreImage::fromData(GetParam().data));
  const objc::Id made = objc::send<objc::Id>(
      objc::getClass(ui::kCoreImageClassName),
      "imageWithData:", objc::Id(ns::ValueObject::make(ns::Value(GetParam().data))));
  EXPECT_FALSE(made);
}

// The TIFF rows start from well-formed bytes and spoil one thing each: a cut at 30 or 52 bytes, or
// a directory offset of 250 that lies past the end. The last row is one byte over the size limit.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CoreImageRefuses,
    ::testing::Values(BadBytes{"Empty", {}},
                      BadBytes{"PlainText", {'h', 'e', 'l', 'l', 'o', ' ', 't', 'i', 'f'}},
                      BadBytes{"TiffCutInItsDirectory", cut(ui::tiffHeader("task", 16, 16), 30)},
                      BadBytes{"TiffCutInItsName", cut(ui::tiffHeader("sequence", 16, 16), 52)},
                      BadBytes{"DirectoryPastTheEnd",
                               withDirectoryAt(ui::tiffHeader("task", 1, 1), 250)},
                      BadBytes{"TooLarge", ns::Data(ui::kMaxImageDataBytes + 1, 0)}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(CoreImage, AFlipMovesUpByTheHeightThenScalesAndKeepsTheExtent) {
  const auto image = ui::CoreImage::fromData(ui::tiffHeader("note", 16, 12));
  ASSERT_TRUE(image);
  // A point is scaled first and moved second, so y becomes 12 - y. In the other order it would be
  // -(y + 12), and the image would land below its old place.
  const auto flip = ui::AffineTransform::translation(0, 12).scaledBy(1, -1);
  const auto flipped = (*image)->applyingTransform(flip);
  ASSERT_TRUE(flipped);
  // The flip swaps the top and bottom edges, and the extent is still given with a positive height.
  EXPECT_EQ(ui::describe(flipped->extent()), "(0 0 16 12)");
  // A point at the top of the image lands at its bottom and the other way round.
  EXPECT_EQ(flip.apply(ui::Point{3, 12}), (ui::Point{3, 0}));
  EXPECT_EQ(flip.apply(ui::Point{3, 0}), (ui::Point{3, 12}));
  // Applying a transform gives a new image and leaves the one it was called on as it was.
  EXPECT_TRUE((*image)->transform().isIdentity());
  // Flipping twice gives the image back; a plain move shows in the extent.
  EXPECT_TRUE(flipped->applyingTransform(flip)->transform().isIdentity());
  // The move shifts only the origin of the extent; the size stays 16 by 12.
  EXPECT_EQ(
      ui::describe((*image)->applyingTransform(ui::AffineTransform::translation(5, -2))->extent()),
      "(5 -2 16 12)");

  ui::GraphicsContext context;
  // No context is current here, so this draw must leave no record. Its fraction of 1 would tell it
  // apart from the 0.5 drawn below.
  flipped->drawInRect({4, 8, 22, 24}, flipped->extent(), ui::CompositingOperation::sourceAtop, 1);
  {
    const ui::CurrentContext scope(context);
    const Rect in{4, 8, 22, 24};
    const Rect from = flipped->extent();
    // The runtime method takes its rectangles by address and the operation as an int, and the
    // argument types listed here have to match that.
    objc::send<void(const Rect*, const Rect*, int, double)>(
        objc::Id(flipped), "drawInRect:fromRect:operation:fraction:", &in, &from,
        static_cast<int>(ui::CompositingOperation::sourceAtop), 0.5);
  }
  // Exactly one command: the draw made inside the scope.
  ASSERT_EQ(context.commands().size(), 1u);
  EXPECT_EQ(context.commands()[0],
            "drawImage CIImage(note 16x12) transform=[1 0 0 -1 0 12] in (4 8 22 24) from (0 0 16 "
            "12) op=sourceAtop fraction=0.5");
}

}  // namespace

// The container that keeps its subviews' proportions, and the menu that reads "-" as a separator.

#include "plugin/sidebar/small_views.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/appkit/menu.h"

namespace {

using qv::sidebar::AdjustingContainerView;

std::shared_ptr<AdjustingContainerView> container(std::vector<double> heights, double height) {
  auto view = ui::makeView<AdjustingContainerView>(qv::sidebar::kAdjustingContainerViewClass,
                                                   {0, 0, 100, height});
  for (double h : heights)
    view->addSubview(ui::View::make({5, 0, 90, h}));
  return view;
}

std::vector<ui::Rect> frames(const ui::View& view) {
  std::vector<ui::Rect> out;
  for (const auto& sub : view.subviews())
    out.push_back(sub->frame());
  return out;
}

struct ResizeCase {
  const char* label;
  std::vector<double> heights;
  double before;
  std::vector<double> sizes;  // resized to each in turn
  std::vector<ui::Rect> expected;
  double lastHeightBetween = 0;  // when set, the last subview's height after the first resize
};

void PrintTo(const ResizeCase& row, std::ostream* out) {
  *out << row.label;
}

class AdjustingContainer : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(AdjustingContainer, StacksFromTheBottomInTheFirstProportions) {
  const auto& c = GetParam();
  const auto view = container(c.heights, c.before);
  for (double size : c.sizes) {
    view->setFrameSize({100, size});
    if (c.lastHeightBetween > 0) {
      const auto& last = view->subviews().back();
      last->setFrameSize({last->frame().size.width, c.lastHeightBetween});
    }
  }
  EXPECT_EQ(frames(*view), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AdjustingContainer,
    ::testing::Values(
        // 200 high: a half and two quarters; at 400 the last two take floor(0.25 * 400) = 100 each
        // and the first what remains, 3 points below the top.
        ResizeCase{"double",
                   {100, 50, 50},
                   200,
                   {400},
                   {{5, 197, 90, 200}, {5, 98, 90, 100}, {5, -1, 90, 100}}},
        // The proportions stay those before the first resize, whatever the heights became.
        ResizeCase{"twice",
                   {100, 50, 50},
                   200,
                   {400, 100},
                   {{5, 47, 90, 50}, {5, 23, 90, 25}, {5, -1, 90, 25}}},
        ResizeCase{"afterTheHeightsChanged",
                   {100, 50, 50},
                   200,
                   {400, 100},
                   {{5, 47, 90, 50}, {5, 23, 90, 25}, {5, -1, 90, 10}},
                   10},
        // floor in single precision: 0.3 * 333 = 99.9 gives 99.
        ResizeCase{"floored", {70, 30}, 100, {333}, {{5, 97, 90, 233}, {5, -1, 90, 99}}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(SeparatorMenu, ADashAddsOrInsertsASeparatorWithoutAnAction) {
  const auto menu = ui::Menu::make("Actions", qv::sidebar::kSeparatorMenuClass);
  ASSERT_TRUE(menu);
  menu->addItem("Add Task", objc::sel("addNewTask:"), "");
  const auto dash = menu->addItem("-", objc::sel("addNewTask:"), "");
  const auto inserted = menu->insertItem("-", objc::sel("addNewNote:"), "", 0);
  menu->insertItem("Copy", objc::sel("copyUserContents:"), "", 1);
  ASSERT_EQ(menu->items().size(), 4u);
  EXPECT_TRUE(dash->isSeparatorItem());
  EXPECT_FALSE(dash->action());
  EXPECT_TRUE(inserted->isSeparatorItem());
  EXPECT_EQ(menu->items()[0], inserted);
  EXPECT_EQ(menu->items()[1]->title(), "Copy");
  EXPECT_EQ(menu->items()[2]->action(), objc::sel("addNewTask:"));
  EXPECT_FALSE(menu->items()[2]->isSeparatorItem());
}

}  // namespace

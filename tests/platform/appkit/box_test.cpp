// Boxes: the content view fills the box inside its margins and follows its resizes; a new content
// view replaces the old one; the title reaches the runtime and the outline.

#include "platform/appkit/box.h"

#include <gtest/gtest.h>

namespace {

TEST(Box, TheContentViewFillsTheBoxInsideItsMarginsAndFollowsItsSize) {
  const auto box = ui::Box::make({10, 40, 200, 300}, {5, 4});
  ASSERT_TRUE(box);
  const auto content = box->contentView();
  ASSERT_TRUE(content);
  EXPECT_EQ(content->superview(), box);
  // The margins count on both sides: 200 - 2 * 5 = 190 wide and 300 - 2 * 4 = 292 high.
  EXPECT_EQ(content->frame(), (ui::Rect{5, 4, 190, 292}));
  const auto inner = ui::View::make({0, 10, 50, 20});
  content->addSubview(inner);
  box->setFrame({10, 40, 200, 235});
  EXPECT_EQ(content->frame(), (ui::Rect{5, 4, 190, 227}));
  EXPECT_EQ(inner->frame(), (ui::Rect{0, 10, 50, 20}))
      << "the content's own views keep their frames";
  box->setFrame({10, 40, 6, 6});
  // 6 - 10 and 6 - 8 would both be negative, so each side stops at zero while the origin stays at
  // the margins.
  EXPECT_EQ(content->frame(), (ui::Rect{5, 4, 0, 0})) << "never a negative size";
  // New margins lay the content out at once, without waiting for the next resize.
  box->setContentViewMargins({0, 0});
  EXPECT_EQ(content->frame(), (ui::Rect{0, 0, 6, 6}));
}

TEST(Box, ANewContentViewReplacesTheOldOne) {
  const auto box = ui::Box::make({0, 0, 100, 80});
  const auto first = box->contentView();
  // Given a frame unlike the box's, so the check below proves that the box resized it.
  const auto second = ui::View::make({30, 30, 5, 5});
  objc::send<void(objc::Id)>(objc::Id(box), "setContentView:", objc::Id(second));
  EXPECT_EQ(objc::send<objc::Id>(objc::Id(box), "contentView"), objc::Id(second));
  EXPECT_EQ(second->frame(), (ui::Rect{0, 0, 100, 80}));
  // The old view must be detached as well, or it would still name a box that no longer shows it.
  EXPECT_FALSE(first->superview());
  ASSERT_EQ(box->subviews().size(), 1u);
  EXPECT_EQ(box->subviews().front(), second);
}

TEST(Box, TheTitleReachesTheRuntimeAndTheOutline) {
  const auto box = ui::Box::make({0, 0, 100, 80});
  EXPECT_EQ(box->outlineDetail(), "");
  objc::send<void(std::string)>(objc::Id(box), "setTitle:", std::string("Sections"));
  EXPECT_EQ(objc::send<std::string>(objc::Id(box), "title"), "Sections");
  // The outline puts the title in quotes, and a box without a title adds no detail at all.
  EXPECT_EQ(box->outlineDetail(), "\"Sections\"");
}

}  // namespace

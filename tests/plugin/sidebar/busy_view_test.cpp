// The busy overlay: where the spinner and the label sit for a frame, with and without a text, and
// that the spinner turns only while the overlay is shown.

#include "plugin/sidebar/editors/busy_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/appkit/graphics.h"

namespace {

using qv::sidebar::BusyView;

// One frame and text with the places expected for them. The spinner and label rectangles are in
// the overlay's own coordinates: the row whose frame starts at 10, 20 expects the same positions
// as if it started at 0, 0.
struct LayoutCase {
  const char* label;
  ui::Rect frame;
  std::optional<std::string> text;
  ui::Rect spinner;
  ui::Rect labelFrame;
};
// Names the row by its label in GoogleTest's failure messages.
void PrintTo(const LayoutCase& c, std::ostream* out) {
  *out << c.label;
}

class BusyLayout : public ::testing::TestWithParam<LayoutCase> {};

// Checks origin and size one by one, so a failure tells which of the four is off, and allows for
// floating-point rounding.
void expectRect(const ui::Rect& seen, const ui::Rect& wanted) {
  EXPECT_DOUBLE_EQ(seen.minX(), wanted.minX());
  EXPECT_DOUBLE_EQ(seen.minY(), wanted.minY());
  EXPECT_DOUBLE_EQ(seen.width(), wanted.width());
  EXPECT_DOUBLE_EQ(seen.height(), wanted.height());
}

TEST_P(BusyLayout, SpinnerAndLabelFollowTheFrame) {
  const auto& c = GetParam();
  // Starts at a size that no row uses, so the positions checked below must come from the later
  // change of frame.
  const auto view = BusyView::make({0, 0, 10, 10});
  view->setDescriptionString(c.text);
  // The text is set first, so this layout already knows whether there is one. For the 301 by 301
  // row with a text, the spinner's x is 301/2 - 16 = 134.5, unfloored, and its y is floor(100.33 -
  // 16) = 84; the label's y is floor(200.67 - 20) = 180 and its width 301 - 10 = 291.
  view->setFrame(c.frame);
  expectRect(view->progressIndicator()->frame(), c.spinner);
  expectRect(view->labelField()->frame(), c.labelFrame);
}

// Label height 40. Spinner y with a text: floor(h/3 - 16); without: h/2 - 16 (not floored). Label
// y: floor(2h/3 - 20); its width follows the frame, less 10.
INSTANTIATE_TEST_SUITE_P(Frames, BusyLayout,
                         ::testing::Values(LayoutCase{"NoTextCentresTheSpinner",
                                                      {0, 0, 272, 536},
                                                      std::nullopt,
                                                      {120, 252, 32, 32},
                                                      {5, 337, 262, 40}},
                                           LayoutCase{"EmptyTextCountsAsNone",
                                                      {0, 0, 272, 536},
                                                      std::string(),
                                                      {120, 252, 32, 32},
                                                      {5, 337, 262, 40}},
                                           LayoutCase{"TextPutsTheSpinnerInTheLowerThird",
                                                      {0, 0, 272, 536},
                                                      std::string("Wait"),
                                                      {120, 162, 32, 32},
                                                      {5, 337, 262, 40}},
                                           LayoutCase{"OddSizesAreFloored",
                                                      {10, 20, 301, 301},
                                                      std::string("Wait"),
                                                      {134.5, 84, 32, 32},
                                                      {5, 180, 291, 40}},
                                           LayoutCase{"AFractionalHeightWithoutTextIsNotFloored",
                                                      {0, 0, 100, 100.5},
                                                      std::nullopt,
                                                      {34, 34.25, 32, 32},
                                                      {5, 47, 90, 40}}));

TEST(BusyView, SettingTheSameTextAgainDoesNotLayOutAgain) {
  const auto view = BusyView::make({0, 0, 272, 536});
  view->setDescriptionString(std::string("Please wait"));
  EXPECT_EQ(view->labelField()->stringValue(), "Please wait");
  // Moves the spinner by hand to a place the layout would not choose, as a marker: a new layout
  // puts x back to 272/2 - 16 = 120, while x still at 1 means that none ran.
  view->progressIndicator()->setFrame({1, 1, 32, 32});
  view->setDescriptionString(std::string("Please wait"));
  EXPECT_DOUBLE_EQ(view->progressIndicator()->frame().minX(), 1);
  // A different text must lay out again. Without this half, the test would also pass for a view
  // that never reacts to its text.
  view->setDescriptionString(std::string("Other"));
  EXPECT_DOUBLE_EQ(view->progressIndicator()->frame().minX(), 120);
}

TEST(BusyView, TheSpinnerTurnsOnlyWhileShown) {
  const auto view = BusyView::make({0, 0, 272, 536});
  // The spinner turns from the start, with no call to show the overlay, because a new view is not
  // hidden.
  EXPECT_TRUE(view->progressIndicator()->isAnimating());
  view->setHidden(true);
  EXPECT_TRUE(view->isHidden());
  // Hiding has to stop the animation as well as set the flag, and showing the view again has to
  // restart it.
  EXPECT_FALSE(view->progressIndicator()->isAnimating());
  // Through the runtime, as an owner hides and shows it.
  objc::send<void(bool)>(view, "setHidden:", false);
  EXPECT_FALSE(view->isHidden());
  EXPECT_TRUE(view->progressIndicator()->isAnimating());
}

TEST(BusyView, ItsLabelIsACentredLightNonEditableLineAndItsPanelIsDark) {
  const auto view = BusyView::make({0, 0, 100, 80});
  const auto& label = *view->labelField();
  EXPECT_FALSE(label.isEditable());
  EXPECT_EQ(label.alignment(), ui::TextField::kCenter);
  EXPECT_DOUBLE_EQ(label.textColor().grey, 0.9);
  EXPECT_DOUBLE_EQ(label.fontSize(), 14.0);
  EXPECT_FALSE(label.drawsBackground());
  ui::GraphicsContext context;
  // The whole command list is compared, so drawing anything besides the panel fails. The panel
  // lies 3 inside each edge: 100 by 80 leaves 94 by 74.
  ui::display(*view, context);
  EXPECT_EQ(context.commands(),
            std::vector<std::string>{"fillRoundedRect (3 3 94 74) radii=6,6 grey=0.2 alpha=0.7"});
}

}  // namespace

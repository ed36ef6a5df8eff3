/*
 * Displays the view into a recording graphics context and checks that the only drawing command is
 * a stroked rounded frame, 3 in from each edge.
 */
#include "plugin/sidebar/background_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/graphics.h"

namespace {

TEST(BackgroundView, StrokesARoundedFrameInsetFromItsBoundsAndFillsNothing) {
  const auto view = ui::makeView<ui::View>(qv::sidebar::kBackgroundViewClass, {40, 30, 280, 500});
  ASSERT_TRUE(view);
  ui::GraphicsContext context;
  ui::display(*view, context);
  ASSERT_EQ(context.commands().size(), 1u);
  EXPECT_EQ(context.commands()[0],
            "strokeRoundedRect (3 3 274 494) radii=6,6 width=3 grey=0.5 alpha=1");
}

}  // namespace

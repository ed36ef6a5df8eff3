#pragma once

// Split views: the subviews are the panes, in order. A vertical split view (dividers standing
// upright) puts its panes side by side from left to right; a horizontal one stacks them from the
// top down (the split view's coordinates are flipped: y grows downwards). Each pane spans the
// whole split view across; along it, adjustSubviews shares out the length left after the
// dividers in proportion to the panes' current lengths (equally when they have none). The last
// pane takes what rounding leaves. The split view adjusts its panes whenever its size changes;
// after adding or removing panes, call adjustSubviews.
//
// Runtime class "NSSplitView" (a view) adds: isVertical, setVertical:, dividerThickness,
// adjustSubviews. Main thread only.

#include <memory>

#include "platform/appkit/view.h"

namespace ui {

inline constexpr const char* kSplitViewClass = "NSSplitView";

class SplitView : public View {
 public:
  explicit SplitView(objc::Class* cls) noexcept : View(cls) {}

  static std::shared_ptr<SplitView> make(Rect frame = {}, bool vertical = true);

  bool isVertical() const { return vertical_; }
  void setVertical(bool vertical) { vertical_ = vertical; }
  double dividerThickness() const { return dividerThickness_; }
  void setDividerThickness(double thickness) { dividerThickness_ = thickness; }

  void adjustSubviews();

  void resizeSubviewsWithOldSize(Size oldSize) override;
  std::string outlineDetail() const override;

 private:
  bool vertical_ = true;
  double dividerThickness_ = 1.0;
};

}  // namespace ui

/*
 * Lays out panes along one axis and gives each the full extent of the other. A size change and the
 * adjustSubviews message both end in adjustSubviews, which reads the panes' current frames, works
 * out new lengths and writes the frames back. The proportions are stored nowhere else, so the
 * frames are both input and result.
 */
#include "platform/appkit/split_view.h"

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

using objc::SEL;

void addSplitViewMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("isVertical"),
                  objc::imp([](SplitView& self, SEL) { return self.isVertical(); }));
  objc::addMethod(&cls, objc::sel("setVertical:"),
                  objc::imp([](SplitView& self, SEL, bool v) { self.setVertical(v); }));
  objc::addMethod(&cls, objc::sel("dividerThickness"),
                  objc::imp([](SplitView& self, SEL) { return self.dividerThickness(); }));
  objc::addMethod(&cls, objc::sel("adjustSubviews"),
                  objc::imp([](SplitView& self, SEL) { self.adjustSubviews(); }));
}

const objc::ClassRegistrar kSplitViewRegistrar{{.name = kSplitViewClass,
                                                .superclass = kViewClass,
                                                .factory = objc::instanceFactory<SplitView>(),
                                                .setup = &addSplitViewMethods}};

}  // namespace

std::shared_ptr<SplitView> SplitView::make(Rect frame, bool vertical) {
  auto view = makeView<SplitView>(kSplitViewClass, frame);
  view->vertical_ = vertical;
  return view;
}

void SplitView::adjustSubviews() {
  const auto panes = subviews();
  if (panes.empty()) return;
  const Size size = bounds().size;
  const double length = vertical_ ? size.width : size.height;
  const double across = vertical_ ? size.height : size.width;
  // There is one divider fewer than panes; the return above for no panes keeps the unsigned size()
  // - 1 from wrapping.
  const double dividers = dividerThickness_ * static_cast<double>(panes.size() - 1);
  const double available = std::max(0.0, length - dividers);

  double total = 0;
  for (const auto& pane : panes)
    total += vertical_ ? pane->frame().width() : pane->frame().height();

  double position = 0;
  double given = 0;
  for (size_t i = 0; i < panes.size(); ++i) {
    const double old = vertical_ ? panes[i]->frame().width() : panes[i]->frame().height();
    double share;
    if (i + 1 == panes.size()) {
      share = available - given;
    } else if (total > 0) {
      // With length 201, one divider of 1 and panes of 100 and 300, 200 points are available: the
      // first pane gets 50 and the last 150, starting at 51.
      share = std::round(available * old / total);
    } else {
      share = std::round(available / static_cast<double>(panes.size()));
    }
    // Rounding up can use the space early. Four equal panes sharing 2 points each round 0.5 to 1,
    // so the first two get 1 and the others are cut to 0.
    share = std::clamp(share, 0.0, available - given);
    panes[i]->setFrame(vertical_ ? Rect{position, 0, share, across}
                                 : Rect{0, position, across, share});
    given += share;
    position += share + dividerThickness_;
  }
}

void SplitView::resizeSubviewsWithOldSize(Size) {
  // The old size is not needed, because the panes still have the lengths they had under it.
  adjustSubviews();
}

std::string SplitView::outlineDetail() const {
  return vertical_ ? "vertical" : "horizontal";
}

}  // namespace ui

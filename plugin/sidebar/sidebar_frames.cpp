// Frames that follow the sidebar's constraints. Nothing solves layout constraints on this
// platform, so after each change of the right-edge constraints or of the hidden state the sidebar
// sets the frames those constraints describe: its view and its tab at their edges, and the split
// view beside it reaching the sidebar's leading edge, or the container's edge while hidden.

#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {

void SidebarController::layOutFrames() {
  if (layingOut_) return;
  const auto own = viewIfLoaded();
  const auto container = own ? own->superview() : nullptr;
  const auto& right = layout_.sidebarContainerRightLink;
  if (!container || !right) return;
  layingOut_ = true;
  const ui::Size size = container->bounds().size;
  const double top = objc::send<double>(messageViewer(), "contentViewHeightDifferenceForQuorvella");

  // container.trailing == sidebar.trailing + constant
  const double width = own->frame().width();
  const double x = size.width - right->constant() - width;
  own->setFrame({x, 0, width, std::max(0.0, size.height - top)});

  const auto tab = sidebarTabView();
  if (tab && layout_.sidebarTabContainerRightLink) {
    // The tab keeps the size it was laid out with, whatever its container gives it.
    if (!tabSize_) tabSize_ = tab->bounds().size;
    const ui::Size tabSize = *tabSize_;
    const double tabX =
        size.width - layout_.sidebarTabContainerRightLink->constant() - tabSize.width;
    tab->setFrame({tabX, size.height - top - 10.0 - tabSize.height, tabSize.width, tabSize.height});
  }

  // sidebar.leading == sibling.trailing, the first constraint kept for the visible state.
  if (!layout_.constraintsWhenVisible.empty()) {
    if (const auto sibling =
            ui::as<ui::View>(layout_.constraintsWhenVisible.front()->secondItem())) {
      ui::Rect frame = sibling->frame();
      frame.size.width = std::max(0.0, (hidden_ ? size.width : x) - frame.minX());
      sibling->setFrame(frame);
    }
  }
  layingOut_ = false;
}

}  // namespace qv::sidebar

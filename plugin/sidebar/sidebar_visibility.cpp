// The sidebar's hidden state (short windows, no selection) and its toggle state (collapsed or
// expanded, slid by two constraints and kept in the settings).

#include <cstdint>
#include <functional>

#include "platform/appkit/animation.h"
#include "platform/foundation/log.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {

void SidebarController::viewFrameDidChange() {
  const auto own = viewIfLoaded();
  const auto container = own ? own->superview() : nullptr;
  const double height = container ? container->bounds().height() : 0.0;
  const double minimum = minimumSidebarHeight();
  const double previous = previousHeight_;
  setPreviousMRPHeight(height);
  if (minimum > height && previous > height) {
    setHidden(true);
  } else if (height > minimum && height > previous) {
    setHidden(false);
  }
  layOutFrames();
}

void SidebarController::toggleHiddenBecauseNoSelectionWithHidden(bool hidden) {
  hiddenViaNoSelection_ = hidden;
  setHidden(hidden);
}

void SidebarController::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  if (hiddenViaNoSelection_ && hidden_) return;
  if (hidden_ && !(previousHeight_ > minimumSidebarHeight())) return;
  hidden_ = hidden;
  ns::NotificationCenter::defaultCenter().post(core::kMRPSidebarVisibilityNotification, self());
  if (const auto own = viewIfLoaded()) own->setHidden(hidden);
  if (const auto tab = sidebarTabView()) tab->setHidden(hidden);
  layOutFrames();
}

void SidebarController::updateSidebarWithToggleState(long state, bool animate) {
  toggleState_ = state;
  const double sidebarDuration = animate ? kSidebarSlideDuration : 0.0;
  const double tabDuration = animate ? kTabSlideDuration : 0.0;

  const auto stored = core::SettingsDomain().setObject(core::keys::kSidebarVisibleState,
                                                       static_cast<std::int64_t>(state));
  if (!stored) ns::logLine("Could not store the sidebar's state: " + stored.error());

  if (const auto button = tabButton_.lock()) {
    button->setAction(objc::sel(state == 1 ? "hideSidebar:" : "showSidebar:"));
  }
  if (state == 1) objc::send<void>(self(), "loadCustomer");
  slideTo(state, sidebarDuration, tabDuration);
}

// Both states set absolute positions, so that collapsing a collapsed sidebar leaves the tab where
// it is instead of moving it on by another half of its width each time. Each slide has two steps;
// the second runs only while the state is still the one the slide was started for, so a toggle
// during a slide is never undone by the end of the earlier one.
void SidebarController::slideTo(long state, double sidebarDuration, double tabDuration) {
  const auto sidebarLink = layout_.sidebarContainerRightLink;
  const auto tabLink = layout_.sidebarTabContainerRightLink;
  const auto own = viewIfLoaded();
  const auto tab = sidebarTabView();
  const double sidebarTarget = state == 1 ? 0.0 : -(own ? own->bounds().width() : 0.0);
  const double tabTarget = state == 1 ? -(tab ? tab->bounds().width() * 0.5 : 0.0) : 0.0;
  const bool expanding = state == 1;

  if (sidebarDuration == 0.0 && tabDuration == 0.0) {
    if (sidebarLink) sidebarLink->setConstant(sidebarTarget);
    if (tabLink) tabLink->setConstant(tabTarget);
    layOutFrames();
    return;
  }

  const std::weak_ptr<SidebarController> weakSelf =
      std::static_pointer_cast<SidebarController>(self());
  const auto slide = [](const std::shared_ptr<ui::LayoutConstraint>& link, double duration,
                        double target, std::function<void()> completion) {
    ui::AnimationContext::runAnimationGroup(
        duration,
        [&] {
          if (link) link->animator().setConstant(target);
        },
        std::move(completion));
  };
  const auto layOut = [weakSelf] {
    if (const auto me = weakSelf.lock()) me->layOutFrames();
  };
  // The first step moves one edge; the second, the other edge once the first has ended.
  const auto& first = expanding ? tabLink : sidebarLink;
  const auto& second = expanding ? sidebarLink : tabLink;
  const double firstDuration = expanding ? tabDuration : sidebarDuration;
  const double secondDuration = expanding ? sidebarDuration : tabDuration;
  const double firstTarget = expanding ? tabTarget : sidebarTarget;
  const double secondTarget = expanding ? sidebarTarget : tabTarget;
  slide(first, firstDuration, firstTarget,
        [weakSelf, slide, second, secondDuration, secondTarget, expanding, layOut] {
          const auto me = weakSelf.lock();
          if (!me || (me->toggleState_ == 1) != expanding) return;
          layOut();
          slide(second, secondDuration, secondTarget, layOut);
        });
}

}  // namespace qv::sidebar

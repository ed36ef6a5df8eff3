// The sidebar's hidden state (short windows, no selection) and its toggle state (collapsed or
// expanded, slid by two constraints and kept in the settings).

#include <cstdint>

#include "platform/appkit/animation.h"
#include "platform/foundation/log.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {

void SidebarController::viewFrameDidChange() {
  if (layingOut_) return;
  const auto own = viewIfLoaded();
  const auto container = own ? own->superview() : nullptr;
  const double height = container ? container->bounds().height() : 0.0;
  const double minimum = minimumSidebarHeight();
  const double previous = previousHeight_;
  previousHeight_ = height;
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

  if (state == 1) objc::send<void>(self(), "loadCustomer");
  slideTo(state, sidebarDuration, tabDuration);
}

// Both states set absolute positions, so that collapsing a collapsed sidebar leaves the tab where
// it is instead of moving it on by another half of its width each time.
void SidebarController::slideTo(long state, double sidebarDuration, double tabDuration) {
  const auto sidebarLink = layout_.sidebarContainerRightLink;
  const auto tabLink = layout_.sidebarTabContainerRightLink;
  const auto own = viewIfLoaded();
  const auto tab = sidebarTabView();
  const double sidebarWidth = own ? own->bounds().width() : 0.0;
  const double tabHalf = tab ? tab->bounds().width() * 0.5 : 0.0;

  const std::weak_ptr<SidebarController> weakSelf =
      std::static_pointer_cast<SidebarController>(self());
  const auto layOut = [weakSelf] {
    if (const auto me = weakSelf.lock()) me->layOutFrames();
  };
  const auto slideSidebar = [sidebarLink, sidebarDuration, layOut](double constant) {
    ui::AnimationContext::runAnimationGroup(
        sidebarDuration,
        [&] {
          if (sidebarLink) sidebarLink->animator().setConstant(constant);
        },
        layOut);
  };
  if (state == 1) {
    ui::AnimationContext::runAnimationGroup(
        tabDuration,
        [&] {
          if (tabLink) tabLink->animator().setConstant(-tabHalf);
        },
        [slideSidebar] { slideSidebar(0.0); });
  } else {
    ui::AnimationContext::runAnimationGroup(
        sidebarDuration,
        [&] {
          if (sidebarLink) sidebarLink->animator().setConstant(-sidebarWidth);
        },
        [tabLink, tabDuration, layOut] {
          ui::AnimationContext::runAnimationGroup(
              tabDuration,
              [&] {
                if (tabLink) tabLink->animator().setConstant(0.0);
              },
              layOut);
        });
  }
}

}  // namespace qv::sidebar

// The pane stack and the cross-fade between panes.

#include <algorithm>

#include "platform/appkit/animation.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;

// The show and hide messages are optional for a pane: one that lacks the method is skipped.
void sendIfImplemented(const Id& pane, const char* selector) {
  const objc::SEL sel = objc::sel(selector);
  if (ui::respondsTo(pane, sel)) objc::send<void>(pane, sel);
}

// Looks at the direct parent, so a view nested deeper in the area does not count.
bool isIn(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& area) {
  return view && area && view->superview() == area;
}

}  // namespace

// A pane need not be a view controller; any other object is asked for its view by message.
std::shared_ptr<ui::View> SidebarController::paneView(const Id& pane) const {
  if (!pane) return nullptr;
  if (auto controller = ui::as<ui::ViewController>(pane)) return controller->view();
  return ui::as<ui::View>(objc::send<Id>(pane, "view"));
}

// A pane already on the stack keeps its place and is not added twice, but the transition to it
// still runs.
void SidebarController::pushController(const Id& pane, long direction) {
  if (!pane) return;
  if (std::ranges::find(stack_, pane) == stack_.end()) stack_.push_back(pane);
  transitionToViewController(pane, direction, true);
}

// Clearing first makes the pane the sole entry, so nothing is left to go back to. Popping it
// afterwards has no pane to show.
void SidebarController::resetWithController(const Id& pane) {
  stack_.clear();
  pushController(pane, kSlideReset);
}

// With panes A and B, popping returns B and shows A. Popping the last entry returns it but leaves
// its view on screen, as no other pane can take over.
Id SidebarController::popController() {
  if (stack_.empty()) return nullptr;
  Id popped = std::move(stack_.back());
  stack_.pop_back();
  if (!stack_.empty()) transitionToViewController(stack_.back(), kSlideBack, true);
  return popped;
}

// Prefers the current pane's view. If that one is not in the area, the first other known pane view
// found there is taken, so a leftover view is still removed.
std::shared_ptr<ui::View> SidebarController::outgoingView(
    const std::shared_ptr<ui::View>& incoming) const {
  const auto area = mainContentView();
  if (current_) {
    if (auto view = paneView(current_); isIn(view, area)) return view;
  }
  for (const auto& view : paneViews_) {
    if (view != incoming && isIn(view, area)) return view;
  }
  return nullptr;
}

// The direction has no effect, since panes cross-fade in every case. A pane without a view is
// logged and refused before any state changes.
void SidebarController::transitionToViewController(const Id& pane, long, bool animate) {
  if (!pane) return;
  const auto incoming = paneView(pane);
  const auto area = mainContentView();
  // Both conditions count: a current pane whose view has left the area is shown again.
  if (isIn(incoming, area) && pane == current_) return;
  if (!incoming) {
    ns::log("Why in the hell is the inView Nil?! NewController is:%@", objc::className(pane.get()));
    return;
  }
  sendIfImplemented(pane, "viewWillShow");
  const auto outgoing = outgoingView(incoming);
  if (outgoing) sendIfImplemented(current_, "viewWillHide");

  // The current pane changes before the fade starts, because the fade's completion compares its
  // views with the view of current_.
  const Id previous = current_;
  current_ = pane;

  const auto placeholder = placeholderView();
  incoming->setFrame(placeholder ? placeholder->frame() : ui::Rect{});
  // The new view joins the area invisible, so it does not cover the old one while that fades out.
  incoming->setAlphaValue(0.0);
  if (area) area->addSubview(incoming);

  fadeOut(outgoing, incoming, animate);

  // Removal comes before adding: when the same pane is shown again, the reverse order would take
  // it off the responder proxy.
  if (previous) proxy_->removeProxyResponder(previous);
  proxy_->addProxyResponder(pane);

  const Id viewer = messageViewer();
  const auto window = area ? area->window() : nullptr;
  const Id searchField = objc::send<Id>(viewer, "searchField");
  // Focus is moved to the message table if the search field itself holds it; another first
  // responder is left alone.
  if (window && searchField && window->firstResponder() == searchField) {
    window->makeFirstResponder(objc::send<Id>(objc::send<Id>(viewer, "tableManager"), "tableView"));
  }
}

// The fades run one after the other: the incoming view starts to appear in the completion of the
// outgoing one. Without animation or an outgoing view the swap happens at once.
void SidebarController::fadeOut(const std::shared_ptr<ui::View>& outgoing,
                                const std::shared_ptr<ui::View>& incoming, bool animate) {
  if (!animate || !outgoing) {
    if (outgoing) {
      outgoing->setAlphaValue(0.0);
      outgoing->removeFromSuperview();
    }
    incoming->setAlphaValue(1.0);
    return;
  }
  // The weak reference keeps a running animation from prolonging the sidebar's life. If the
  // sidebar is gone, the completion still removes the outgoing view.
  const std::weak_ptr<SidebarController> weakSelf =
      std::static_pointer_cast<SidebarController>(self());
  ui::AnimationContext::runAnimationGroup(
      kPaneFadeDuration, [&] { outgoing->animator().setAlphaValue(0.0); },
      [weakSelf, outgoing, incoming] {
        const auto me = weakSelf.lock();
        // A later transition may have brought either view back: the completion only touches a
        // view that is not the current pane's, so the sidebar is never left empty.
        const auto shown = me ? me->paneView(me->current_) : nullptr;
        // If A gives way to B and A returns before the fade ends, the first completion neither
        // shows B nor removes A. The alpha check skips a view that is already visible.
        if (incoming == shown && incoming->alphaValue() < 0.1) {
          ui::AnimationContext::runAnimationGroup(kPaneFadeDuration,
                                                  [&] { incoming->animator().setAlphaValue(1.0); });
        }
        if (me) me->restoreMessageResponder();
        if (outgoing != shown) outgoing->removeFromSuperview();
      });
}

// Sends focus back to the message's responder after a fade. It needs a current pane and a window,
// and does nothing if the responder already has focus.
void SidebarController::restoreMessageResponder() {
  const Id responder = currentMessageResponder();
  if (!current_ || !responder) return;
  const auto area = mainContentView();
  const auto window = area ? area->window() : nullptr;
  if (window && window->firstResponder() != responder) window->makeFirstResponder(responder);
}

}  // namespace qv::sidebar

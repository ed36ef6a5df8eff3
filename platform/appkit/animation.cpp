/*
 * Applies animated changes immediately and keeps a record of each until its group is over. A group
 * is on the open stack only while its changes callback runs, and animators charge their changes to
 * the top of that stack. The end of the group is then scheduled on the main run loop, where its
 * records are dropped and its completion is called.
 */
#include "platform/appkit/animation.h"

#include <cstdint>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"

namespace ui {
namespace {

struct OpenGroup {
  std::uint64_t id;
  double duration;
  double endsAt;
};

// Duration and end time are copied from the group, because the OpenGroup is popped long before the
// change stops counting as running.
struct RunningChange {
  std::uint64_t group;
  objc::WeakId target;  // a change does not keep its target alive
  std::string key;
  double duration;
  double endsAt;
};

// Main thread only, like everything that animates.
struct AnimationState {
  std::vector<OpenGroup> open;  // innermost last
  std::vector<RunningChange> running;
  std::uint64_t nextGroup = 1;
};

AnimationState& state() {
  // Allocated once and never deleted, so it can still be used while other static objects are being
  // destroyed.
  static AnimationState* const instance = new AnimationState;
  return *instance;
}

void endGroup(std::uint64_t group, const std::function<void()>& completion) {
  // The records go first, so a completion that calls running() does not see the changes of its own
  // group.
  std::erase_if(state().running, [group](const RunningChange& r) { return r.group == group; });
  if (completion) completion();
}

}  // namespace

void AnimationContext::runAnimationGroup(double duration, const std::function<void()>& changes,
                                         std::function<void()> completion) {
  if (duration < 0) duration = 0;
  auto& s = state();
  const std::uint64_t id = s.nextGroup++;
  // The end time is fixed before the changes run. A nested group pushes and pops its own entry
  // inside changes(), so this one is innermost again afterwards.
  s.open.push_back({id, duration, ns::Clock::shared().now() + duration});
  if (changes) changes();
  s.open.pop_back();
  auto end = [id, done = std::move(completion)] { endGroup(id, done); };
  // A zero or negative duration needs no timer, but is still queued so that the completion cannot
  // run before this call returns.
  if (duration == 0) {
    ns::RunLoop::main().perform(std::move(end));
    return;
  }
  auto timer = ns::Timer::make(duration, false, [end = std::move(end)](ns::Timer&) { end(); });
  ns::RunLoop::main().addTimer(timer, ns::kRunLoopCommonModes);
}

double AnimationContext::currentDuration() {
  const auto& open = state().open;
  return open.empty() ? 0 : open.back().duration;
}

std::vector<AnimationContext::Running> AnimationContext::running() {
  std::vector<Running> changes;
  for (const auto& r : state().running) {
    // Changes whose target has died are left out here; their records stay until the group ends.
    if (objc::Id target = r.target.lock()) changes.push_back({target, r.key, r.duration, r.endsAt});
  }
  return changes;
}

void AnimationContext::note(const objc::Id& target, std::string key) {
  auto& s = state();
  if (s.open.empty() || !target) return;
  const OpenGroup& group = s.open.back();
  // Nothing is merged: setting the frame twice in one group lists two "frame" changes.
  s.running.push_back({group.id, target, std::move(key), group.duration, group.endsAt});
}

void ViewAnimator::setFrame(Rect frame) {
  if (!view_) return;
  view_->setFrame(frame);
  AnimationContext::note(view_, "frame");
}

void ViewAnimator::setFrameOrigin(Point origin) {
  // Checked here as well as in setFrame, because the current size is read from the view first. The
  // change is recorded as "frame".
  if (!view_) return;
  setFrame({origin, view_->frame().size});
}

void ViewAnimator::setAlphaValue(double alpha) {
  if (!view_) return;
  view_->setAlphaValue(alpha);
  AnimationContext::note(view_, "alphaValue");
}

void ConstraintAnimator::setConstant(double constant) {
  if (!constraint_) return;
  constraint_->setConstant(constant);
  AnimationContext::note(constraint_, "constant");
}

}  // namespace ui

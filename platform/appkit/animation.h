#pragma once

// Animation groups finished by the run loop's clock.
//
//   ui::AnimationContext::runAnimationGroup(0.1, [&] { view->animator().setAlphaValue(0); },
//                                           [&] { view->removeFromSuperview(); });
//
// The changes run at once, inside the group. A change made through an animator takes its end
// value at once, as the platform's model values do (what would be seen moving on screen is not
// modelled), and is listed as running until its group ends. A group ends when the process clock
// reaches its start plus its duration and the main run loop runs; its completion then runs on the
// main thread. Groups end in the order of their end times, those ending together in the order they
// were started; a group of zero duration ends at the next turn of the run loop (as queued work),
// never inside runAnimationGroup. A group started inside another keeps its own duration. An
// animator used outside any group just sets the value. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/geometry.h"
#include "platform/objc/runtime.h"

namespace ui {

// The duration an animator's change takes when nobody chose one.
inline constexpr double kDefaultAnimationDuration = 0.25;

class View;
class LayoutConstraint;

class AnimationContext {
 public:
  static void runAnimationGroup(double duration, const std::function<void()>& changes,
                                std::function<void()> completion = {});

  // The duration of the innermost group whose changes are running; 0 outside any group.
  static double currentDuration();

  // A change made through an animator whose group has not ended yet.
  struct Running {
    objc::Id target;
    std::string key;  // "frame", "alphaValue" or "constant"
    double duration;
    double endsAt;  // on the process clock
  };
  static std::vector<Running> running();

 private:
  friend class ViewAnimator;
  friend class ConstraintAnimator;
  static void note(const objc::Id& target, std::string key);
};

class ViewAnimator {
 public:
  explicit ViewAnimator(std::shared_ptr<View> view) : view_(std::move(view)) {}
  void setFrame(Rect frame);
  void setFrameOrigin(Point origin);
  void setAlphaValue(double alpha);

 private:
  std::shared_ptr<View> view_;
};

class ConstraintAnimator {
 public:
  explicit ConstraintAnimator(std::shared_ptr<LayoutConstraint> constraint)
      : constraint_(std::move(constraint)) {}
  void setConstant(double constant);

 private:
  std::shared_ptr<LayoutConstraint> constraint_;
};

}  // namespace ui

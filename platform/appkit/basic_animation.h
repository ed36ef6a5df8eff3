#pragma once

// Keyed basic animations on the run loop's clock. An animation names the key it animates, runs for
// its duration, carries values set under keys (setValue:forKey:) and tells its delegate (not
// retained) animationDidStop:finished: when it ends: finished YES when its duration has passed
// and the main run loop ran, NO when another animation was run for the same view and key before
// that. As with animation groups (animation.h), the change itself takes its end value at once.
//
//   auto fade = ui::BasicAnimation::make("alphaValue", 0.175);
//   fade->setDelegate(editor);
//   ui::runAnimation(*view, fade, [&] { view->setAlphaValue(0); });
//
// Runtime class "CABasicAnimation": keyPath, duration, setDuration:, delegate, setDelegate:,
// fromValue, setFromValue:, toValue, setToValue:, valueForKey:, setValue:forKey:. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kBasicAnimationClass = "CABasicAnimation";

class View;

class BasicAnimation final : public objc::Object {
 public:
  explicit BasicAnimation(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<BasicAnimation> make(std::string keyPath, double duration);

  const std::string& keyPath() const { return keyPath_; }
  double duration() const { return duration_; }
  void setDuration(double duration) { duration_ = duration; }
  objc::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const objc::Id& delegate) { delegate_ = delegate; }
  const objc::Id& fromValue() const { return from_; }
  void setFromValue(objc::Id value) { from_ = std::move(value); }
  const objc::Id& toValue() const { return to_; }
  void setToValue(objc::Id value) { to_ = std::move(value); }
  objc::Id valueForKey(const std::string& key) const;
  void setValue(objc::Id value, const std::string& key) { values_[key] = std::move(value); }

 private:
  std::string keyPath_;
  double duration_ = 0.25;
  objc::WeakId delegate_;
  objc::Id from_, to_;
  std::map<std::string, objc::Id> values_;
};

// Runs the animation on the view for its key: first a running one for the same view and key stops
// (its delegate hears finished NO), then `change` runs, then the animation runs until its end.
void runAnimation(View& view, const std::shared_ptr<BasicAnimation>& animation,
                  const std::function<void()>& change);
// The animation running on the view for the key, or null.
std::shared_ptr<BasicAnimation> runningAnimation(const View& view, const std::string& key);

}  // namespace ui

#pragma once

// A view animation: a list of entries, each naming a target view and optionally its start frame,
// its end frame and an effect ("fadeIn" or "fadeOut"), run together over a duration. Running it
// first asks the delegate `animationShouldStart:` (the animation) and stops when the answer is NO;
// otherwise every target takes its end frame at once, a fade-in shows its target and a fade-out
// hides it (what would be seen moving is not modelled).
//
// Runtime class "NSViewAnimation": viewAnimations / setViewAnimations: are the C++ entries,
// duration, setDuration: (double), delegate, setDelegate:, startAnimation. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/geometry.h"
#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kViewAnimationClass = "NSViewAnimation";
inline constexpr const char* kFadeInEffect = "fadeIn";
inline constexpr const char* kFadeOutEffect = "fadeOut";

struct ViewAnimationEntry {
  objc::Id target;
  std::optional<Rect> startFrame;
  std::optional<Rect> endFrame;
  std::string effect;  // empty for none
};

class ViewAnimation final : public objc::Object {
 public:
  explicit ViewAnimation(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<ViewAnimation> make(std::vector<ViewAnimationEntry> entries,
                                             double duration);

  const std::vector<ViewAnimationEntry>& viewAnimations() const noexcept { return entries_; }
  void setViewAnimations(std::vector<ViewAnimationEntry> entries) { entries_ = std::move(entries); }
  double duration() const noexcept { return duration_; }
  void setDuration(double duration) noexcept { duration_ = duration; }
  objc::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const objc::Id& delegate) { delegate_ = delegate; }

  // False when the delegate said NO.
  bool startAnimation();

 private:
  std::vector<ViewAnimationEntry> entries_;
  double duration_ = 0.5;
  objc::WeakId delegate_;
};

}  // namespace ui

#pragma once

// A progress indicator: a bar or a spinner. An indeterminate one turns between startAnimation:
// and stopAnimation:; nothing is drawn, the turning state is what is modelled.
//
// Runtime class "NSProgressIndicator" (a view): isIndeterminate, setIndeterminate:, style,
// setStyle:, controlSize, setControlSize:, startAnimation:, stopAnimation:, isAnimating (the
// last is the stand-in's own reading of the state). Main thread only.

#include <memory>

#include "platform/appkit/view.h"

namespace ui {

inline constexpr const char* kProgressIndicatorClass = "NSProgressIndicator";

enum ProgressIndicatorStyle : long {
  kProgressIndicatorBarStyle = 0,
  kProgressIndicatorSpinningStyle = 1
};
enum ControlSize : long { kControlSizeRegular = 0, kControlSizeSmall = 1, kControlSizeMini = 2 };

class ProgressIndicator : public View {
 public:
  explicit ProgressIndicator(objc::Class* cls) noexcept : View(cls) {}

  static std::shared_ptr<ProgressIndicator> make(Rect frame = {});

  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool indeterminate) { indeterminate_ = indeterminate; }
  long style() const { return style_; }
  void setStyle(long style) { style_ = style; }
  long controlSize() const { return controlSize_; }
  void setControlSize(long size) { controlSize_ = size; }

  void startAnimation() { animating_ = true; }
  void stopAnimation() { animating_ = false; }
  bool isAnimating() const { return animating_; }

  // "spinning" or "bar", and "turning" while it turns.
  std::string outlineDetail() const override;

 private:
  bool indeterminate_ = true;
  long style_ = kProgressIndicatorBarStyle;
  long controlSize_ = kControlSizeRegular;
  bool animating_ = false;
};

}  // namespace ui

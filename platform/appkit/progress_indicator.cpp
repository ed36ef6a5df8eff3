/*
 * Holds plain state that C++ callers and runtime messages reach through the same accessors, and
 * puts the style and the animation into the outline. The setters store what they are given without
 * a range check. The fields are independent of one another: starting the animation neither needs
 * nor changes the indeterminate flag.
 */
#include "platform/appkit/progress_indicator.h"

#include <string>

namespace ui {
namespace {

using objc::Id;
using objc::SEL;
using Indicator = ProgressIndicator;

void addIndicatorMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("isIndeterminate", objc::imp([](Indicator& self, SEL) { return self.isIndeterminate(); }));
  add("setIndeterminate:",
      objc::imp([](Indicator& self, SEL, bool value) { self.setIndeterminate(value); }));
  add("style", objc::imp([](Indicator& self, SEL) { return self.style(); }));
  add("setStyle:", objc::imp([](Indicator& self, SEL, long style) { self.setStyle(style); }));
  add("controlSize", objc::imp([](Indicator& self, SEL) { return self.controlSize(); }));
  add("setControlSize:",
      objc::imp([](Indicator& self, SEL, long size) { self.setControlSize(size); }));
  // Both animation methods have the shape of an action, so a control can send them; the sender is
  // ignored. Repeated starts do not add up, and one stop ends them.
  add("startAnimation:", objc::imp([](Indicator& self, SEL, Id) { self.startAnimation(); }));
  add("stopAnimation:", objc::imp([](Indicator& self, SEL, Id) { self.stopAnimation(); }));
  add("isAnimating", objc::imp([](Indicator& self, SEL) { return self.isAnimating(); }));
}

const objc::ClassRegistrar kIndicatorRegistrar{{.name = kProgressIndicatorClass,
                                                .superclass = kViewClass,
                                                .factory = objc::instanceFactory<Indicator>(),
                                                .setup = &addIndicatorMethods}};

}  // namespace

std::shared_ptr<ProgressIndicator> ProgressIndicator::make(Rect frame) {
  return makeView<ProgressIndicator>(kProgressIndicatorClass, frame);
}

std::string ProgressIndicator::outlineDetail() const {
  // Any value other than the spinning style reads as "bar", including one outside the enum. A
  // started spinner gives "spinning turning".
  std::string detail = style_ == kProgressIndicatorSpinningStyle ? "spinning" : "bar";
  if (animating_) detail += " turning";
  return detail;
}

}  // namespace ui

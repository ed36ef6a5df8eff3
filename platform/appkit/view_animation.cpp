/*
 * Registers the runtime class for view animations and carries an animation out as plain setter
 * calls on the target views. The runtime methods forward to the C++ ones, so both routes share the
 * same entries, duration and delegate. Entries are applied in list order, so a later entry for the
 * same view overrides an earlier one.
 */
#include "platform/appkit/view_animation.h"

#include "platform/appkit/view.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

const objc::ClassRegistrar kViewAnimationRegistrar{
    {.name = kViewAnimationClass,
     .factory = objc::instanceFactory<ViewAnimation>(),
     .setup = [](objc::Class& cls) {
       const auto add = [&cls](const char* name, const objc::Imp* imp) {
         objc::addMethod(&cls, objc::sel(name), imp);
       };
       add("duration", objc::imp([](ViewAnimation& self, SEL) { return self.duration(); }));
       add("setDuration:",
           objc::imp([](ViewAnimation& self, SEL, double value) { self.setDuration(value); }));
       add("delegate", objc::imp([](ViewAnimation& self, SEL) { return self.delegate(); }));
       add("setDelegate:",
           objc::imp([](ViewAnimation& self, SEL, Id delegate) { self.setDelegate(delegate); }));
       add("startAnimation", objc::imp([](ViewAnimation& self, SEL) { self.startAnimation(); }));
     }}};

}  // namespace

std::shared_ptr<ViewAnimation> ViewAnimation::make(std::vector<ViewAnimationEntry> entries,
                                                   double duration) {
  auto animation =
      std::dynamic_pointer_cast<ViewAnimation>(objc::make(objc::getClass(kViewAnimationClass)));
  if (!animation) return nullptr;
  animation->entries_ = std::move(entries);
  animation->duration_ = duration;
  return animation;
}

bool ViewAnimation::startAnimation() {
  const Id asked = delegate();
  // A delegate that lacks this method counts as consenting; the selector check keeps the message
  // from being sent to it. The strong reference in asked keeps the delegate alive across both
  // calls.
  if (asked && objc::respondsToSelector(asked.get(), objc::sel("animationShouldStart:")) &&
      !objc::send<bool(Id)>(asked, "animationShouldStart:", self())) {
    return false;
  }
  for (const auto& entry : entries_) {
    const auto view = std::dynamic_pointer_cast<View>(entry.target);
    // A nil target, or one that is not a View, skips only its own entry.
    if (!view) continue;
    if (entry.endFrame) view->setFrame(*entry.endFrame);
    if (entry.effect == kFadeInEffect) view->setHidden(false);
    if (entry.effect == kFadeOutEffect) view->setHidden(true);
  }
  return true;
}

}  // namespace ui

/*
 * Runs animations as bookkeeping plus a timer; no in-between values are computed. runAnimation
 * ends a running animation for the same view and key, applies the change, lists the new animation
 * and puts its timer on the main run loop. Taking an entry out of the shared list is what earns
 * the right to tell the delegate, so the timer of a replaced animation finds nothing to take out
 * and stays silent. The list has no lock and relies on the main thread.
 */
#include "platform/appkit/basic_animation.h"

#include <utility>
#include <vector>

#include "platform/appkit/responder.h"
#include "platform/appkit/view.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

struct Running {
  // Weak, so that a running animation does not keep its view alive. The address beside it serves
  // for comparison and counts only while this pointer has not expired, since a new view could be
  // given a freed view's address.
  std::weak_ptr<const objc::Object> view;
  const objc::Object* viewAddress = nullptr;
  std::string key;
  std::shared_ptr<BasicAnimation> animation;
};

std::vector<Running>& running() {
  static std::vector<Running> list;
  return list;
}

void tellDelegate(const std::shared_ptr<BasicAnimation>& animation, bool finished) {
  static const SEL stopped = objc::sel("animationDidStop:finished:");
  // The delegate is locked into a local, which keeps it alive through the call; one that is gone
  // or does not answer the selector is passed over.
  const Id delegate = animation->delegate();
  if (delegate && respondsTo(delegate, stopped)) {
    objc::send<void(Id, bool)>(delegate, stopped, Id(animation), finished);
  }
}

// Takes the animation out of the running list; false when it was no longer there.
bool takeOut(const BasicAnimation& animation) {
  auto& list = running();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->animation.get() != &animation) continue;
    list.erase(it);
    return true;
  }
  return false;
}

void addAnimationMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using A = BasicAnimation;
  add("keyPath", objc::imp([](A& self, SEL) { return self.keyPath(); }));
  add("duration", objc::imp([](A& self, SEL) { return self.duration(); }));
  add("setDuration:", objc::imp([](A& self, SEL, double value) { self.setDuration(value); }));
  add("delegate", objc::imp([](A& self, SEL) { return self.delegate(); }));
  add("setDelegate:", objc::imp([](A& self, SEL, Id value) { self.setDelegate(value); }));
  add("fromValue", objc::imp([](A& self, SEL) { return self.fromValue(); }));
  add("setFromValue:", objc::imp([](A& self, SEL, Id value) { self.setFromValue(value); }));
  add("toValue", objc::imp([](A& self, SEL) { return self.toValue(); }));
  add("setToValue:", objc::imp([](A& self, SEL, Id value) { self.setToValue(value); }));
  add("valueForKey:",
      objc::imp([](A& self, SEL, std::string key) { return self.valueForKey(key); }));
  add("setValue:forKey:",
      objc::imp([](A& self, SEL, Id value, std::string key) { self.setValue(value, key); }));
}

const objc::ClassRegistrar kAnimationRegistrar{{.name = kBasicAnimationClass,
                                                .factory = objc::instanceFactory<BasicAnimation>(),
                                                .setup = &addAnimationMethods}};

}  // namespace

std::shared_ptr<BasicAnimation> BasicAnimation::make(std::string keyPath, double duration) {
  auto animation =
      std::dynamic_pointer_cast<BasicAnimation>(objc::make(objc::getClass(kBasicAnimationClass)));
  if (!animation) return animation;
  animation->keyPath_ = std::move(keyPath);
  animation->duration_ = duration;
  return animation;
}

Id BasicAnimation::valueForKey(const std::string& key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? nullptr : found->second;
}

void runAnimation(View& view, const std::shared_ptr<BasicAnimation>& animation,
                  const std::function<void()>& change) {
  if (!animation) {
    if (change) change();
    return;
  }
  // The replaced animation leaves the list before its delegate is told, so a delegate that calls
  // runningAnimation from the callback does not find the one that just ended. The local pointer
  // keeps it alive once its entry is erased.
  if (const auto replaced = runningAnimation(view, animation->keyPath())) {
    takeOut(*replaced);
    tellDelegate(replaced, false);
  }
  if (change) change();
  running().push_back({view.weak_from_this(), &view, animation->keyPath(), animation});
  // The duration is read here, so a later setDuration: does not move the end of this run. The
  // callback shares ownership of the animation, and takeOut decides whether this end is still to
  // be reported.
  const auto timer = ns::Timer::make(animation->duration(), false, [animation](ns::Timer&) {
    if (takeOut(*animation)) tellDelegate(animation, true);
  });
  ns::RunLoop::main().addTimer(timer, ns::kRunLoopCommonModes);
}

std::shared_ptr<BasicAnimation> runningAnimation(const View& view, const std::string& key) {
  for (const auto& entry : running()) {
    // An entry whose view has died stays listed until its timer takes it out, so it has to be
    // skipped here.
    if (entry.viewAddress == &view && !entry.view.expired() && entry.key == key) {
      return entry.animation;
    }
  }
  return nullptr;
}

}  // namespace ui

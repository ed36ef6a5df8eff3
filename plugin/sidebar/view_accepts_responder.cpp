/*
 * Registers the runtime methods of a view that can take first responder status and, up to release
 * 9, keeps a view controller linked between itself and its next responder. The runtime setters
 * forward to the two C++ methods at the end, which share the weakly held controller: while it
 * lives, later changes of the next responder go to it, not to the view.
 */
#include "plugin/sidebar/view_accepts_responder.h"

#include "plugin/core/os_version.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

void addMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("acceptsFirstResponder", objc::imp([](ViewAcceptsResponder&, SEL) { return true; }));
  add("viewController",
      objc::imp([](ViewAcceptsResponder& self, SEL) { return self.viewController(); }));
  add("setViewController:", objc::imp([](ViewAcceptsResponder& self, SEL, Id controller) {
        self.setViewController(controller, core::MRPOSVersion());
      }));
  add("setNextResponder:",
      objc::imp([](ViewAcceptsResponder& self, SEL, Id next) { self.setNextResponder(next); }));
  // The linen pattern is a system image this platform does not have, so nothing is drawn.
  add("drawRect:", objc::imp([](ViewAcceptsResponder&, SEL, const ui::Rect*) {}));
  objc::Class* const base = cls.superclass();
  // Takes the controller out of the chain before the superclass tears the view down, so the
  // controller keeps no link made by this view.
  add("dealloc", objc::imp([base](ViewAcceptsResponder& self, SEL cmd) {
        self.setViewController(nullptr, core::MRPOSVersion());
        objc::sendSuper<void>(&self, base, cmd);
      }));
}

const objc::ClassRegistrar kRegistrar{{.name = kViewAcceptsResponderClass,
                                       .superclass = ui::kViewClass,
                                       .factory = objc::instanceFactory<ViewAcceptsResponder>(),
                                       .setup = &addMethods}};

}  // namespace

// Going from A to B with view → A → W first restores view → W, then builds view → B → W.
// storeNextResponder writes the view's own link; setNextResponder would relink the controller.
void ViewAcceptsResponder::setViewController(const Id& controller, long release) {
  if (release > 9) return;
  if (const Id previous = controller_.lock()) {
    storeNextResponder(ui::nextResponder(previous));
    ui::setNextResponder(previous, nullptr);
  }
  controller_ = controller;
  if (!controller) return;
  const Id next = nextResponder();
  storeNextResponder(controller);
  ui::setNextResponder(controller, next);
}

void ViewAcceptsResponder::setNextResponder(const Id& next) {
  if (const Id controller = controller_.lock()) {
    ui::setNextResponder(controller, next);
  } else {
    storeNextResponder(next);
  }
}

}  // namespace qv::sidebar

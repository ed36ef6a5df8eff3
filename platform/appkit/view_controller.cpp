/*
 * Loads a controller's view on demand and splices the controller into the responder chain behind
 * it. view() sends loadView through the runtime, so a subclass's override is used; the method
 * registered here loads the interface and sets the view through setView. A splice has two parts
 * that must change together: the view's joinedController_ and the next-responder links.
 */
#include "platform/appkit/view_controller.h"

#include "platform/appkit/interface.h"
#include "platform/foundation/log.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// Read only when a view is set, so changing it does not relink controllers that already have their
// view.
bool joinResponderChain = true;

void addViewControllerMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("initWithNibName:bundle:", objc::imp([](ViewController& self, SEL, std::string name, Id) {
        self.setNibName(std::move(name));
        return self.self();
      }));
  add("nibName", objc::imp([](ViewController& self, SEL) { return self.nibName(); }));
  add("view", objc::imp([](ViewController& self, SEL) -> Id { return self.view(); }));
  add("setView:", objc::imp([](ViewController& self, SEL, Id view) {
        self.setView(std::dynamic_pointer_cast<View>(view));
      }));
  add("loadView", objc::imp([](ViewController& self, SEL) {
        // loadView returns nothing, so the error is logged here. The view stays unset, and the
        // next call of view() tries again.
        if (const auto status = self.loadViewFromInterface(); !status) {
          ns::logLine(objc::className(&self) + " could not load its view: " + status.error());
        }
      }));
  add("isViewLoaded", objc::imp([](ViewController& self, SEL) { return self.isViewLoaded(); }));
}

const objc::ClassRegistrar kViewControllerRegistrar{
    {.name = kViewControllerClass,
     .superclass = kResponderClass,
     .factory = objc::instanceFactory<ViewController>(),
     .setup = &addViewControllerMethods}};

}  // namespace

void setViewControllersJoinResponderChain(bool join) {
  joinResponderChain = join;
}

bool viewControllersJoinResponderChain() {
  return joinResponderChain;
}

std::shared_ptr<ViewController> ViewController::make(std::string nibName, const char* className) {
  static const SEL init = objc::sel("initWithNibName:bundle:");
  // Initialised by message rather than by setNibName, so that a subclass's own initialiser runs;
  // its return value is the object handed on.
  const Id allocated = objc::createInstance(objc::getClass(className));
  return std::dynamic_pointer_cast<ViewController>(
      objc::send<Id>(allocated, init, std::move(nibName), Id()));
}

std::shared_ptr<View> ViewController::view() {
  static const SEL loadView = objc::sel("loadView");
  if (!view_ && !loading_) {
    loading_ = true;  // a definition that asks for the view while it loads gets none
    objc::send<void>(self(), loadView);
    loading_ = false;
  }
  return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
  if (view == view_) return;
  const Id me = self();
  // Unlink only if this controller is the one joined to the old view; another controller may hold
  // that place.
  if (view_ && view_->joinedController_.lock() == me) {
    // Step out of the chain between the old view and what follows it.
    const Id after = ui::nextResponder(me);
    view_->joinedController_.reset();
    setNextResponder(view_, after);
    setNextResponder(me, nullptr);
  }
  view_ = view;
  if (view && joinResponderChain && !view->joinedController_.lock()) {
    // Read the old successor before relinking: view → superview becomes view → controller →
    // superview. Read afterwards, it would be the controller itself, which would then follow
    // itself.
    const Id after = ui::nextResponder(view);
    view->joinedController_ = me;
    setNextResponder(view, me);
    setNextResponder(me, after);
  }
}

ns::Status ViewController::loadViewFromInterface() {
  auto loaded = loadInterface(nibName_, self());
  if (!loaded) return ns::Error{loaded.error()};
  outlets_ = loaded->outlets;
  // An outlet may have set the view during loadInterface; the top-level object is used only when
  // none did.
  if (!view_) {
    auto top = std::dynamic_pointer_cast<View>(loaded->topLevel);
    if (!top) return ns::Error{"the interface \"" + nibName_ + "\" has no view at its top level"};
    setView(top);
  }
  return {};
}

Id ViewController::outlet(std::string_view name) const {
  for (const auto& [outlet, object] : outlets_) {
    if (outlet == name) return object;
  }
  return nullptr;
}

}  // namespace ui

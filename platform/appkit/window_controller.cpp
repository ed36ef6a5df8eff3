#include "platform/appkit/window_controller.h"

#include "platform/appkit/object_factory.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

void addWindowControllerMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("initWithWindow:", objc::imp([](WindowController& self, SEL, Id window) {
        self.setWindow(std::dynamic_pointer_cast<Window>(window));
        return self.self();
      }));
  add("window", objc::imp([](WindowController& self, SEL) -> Id { return self.window(); }));
  add("setWindow:", objc::imp([](WindowController& self, SEL, Id window) {
        self.setWindow(std::dynamic_pointer_cast<Window>(window));
      }));
  add("showWindow:", objc::imp([](WindowController& self, SEL, Id) { self.showWindow(); }));
}

const objc::ClassRegistrar kWindowControllerRegistrar{
    {.name = kWindowControllerClass,
     .superclass = kResponderClass,
     .factory = objc::instanceFactory<WindowController>(),
     .setup = &addWindowControllerMethods}};

}  // namespace

std::shared_ptr<WindowController> WindowController::make(std::shared_ptr<Window> window,
                                                         const char* className) {
  static const SEL init = objc::sel("initWithWindow:");
  const Id allocated = objc::createInstance(objc::getClass(className));
  return std::dynamic_pointer_cast<WindowController>(
      objc::send<Id>(allocated, init, objc::Id(std::move(window))));
}

void WindowController::setWindow(std::shared_ptr<Window> window) {
  if (window == window_) return;
  if (window_) window_->setWindowController(nullptr);
  window_ = std::move(window);
  if (window_) window_->setWindowController(self());
}

void WindowController::showWindow() {
  if (window_) window_->makeKeyAndOrderFront();
}

}  // namespace ui

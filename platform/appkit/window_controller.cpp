/*
 * Connects a controller with its window and loads that window from a named interface on first
 * demand. The window message and showWindow both go through loadedWindow, while the C++ accessor
 * window() returns what is there without loading. The controller owns the window and the window
 * refers back weakly, so setWindow has to keep both sides in step.
 */
#include "platform/appkit/window_controller.h"

#include "platform/appkit/interface.h"
#include "platform/appkit/object_factory.h"
#include "platform/foundation/log.h"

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
  add("initWithWindowNibName:", objc::imp([](WindowController& self, SEL, std::string name) {
        // As on the platform, through initWithWindow: (nil), which subclasses may extend.
        const Id me = objc::send<Id(Id)>(self.self(), "initWithWindow:", Id());
        // The initializer may return an object other than self, so the name goes to what it
        // returned.
        if (auto* controller = dynamic_cast<WindowController*>(me.get()))
          controller->setWindowNibName(std::move(name));
        return me;
      }));
  add("windowNibName", objc::imp([](WindowController& self, SEL) { return self.windowNibName(); }));
  add("windowDidLoad", objc::imp([](WindowController&, SEL) {}));
  add("close", objc::imp([](WindowController& self, SEL) {
        // Uses window() and not loadedWindow(), so closing does not load an interface just to hide
        // its window.
        if (const auto window = self.window()) window->orderOut();
      }));
  add("window", objc::imp([](WindowController& self, SEL) -> Id { return self.loadedWindow(); }));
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
  // Sent through the runtime so that a subclass's own initializer runs; the result is whatever
  // that returns.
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
  if (const auto window = loadedWindow()) window->makeKeyAndOrderFront();
}

std::shared_ptr<Window> WindowController::loadedWindow() {
  // While loading_ is set, a request for the window made from within loadInterface gets the
  // current value instead of starting a second load.
  if (window_ || nibName_.empty() || loading_) return window_;
  loading_ = true;
  const auto loaded = loadInterface(nibName_, self());
  // Cleared before the result is checked, so a failed load can be tried again on the next request.
  loading_ = false;
  if (!loaded) {
    ns::logLine("Window interface " + nibName_ + " not loaded: " + loaded.error());
    return nullptr;
  }
  objc::Id top = loaded->topLevel;
  for (const auto& [name, object] : loaded->outlets) {
    if (name == "window") top = object;
  }
  auto window = std::dynamic_pointer_cast<Window>(top);
  if (!window) {
    ns::logLine("Window interface " + nibName_ + " has no window");
    return nullptr;
  }
  setWindow(window);
  // Sent after setWindow so the hook finds the window in place; window_ is returned because the
  // hook may replace it.
  objc::send<void>(self(), "windowDidLoad");
  return window_;
}

}  // namespace ui

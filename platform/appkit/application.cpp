/*
 * Tracks windows through weak references, so the application never keeps one alive, and finds the
 * object that should receive an action. Ordering a window front makes it both key and main, and
 * those two windows are where the search for a receiver starts. sendAction resolves the receiver
 * with targetForAction and then performs the action on it. The runtime selectors and the C++
 * accessor reach the same single object.
 */
#include "platform/appkit/application.h"

#include <algorithm>
#include <unordered_set>

#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

Id applicationInstance() {
  // Never torn down: windows and menus may reach it until the very end of the process.
  static const auto* const application = new Id(objc::make(objc::getClass(kApplicationClass)));
  return *application;
}

void addApplicationMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // Added to the metaclass, which makes it a class method; the others are instance methods.
  objc::addMethod(cls.metaclass(), objc::sel("sharedApplication"),
                  objc::imp([](objc::Class&, SEL) { return applicationInstance(); }));
  add("keyWindow", objc::imp([](Application& self, SEL) -> Id { return self.keyWindow(); }));
  add("mainWindow", objc::imp([](Application& self, SEL) -> Id { return self.mainWindow(); }));
  add("mainMenu", objc::imp([](Application& self, SEL) -> Id { return self.mainMenu(); }));
  add("setMainMenu:", objc::imp([](Application& self, SEL, Id menu) {
        // An object that is not a Menu casts to null, so passing one clears the main menu.
        self.setMainMenu(std::dynamic_pointer_cast<Menu>(menu));
      }));
  add("targetForAction:to:from:", objc::imp([](Application& self, SEL, SEL action, Id target, Id) {
        // The sender is accepted to match the selector but plays no part in the search.
        return self.targetForAction(action, target);
      }));
  add("sendAction:to:from:",
      objc::imp([](Application& self, SEL, SEL action, Id target, Id sender) {
        return self.sendAction(action, target, sender);
      }));
}

const objc::ClassRegistrar kApplicationRegistrar{{.name = kApplicationClass,
                                                  .superclass = kResponderClass,
                                                  .factory = objc::instanceFactory<Application>(),
                                                  .setup = &addApplicationMethods}};

// The first responder of the window's chain, or its delegate, that responds to the action.
Id targetInWindow(const std::shared_ptr<Window>& window, SEL action,
                  std::unordered_set<const objc::Object*>& visited) {
  if (!window) return nullptr;
  for (Id responder = window->firstResponder(); responder; responder = nextResponder(responder)) {
    // Only the walk along the chain stops here; the window's delegate is still tried below.
    if (!visited.insert(responder.get()).second) break;  // a loop in the chain
    if (respondsTo(responder, action)) return responder;
  }
  const Id delegate = window->delegate();
  // A delegate that was already met in the chain is not asked again. Its own next responders are
  // not followed.
  if (delegate && visited.insert(delegate.get()).second && respondsTo(delegate, action)) {
    return delegate;
  }
  return nullptr;
}

}  // namespace

Application& Application::shared() {
  // The cast is unchecked and relies on the class being registered with a factory for Application.
  static Application& application = static_cast<Application&>(*applicationInstance());
  return application;
}

std::vector<std::shared_ptr<Window>> Application::orderedWindows() const {
  std::vector<std::shared_ptr<Window>> windows;
  for (const auto& weak : windows_) {
    // Hidden windows keep their place in windows_ and are only filtered out of the result.
    if (auto window = weak.lock(); window && window->isVisible()) windows.push_back(window);
  }
  return windows;
}

Id Application::targetForAction(SEL action, const Id& target) const {
  if (!action) return nullptr;
  // An explicit target is final: when it does not respond, the search does not fall back to the
  // windows.
  if (target) return respondsTo(target, action) ? target : nullptr;
  std::unordered_set<const objc::Object*> visited;
  if (Id found = targetInWindow(keyWindow(), action, visited)) return found;
  // The visited set is shared with the first search, so objects tried for the key window are not
  // tried twice. With no key window, this is the search that counts.
  if (mainWindow() != keyWindow()) return targetInWindow(mainWindow(), action, visited);
  return nullptr;
}

bool Application::sendAction(SEL action, const Id& target, const Id& sender) {
  const Id receiver = targetForAction(action, target);
  // The result tells whether a receiver was found, not what the action did.
  if (!receiver) return false;
  performAction(receiver, action, sender);
  return true;
}

void Application::addWindow(Window& window) {
  std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
  // A new window goes to the back and becomes neither key nor main until it is ordered front.
  windows_.push_back(window.sharedThis());
}

void Application::orderFront(Window& window) {
  const auto shared = window.sharedThis();
  // The old entry is removed before the insertion so that a window is listed once: bringing C
  // front in A, B, C gives C, A, B. Expired entries go in the same pass.
  std::erase_if(windows_,
                [&](const auto& weak) { return weak.expired() || weak.lock() == shared; });
  windows_.insert(windows_.begin(), shared);
  keyWindow_ = shared;
  mainWindow_ = shared;
}

void Application::orderOut(Window& window) {
  // No other window is promoted, so there may be no key or main window afterwards. The window also
  // stays in windows_, and orderedWindows() leaves it out once it is not visible.
  if (keyWindow_.lock().get() == &window) keyWindow_.reset();
  if (mainWindow_.lock().get() == &window) mainWindow_.reset();
}

}  // namespace ui

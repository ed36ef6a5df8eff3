#pragma once

// The application: its windows in front-to-back order, the key and main windows, the main menu,
// and the routing of actions. An action with a target goes to that target; an action without one
// goes to the first object that responds to it along
//   the key window's first responder → its next responders → … (the window, its controller)
//   → the key window's delegate,
// then the same for the main window when it is another window.
//
// Runtime class "NSApplication" (a responder): +sharedApplication, keyWindow, mainWindow,
// mainMenu, setMainMenu:, targetForAction:to:from:, sendAction:to:from:. Main thread only.

#include <memory>
#include <vector>

#include "platform/appkit/responder.h"

namespace ui {

inline constexpr const char* kApplicationClass = "NSApplication";

class Menu;
class Window;

class Application : public Responder {
 public:
  explicit Application(objc::Class* cls) noexcept : Responder(cls) {}

  // The one application object; it lives as long as the process.
  static Application& shared();

  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  std::shared_ptr<Window> mainWindow() const { return mainWindow_.lock(); }
  // The visible windows, front to back.
  std::vector<std::shared_ptr<Window>> orderedWindows() const;

  std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }

  // The object that would receive the action: `target` when it responds to it, nil when it does
  // not; with no target, the first responder of the chains above that responds.
  objc::Id targetForAction(objc::SEL action, const objc::Id& target = nullptr) const;
  // Sends the action, with the sender as its argument, to that object; false when there is none.
  bool sendAction(objc::SEL action, const objc::Id& target, const objc::Id& sender);

 private:
  friend class Window;
  void addWindow(Window& window);
  void orderFront(Window& window);
  void orderOut(Window& window);

  std::vector<std::weak_ptr<Window>> windows_;  // front to back
  std::weak_ptr<Window> keyWindow_;
  std::weak_ptr<Window> mainWindow_;
  std::shared_ptr<Menu> mainMenu_;
};

}  // namespace ui

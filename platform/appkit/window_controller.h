#pragma once

// Window controllers: a controller owns its window and follows it in the responder chain
// (window → controller).
//
// Runtime class "NSWindowController" (a responder) adds: initWithWindow:, window, setWindow:,
// showWindow: (the window becomes key and comes to the front), close (the window is ordered out),
// initWithWindowNibName: (sends initWithWindow: nil first), windowNibName and windowDidLoad. A
// controller made from a window interface (interface.h) loads it, with itself as owner, the first
// time its window is asked for (window, showWindow:): the interface's top level (or its outlet
// "window") becomes the window, then windowDidLoad is sent (the base does nothing). Main thread
// only.

#include <memory>
#include <string>

#include "platform/appkit/responder.h"
#include "platform/appkit/window.h"

namespace ui {

inline constexpr const char* kWindowControllerClass = "NSWindowController";

class WindowController : public Responder {
 public:
  explicit WindowController(objc::Class* cls) noexcept : Responder(cls) {}

  // A new controller of the class with the window.
  static std::shared_ptr<WindowController> make(std::shared_ptr<Window> window,
                                                const char* className = kWindowControllerClass);

  std::shared_ptr<Window> window() const { return window_; }
  void setWindow(std::shared_ptr<Window> window);
  void showWindow();

  const std::string& windowNibName() const { return nibName_; }
  void setWindowNibName(std::string name) { nibName_ = std::move(name); }
  // The window, loaded from the window interface first when there is none yet (see above); null
  // when the interface is missing or has no window.
  std::shared_ptr<Window> loadedWindow();

 private:
  std::shared_ptr<Window> window_;
  std::string nibName_;
  bool loading_ = false;
};

}  // namespace ui

#pragma once

// Window controllers: a controller owns its window and follows it in the responder chain
// (window → controller).
//
// Runtime class "NSWindowController" (a responder) adds: initWithWindow:, window, setWindow:,
// showWindow: (the window becomes key and comes to the front). Main thread only.

#include <memory>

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

 private:
  std::shared_ptr<Window> window_;
};

}  // namespace ui

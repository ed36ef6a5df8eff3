#pragma once

// Windows. A window has a frame, a title, a content view that fills the part below the title bar
// (or the whole window with a full-size content view), a first responder, and key and main
// states, which the application keeps (application.h). Its next responder is its window
// controller once one takes it.
//
// Runtime class "NSWindow" (a responder) adds: contentView, setContentView:, title, setTitle:,
// firstResponder, makeFirstResponder:, isKeyWindow, isMainWindow, isVisible,
// makeKeyAndOrderFront:, orderOut:, delegate, setDelegate:, windowController,
// titlebarContainerView, toolbar, setToolbar:, sendEvent: and performKeyEquivalent:. Main thread
// only.

#include <memory>
#include <string>

#include "platform/appkit/event.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/responder.h"
#include "platform/appkit/view.h"

namespace ui {

inline constexpr const char* kWindowClass = "NSWindow";

struct WindowStyle {
  bool titled = true;
  // The content view covers the whole window, title bar included.
  bool fullSizeContentView = false;
};

inline constexpr double kTitleBarHeight = 22;

class Toolbar;

class Window : public Responder {
 public:
  explicit Window(objc::Class* cls) noexcept : Responder(cls) {}

  // A new window of the class (an "NSWindow" by default) with a plain "NSView" as content view.
  static std::shared_ptr<Window> make(Rect frame, WindowStyle style = {},
                                      const char* className = kWindowClass);

  Rect frame() const { return frame_; }
  // Also sets the frames of the content view and of the title-bar container.
  void setFrame(Rect frame);
  const WindowStyle& style() const { return style_; }
  // The title bar's height: kTitleBarHeight for a titled window, else 0.
  double titleBarHeight() const { return style_.titled ? kTitleBarHeight : 0; }
  // The part of the window not covered by the title bar, in window coordinates (origin at the
  // bottom left).
  Rect contentLayoutRect() const;

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  std::shared_ptr<View> contentView() const { return contentView_; }
  // The view takes the content frame; its next responder becomes the window.
  void setContentView(const std::shared_ptr<View>& view);
  // The view that holds the title bar; null for a window without one.
  std::shared_ptr<View> titlebarContainerView() const { return titlebar_; }
  // The toolbar, or null.
  const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
  void setToolbar(std::shared_ptr<Toolbar> toolbar) { toolbar_ = std::move(toolbar); }

  // The window itself while no other responder is first responder.
  objc::Id firstResponder() const;
  // Asks the current first responder to resign and the new one (nil: the window) to accept and
  // become first responder. False, and no change, when the current one refuses to resign; when
  // the new one refuses, the window becomes first responder and the result is false.
  bool makeFirstResponder(const objc::Id& responder);

  bool isVisible() const { return visible_; }
  bool isKeyWindow() const;
  bool isMainWindow() const;
  // Shows the window in front of the others and makes it key and main.
  void makeKeyAndOrderFront();
  // Hides the window; it stops being key and main.
  void orderOut();

  objc::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const objc::Id& delegate) { delegate_ = delegate; }
  objc::Id windowController() const { return windowController_.lock(); }

  // Delivers an event. A key press with Command is offered as a key equivalent to the window's
  // views and then to the application's main menu; otherwise, or when nothing takes it, the first
  // responder gets keyDown:.
  void sendEvent(const std::shared_ptr<Event>& event);

  std::string description() const override;

 private:
  friend class Application;
  friend class View;
  friend class WindowController;

  std::shared_ptr<Window> sharedThis() { return std::static_pointer_cast<Window>(self()); }
  Rect contentFrame() const;
  void layOut();
  // When the first responder is `view` or inside it, the window becomes first responder.
  void yieldFirstResponderFrom(const View& view);
  void setWindowController(const objc::Id& controller);

  Rect frame_;
  WindowStyle style_;
  std::string title_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<View> titlebar_;
  std::shared_ptr<Toolbar> toolbar_;
  objc::WeakId firstResponder_;
  objc::WeakId delegate_;
  objc::WeakId windowController_;
  bool visible_ = false;
};

}  // namespace ui

/*
 * Implements windows and exposes them to the runtime under the selectors registered below. A
 * window lays out its content view and an optional title bar from its frame and style; setFrame
 * and setContentView both take the content rectangle from contentFrame. Key and main status live
 * in the application, which the window asks about them and tells about ordering. Key presses go
 * from sendEvent through key equivalents to the first responder, which is held weakly and falls
 * back to the window itself.
 */
#include "platform/appkit/window.h"

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/toolbar.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// Arguments arrive as untyped objects and are cast here. An object of another class becomes null,
// so setContentView: with something that is not a view clears the content view, and sendEvent:
// with something that is not an event does nothing.
void addWindowMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("contentView", objc::imp([](Window& self, SEL) -> Id { return self.contentView(); }));
  add("setContentView:", objc::imp([](Window& self, SEL, Id view) {
        self.setContentView(std::dynamic_pointer_cast<View>(view));
      }));
  add("title", objc::imp([](Window& self, SEL) { return self.title(); }));
  add("toolbar", objc::imp([](Window& self, SEL) -> Id { return self.toolbar(); }));
  add("setToolbar:", objc::imp([](Window& self, SEL, Id toolbar) {
        self.setToolbar(std::dynamic_pointer_cast<Toolbar>(toolbar));
      }));
  add("setTitle:",
      objc::imp([](Window& self, SEL, std::string title) { self.setTitle(std::move(title)); }));
  add("firstResponder", objc::imp([](Window& self, SEL) { return self.firstResponder(); }));
  add("makeFirstResponder:", objc::imp([](Window& self, SEL, Id responder) {
        return self.makeFirstResponder(responder);
      }));
  add("isKeyWindow", objc::imp([](Window& self, SEL) { return self.isKeyWindow(); }));
  add("isMainWindow", objc::imp([](Window& self, SEL) { return self.isMainWindow(); }));
  add("isVisible", objc::imp([](Window& self, SEL) { return self.isVisible(); }));
  add("makeKeyAndOrderFront:",
      objc::imp([](Window& self, SEL, Id) { self.makeKeyAndOrderFront(); }));
  add("orderOut:", objc::imp([](Window& self, SEL, Id) { self.orderOut(); }));
  add("delegate", objc::imp([](Window& self, SEL) { return self.delegate(); }));
  add("setDelegate:",
      objc::imp([](Window& self, SEL, Id delegate) { self.setDelegate(delegate); }));
  add("windowController", objc::imp([](Window& self, SEL) { return self.windowController(); }));
  add("titlebarContainerView",
      objc::imp([](Window& self, SEL) -> Id { return self.titlebarContainerView(); }));
  add("sendEvent:", objc::imp([](Window& self, SEL, Id event) {
        self.sendEvent(std::dynamic_pointer_cast<Event>(event));
      }));
  add("performKeyEquivalent:", objc::imp([](Window& self, SEL, Id event) {
        static const SEL selector = objc::sel("performKeyEquivalent:");
        return objc::send<bool>(self.contentView(), selector, event);
      }));
}

const objc::ClassRegistrar kWindowRegistrar{{.name = kWindowClass,
                                             .superclass = kResponderClass,
                                             .factory = objc::instanceFactory<Window>(),
                                             .setup = &addWindowMethods}};

}  // namespace

std::shared_ptr<Window> Window::make(Rect frame, WindowStyle style, const char* className) {
  auto window = makeObject<Window>(className);
  if (!window) return nullptr;
  // Frame and style are set directly, before setContentView, because contentFrame reads both to
  // size the new content view.
  window->frame_ = frame;
  window->style_ = style;
  if (style.titled) {
    window->titlebar_ = View::make();
    window->titlebar_->setIdentifier("titlebar");
  }
  window->setContentView(View::make());
  // setContentView has sized the content view only; this call also places the title bar.
  window->layOut();
  Application::shared().addWindow(*window);
  return window;
}

// A titled window of 400 by 300 gives 400 by 278 here: the origin is at the bottom left, so only
// the height shrinks, by the 22 of the title bar.
Rect Window::contentLayoutRect() const {
  return {0, 0, frame_.size.width, frame_.size.height - titleBarHeight()};
}

Rect Window::contentFrame() const {
  return style_.fullSizeContentView ? Rect{{0, 0}, frame_.size} : contentLayoutRect();
}

void Window::setFrame(Rect frame) {
  if (frame == frame_) return;
  frame_ = frame;
  layOut();
}

// For a titled window of 400 by 300 the bar sits at y = 278 with height 22, directly above
// contentLayoutRect; a full-size content view runs underneath it.
void Window::layOut() {
  const double bar = titleBarHeight();
  if (titlebar_) titlebar_->setFrame({0, frame_.size.height - bar, frame_.size.width, bar});
  if (contentView_) contentView_->setFrame(contentFrame());
}

void Window::setContentView(const std::shared_ptr<View>& view) {
  if (view == contentView_) return;
  if (contentView_) {
    // Done while the old view is still attached, so the window does not keep a first responder
    // inside a view that has left it.
    yieldFirstResponderFrom(*contentView_);
    contentView_->window_.reset();
    contentView_->linkNextResponder(nullptr);
  }
  contentView_ = view;
  if (!view) return;
  view->removeFromSuperview();
  view->window_ = sharedThis();
  view->setFrame(contentFrame());
  view->linkNextResponder(self());
}

Id Window::firstResponder() const {
  if (Id responder = firstResponder_.lock()) return responder;
  return std::const_pointer_cast<objc::Object>(weak_from_this().lock());
}

bool Window::makeFirstResponder(const Id& responder) {
  static const SEL resign = objc::sel("resignFirstResponder");
  static const SEL accepts = objc::sel("acceptsFirstResponder");
  static const SEL become = objc::sel("becomeFirstResponder");
  const Id current = firstResponder_.lock();
  if (responder && responder == current) return true;
  if (current && !objc::send<bool>(current, resign)) return false;
  // From here on the window counts as first responder, so a refusal by the new responder below
  // needs no rollback.
  firstResponder_.reset();
  // The window is stored as an empty reference, not as a pointer to itself, and is not asked to
  // accept or become.
  if (!responder || responder.get() == this) return true;
  if (!objc::send<bool>(responder, accepts) || !objc::send<bool>(responder, become)) return false;
  firstResponder_ = responder;
  return true;
}

void Window::yieldFirstResponderFrom(const View& view) {
  const auto current = std::dynamic_pointer_cast<View>(firstResponder_.lock());
  if (current && current->isDescendantOf(view)) firstResponder_.reset();
}

bool Window::isKeyWindow() const {
  return Application::shared().keyWindow().get() == this;
}

bool Window::isMainWindow() const {
  return Application::shared().mainWindow().get() == this;
}

void Window::makeKeyAndOrderFront() {
  visible_ = true;
  Application::shared().orderFront(*this);
}

void Window::orderOut() {
  visible_ = false;
  Application::shared().orderOut(*this);
}

void Window::setWindowController(const Id& controller) {
  // Read before the field is overwritten, since the test below compares it with the current link
  // in the chain.
  const Id previous = windowController_.lock();
  windowController_ = controller;
  // The controller follows the window in the responder chain, unless someone relinked it.
  const Id next = ui::nextResponder(self());
  if (!next || next == previous) setNextResponder(self(), controller);
}

void Window::sendEvent(const std::shared_ptr<Event>& event) {
  static const SEL performKeyEquivalent = objc::sel("performKeyEquivalent:");
  if (!event || event->type() != EventType::keyDown) return;
  if (event->modifierFlags() & modifier::kCommand) {
    // Sent through the runtime rather than called directly, so a class that overrides the selector
    // gets the key first.
    if (objc::send<bool>(self(), performKeyEquivalent, event)) return;
    if (const auto menu = Application::shared().mainMenu()) {
      if (menu->performKeyEquivalent(*event)) return;
    }
  }
  keyDown(firstResponder(), event);
}

std::string Window::description() const {
  return "<" + objc::className(this) + " \"" + title_ + "\" " + describe(frame_) + ">";
}

}  // namespace ui

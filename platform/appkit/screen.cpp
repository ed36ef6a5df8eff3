/*
 * Holds the main screen's frame and the last animation request in file-level variables, and places
 * or hides windows through the window's own calls.
 */
#include "platform/appkit/screen.h"

#include <cmath>

#include "platform/appkit/window.h"
#include "platform/foundation/notification_center.h"

namespace ui {
namespace {

Rect screenFrame{0, 0, 1440, 900};
bool animated = false;

}  // namespace

Rect mainScreenFrame() {
  return screenFrame;
}

void setMainScreenFrame(Rect frame) {
  screenFrame = frame;
}

double menuBarHeight() {
  return kMenuBarHeight;
}

void centerWindow(Window& window) {
  Rect frame = window.frame();
  const Rect screen = mainScreenFrame();
  frame.origin.x = screen.origin.x + std::floor((screen.size.width - frame.size.width) * 0.5);
  // y takes two thirds of the spare height: a 300-point-high window on the 900-point screen gets
  // floor(600 * 2 / 3) = 400. A window taller than the screen gets a negative offset.
  frame.origin.y =
      screen.origin.y + std::floor((screen.size.height - frame.size.height) * 2.0 / 3.0);
  window.setFrame(frame);
}

void setWindowFrame(Window& window, Rect frame, bool animate) {
  animated = animate;
  window.setFrame(frame);
}

bool lastFrameChangeWasAnimated() {
  return animated;
}

void closeWindow(Window& window) {
  ns::NotificationCenter::defaultCenter().post(kWindowWillCloseNotification, window.self());
  window.orderOut();
}

}  // namespace ui

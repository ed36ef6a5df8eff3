#pragma once

// The main screen and what places windows on it: the screen's frame, the main menu's menu-bar
// height, centring a window, animated frame changes and the will-close notice. Main thread only.

#include "platform/appkit/geometry.h"

namespace ui {

class Window;

inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr double kMenuBarHeight = 22;

// 1440 by 900 points unless a test or host sets another.
Rect mainScreenFrame();
void setMainScreenFrame(Rect frame);
double menuBarHeight();

// Moves the window to the horizontal middle of the main screen, a little above the vertical one.
void centerWindow(Window& window);
// Sets the frame; `animate` is recorded (the stand-in changes the frame at once).
void setWindowFrame(Window& window, Rect frame, bool animate);
// Whether the last setWindowFrame of any window asked for animation.
bool lastFrameChangeWasAnimated();
// Posts kWindowWillCloseNotification with the window as object, then hides it.
void closeWindow(Window& window);

}  // namespace ui

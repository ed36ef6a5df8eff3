#pragma once

// A text outline of a window and its view tree, for tests and the simulated client. One line per
// object, two spaces of indent per level, subviews back to front:
//
//   NSWindow "Inbox" (0 0 1000 700) key main
//     NSView (0 0 1000 678)
//       NSSplitView #MailSplitView (0 0 700 678) vertical
//         NSTableView #messages (0 0 300 678) rows=3 selected=1
//       NSButton #closer (10 10 20 20) hidden alpha=0.5 [Close]
//
// A view's line is its class, its identifier (after '#'), its frame, "hidden" and "alpha=" when
// they differ from shown and 1, and what the view adds through outlineDescription (text fields
// their quoted text, buttons their title in brackets, tables their rows and selection; a runtime
// subclass may implement the selector to say more). A window's line is its class, its title, its
// frame and "key", "main" or "hidden" (not shown). Main thread only.

#include <string>

namespace ui {

class View;
class Window;

std::string outline(const Window& window);
std::string outline(const View& view);

}  // namespace ui

#pragma once

// Drawing into a recording graphics context. A view draws in drawRect: (a method taking the
// rectangle to draw, as const ui::Rect*) into the current context; display() makes a context
// current and sends drawRect: with the view's bounds. Each drawing call is recorded as one line of
// text, so tests read what was drawn. Main thread only.

#include <string>
#include <vector>

#include "platform/appkit/geometry.h"

namespace ui {

class View;

// The platform's named colours, as device grey levels.
struct Color {
  double grey = 0.0;
  double alpha = 1.0;
  static Color systemGrey() { return {0.5, 1.0}; }
};

class GraphicsContext {
 public:
  // The context drawing goes to, or null outside display().
  static GraphicsContext* current();

  // "strokeRoundedRect (x y w h) radii=rx,ry width=w grey=g alpha=a"
  void strokeRoundedRect(const Rect& rect, double radiusX, double radiusY, double lineWidth,
                         const Color& color);
  // "fillRoundedRect (x y w h) radii=rx,ry grey=g alpha=a"
  void fillRoundedRect(const Rect& rect, double radiusX, double radiusY, const Color& color);

  const std::vector<std::string>& commands() const { return commands_; }

 private:
  friend void display(View& view, GraphicsContext& context);
  std::vector<std::string> commands_;
};

// Draws the view (its own drawRect:, when it has one) into the context.
void display(View& view, GraphicsContext& context);

}  // namespace ui

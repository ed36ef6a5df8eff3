#pragma once

// Drawing into a recording graphics context. A view draws in drawRect: (a method taking the
// rectangle to draw, as const ui::Rect*) into the current context; display() makes a context
// current and sends drawRect: with the view's bounds, and a CurrentContext makes one current for
// as long as it lives (a table drawing its cells). Each drawing call is recorded as one line of
// text, so tests read what was drawn, where and in which order. Main thread only.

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
  friend bool operator==(const Color&, const Color&) = default;
};

// How a fill or an image is put over what is already drawn.
enum class CompositingOperation { copy, sourceOver, sourceAtop };

// One colour of a gradient at its location (0.0 at the start, 1.0 at the end).
struct GradientStop {
  Color color;
  double location = 0.0;
};

enum class TextAlignment { left, center, right };

// The attributes text is drawn with: the system font of a size, its slant (0 for upright), the
// paragraph's alignment and whether a line too long is cut at its tail, and the colour.
struct TextAttributes {
  double fontSize = 12.0;
  double obliqueness = 0.0;
  TextAlignment alignment = TextAlignment::left;
  bool truncatesTail = false;
  Color color{0.0, 1.0};
};

class GraphicsContext {
 public:
  // The context drawing goes to, or null outside display() and a CurrentContext.
  static GraphicsContext* current();

  // "strokeRoundedRect (x y w h) radii=rx,ry width=w grey=g alpha=a"
  void strokeRoundedRect(const Rect& rect, double radiusX, double radiusY, double lineWidth,
                         const Color& color);
  // "fill (x y w h) grey=g alpha=a op=copy|sourceOver|sourceAtop"
  void fill(const Rect& rect, const Color& color,
            CompositingOperation operation = CompositingOperation::copy);
  // "fillGradient (x y w h) angle=a stops=g@l,g@l,..." (a stop with an alpha: "g/a@l")
  void fillLinearGradient(const Rect& rect, const std::vector<GradientStop>& stops, double angle);
  // "save", "restore". A restore without a save is recorded as "restore (nothing saved)" and
  // changes nothing.
  void saveGraphicsState();
  void restoreGraphicsState();
  // The number of saves not yet restored.
  int savedStates() const { return saved_; }
  // "drawString "text" in (x y w h) font=system 12 align=left[ truncate=tail][ oblique=0.1]
  //  grey=g alpha=a"
  void drawString(const std::string& text, const Rect& rect, const TextAttributes& attributes);
  // "drawImage IMAGE in (x y w h) from (x y w h) op=... fraction=f"; IMAGE is the image's own
  // description.
  void drawImage(const std::string& image, const Rect& rect, const Rect& from,
                 CompositingOperation operation, double fraction);
  // "fillRoundedRect (x y w h) radii=rx,ry grey=g alpha=a"
  void fillRoundedRect(const Rect& rect, double radiusX, double radiusY, const Color& color);

  const std::vector<std::string>& commands() const { return commands_; }

 private:
  friend void display(View& view, GraphicsContext& context);
  std::vector<std::string> commands_;
  int saved_ = 0;
};

// Makes the context current for its lifetime, then the one current before again.
class CurrentContext {
 public:
  explicit CurrentContext(GraphicsContext& context);
  ~CurrentContext();
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;

 private:
  GraphicsContext* previous_;
};

const char* operationName(CompositingOperation operation);

// Draws the view (its own drawRect:, when it has one) into the context.
void display(View& view, GraphicsContext& context);

}  // namespace ui

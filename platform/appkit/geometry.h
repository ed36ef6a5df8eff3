#pragma once

// Points, sizes and rectangles in view coordinates, as plain values.

#include <string>

namespace ui {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  constexpr Rect(double x, double y, double width, double height)
      : origin{x, y}, size{width, height} {}

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double width() const { return size.width; }
  double height() const { return size.height; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// The edges of a rectangle; in a flipped view minY is the top.
enum class RectEdge { minX, minY, maxX, maxY };

// The rectangle shrunk by dx on its left and right and by dy on its top and bottom.
Rect insetRect(const Rect& rect, double dx, double dy);

// The strip of `amount` at the edge and the remainder. The amount is held between 0 and the
// rectangle's extent in that direction, so a strip wider than the rectangle takes all of it and
// leaves an empty remainder at the far edge.
struct DividedRect {
  Rect slice;
  Rect remainder;
};
DividedRect divideRect(const Rect& rect, double amount, RectEdge edge);

// A number as the outline and log lines show it: whole numbers without a fraction, others in
// their shortest exact form ("12", "0.5", "-3.25").
std::string formatNumber(double value);

// "(x y width height)".
std::string describe(const Rect& rect);

}  // namespace ui

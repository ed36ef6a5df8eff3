/*
 * Rectangle arithmetic and the number formatting that the text descriptions share. The functions
 * keep no state and return new values.
 */
#include "platform/appkit/geometry.h"

#include <algorithm>
#include <charconv>

namespace ui {

std::string formatNumber(double value) {
  if (value == 0) return "0";  // also for -0
  // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 is enough.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "?";
  return std::string(buffer, end);
}

std::string describe(const Rect& rect) {
  return "(" + formatNumber(rect.origin.x) + " " + formatNumber(rect.origin.y) + " " +
         formatNumber(rect.size.width) + " " + formatNumber(rect.size.height) + ")";
}

// The result is not clamped: a width of 10 with dx 6 becomes -2, and negative insets enlarge the
// rectangle.
Rect insetRect(const Rect& rect, double dx, double dy) {
  return {rect.minX() + dx, rect.minY() + dy, rect.width() - 2 * dx, rect.height() - 2 * dy};
}

DividedRect divideRect(const Rect& rect, double amount, RectEdge edge) {
  const bool across = edge == RectEdge::minX || edge == RectEdge::maxX;
  const double extent = across ? rect.width() : rect.height();
  // A negative extent counts as 0, because std::clamp needs its upper bound not to be below the
  // lower. With width 100, amount 30 and maxX, the slice starts at 70 with width 30 and the
  // remainder keeps the first 70.
  const double strip = std::clamp(amount, 0.0, std::max(extent, 0.0));
  const double rest = std::max(extent, 0.0) - strip;
  switch (edge) {
    case RectEdge::minX:
      return {{rect.minX(), rect.minY(), strip, rect.height()},
              {rect.minX() + strip, rect.minY(), rest, rect.height()}};
    case RectEdge::maxX:
      return {{rect.maxX() - strip, rect.minY(), strip, rect.height()},
              {rect.minX(), rect.minY(), rest, rect.height()}};
    case RectEdge::minY:
      return {{rect.minX(), rect.minY(), rect.width(), strip},
              {rect.minX(), rect.minY() + strip, rect.width(), rest}};
    case RectEdge::maxY:
      return {{rect.minX(), rect.maxY() - strip, rect.width(), strip},
              {rect.minX(), rect.minY(), rect.width(), rest}};
  }
  // Reached only by a value outside the four edges.
  return {rect, {}};
}

}  // namespace ui

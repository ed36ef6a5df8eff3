#include "platform/appkit/geometry.h"

#include <charconv>

namespace ui {

std::string formatNumber(double value) {
  if (value == 0) return "0";  // also for -0
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "?";
  return std::string(buffer, end);
}

std::string describe(const Rect& rect) {
  return "(" + formatNumber(rect.origin.x) + " " + formatNumber(rect.origin.y) + " " +
         formatNumber(rect.size.width) + " " + formatNumber(rect.size.height) + ")";
}

}  // namespace ui

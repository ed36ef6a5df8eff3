/*
 * Holds one process-wide pointer position and maps window points down the view tree, outermost
 * view first. Each view's frame is read in the coordinates its superview ends up with, flipped or
 * not.
 */
#include "platform/appkit/pointer.h"

#include "platform/appkit/view.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

Point& location() {
  static Point point;
  return point;
}

bool flipped(const View& view) {
  static const SEL isFlipped = objc::sel("isFlipped");
  if (!objc::respondsToSelector(&view, isFlipped)) return false;
  const Id object = std::const_pointer_cast<objc::Object>(view.shared_from_this());
  return objc::send<bool>(object, isFlipped);
}

}  // namespace

bool isFlipped(const View& view) {
  return flipped(view);
}

Point pointerLocation() {
  return location();
}

void setPointerLocation(Point point) {
  location() = point;
}

Point convertFromWindow(const View& view, Point point) {
  if (const auto parent = view.superview()) point = convertFromWindow(*parent, point);
  point.x -= view.frame().origin.x;
  point.y -= view.frame().origin.y;
  // The shift comes first because the mirror is about the view's own height: with origin y 10 and
  // height 100, a parent y of 30 becomes 20, then 80 when flipped.
  if (flipped(view)) point.y = view.frame().size.height - point.y;
  return point;
}

}  // namespace ui

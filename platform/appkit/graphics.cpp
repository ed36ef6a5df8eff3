#include "platform/appkit/graphics.h"

#include "platform/appkit/view.h"

namespace ui {
namespace {

GraphicsContext* currentContext = nullptr;

}  // namespace

GraphicsContext* GraphicsContext::current() {
  return currentContext;
}

void GraphicsContext::strokeRoundedRect(const Rect& rect, double radiusX, double radiusY,
                                        double lineWidth, const Color& color) {
  commands_.push_back("strokeRoundedRect " + describe(rect) + " radii=" + formatNumber(radiusX) +
                      "," + formatNumber(radiusY) + " width=" + formatNumber(lineWidth) +
                      " grey=" + formatNumber(color.grey) + " alpha=" + formatNumber(color.alpha));
}

void GraphicsContext::fillRoundedRect(const Rect& rect, double radiusX, double radiusY,
                                      const Color& color) {
  commands_.push_back("fillRoundedRect " + describe(rect) + " radii=" + formatNumber(radiusX) +
                      "," + formatNumber(radiusY) + " grey=" + formatNumber(color.grey) +
                      " alpha=" + formatNumber(color.alpha));
}

void display(View& view, GraphicsContext& context) {
  static const objc::SEL drawRect = objc::sel("drawRect:");
  const objc::Id target = view.self();
  if (!respondsTo(target, drawRect)) return;
  GraphicsContext* const previous = currentContext;
  currentContext = &context;
  const Rect bounds = view.bounds();
  objc::send<void(const Rect*)>(target, drawRect, &bounds);
  currentContext = previous;
}

}  // namespace ui

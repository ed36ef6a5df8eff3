/*
 * Records drawing calls as text lines in the order they are made, without producing pixels.
 * Display and the scope object set a file-wide pointer to the context in use, and drawing code
 * fetches it through current(). Each drawing method then appends one finished line to the
 * context's command list. Numbers and rectangles go through the shared formatters, so equal values
 * give equal text.
 */
#include "platform/appkit/graphics.h"

#include "platform/appkit/view.h"

namespace ui {
namespace {

// Not owned and not synchronised. A context has to outlive the scope that made it current.
GraphicsContext* currentContext = nullptr;

std::string describeColor(const Color& color) {
  return "grey=" + formatNumber(color.grey) + " alpha=" + formatNumber(color.alpha);
}

const char* alignmentName(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::left:
      return "left";
    case TextAlignment::center:
      return "center";
    case TextAlignment::right:
      return "right";
  }
  // Reached only by a value outside the enumerators; the result is still a string that can be
  // appended.
  return "?";
}

}  // namespace

const char* operationName(CompositingOperation operation) {
  switch (operation) {
    case CompositingOperation::copy:
      return "copy";
    case CompositingOperation::sourceOver:
      return "sourceOver";
    case CompositingOperation::sourceAtop:
      return "sourceAtop";
  }
  return "?";
}

GraphicsContext* GraphicsContext::current() {
  return currentContext;
}

void GraphicsContext::strokeRoundedRect(const Rect& rect, double radiusX, double radiusY,
                                        double lineWidth, const Color& color) {
  commands_.push_back("strokeRoundedRect " + describe(rect) + " radii=" + formatNumber(radiusX) +
                      "," + formatNumber(radiusY) + " width=" + formatNumber(lineWidth) + " " +
                      describeColor(color));
}

void GraphicsContext::fill(const Rect& rect, const Color& color, CompositingOperation operation) {
  commands_.push_back("fill " + describe(rect) + " " + describeColor(color) +
                      " op=" + operationName(operation));
}

// Alpha is written only when it is not 1: grey 1 at 0 followed by grey 0.5 with alpha 0.25 at 1
// ends in stops=1@0,0.5/0.25@1. An empty list leaves nothing after "stops=".
void GraphicsContext::fillLinearGradient(const Rect& rect, const std::vector<GradientStop>& stops,
                                         double angle) {
  std::string line = "fillGradient " + describe(rect) + " angle=" + formatNumber(angle) + " stops=";
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (i > 0) line += ",";
    line += formatNumber(stops[i].color.grey);
    if (stops[i].color.alpha != 1.0) line += "/" + formatNumber(stops[i].color.alpha);
    line += "@" + formatNumber(stops[i].location);
  }
  commands_.push_back(std::move(line));
}

// Only the nesting depth is tracked; no drawing attributes are stored, since each call carries its
// own.
void GraphicsContext::saveGraphicsState() {
  ++saved_;
  commands_.push_back("save");
}

void GraphicsContext::restoreGraphicsState() {
  // Keeps the count from going negative, so a later save still counts as one open state.
  if (saved_ == 0) {
    commands_.push_back("restore (nothing saved)");
    return;
  }
  --saved_;
  commands_.push_back("restore");
}

// The text goes between the quotes unescaped. Default attributes leave out the optional parts:
// "Hi" in a 50 by 12 rectangle at the origin gives drawString "Hi" in (0 0 50 12) font=system 12
// align=left grey=0 alpha=1.
void GraphicsContext::drawString(const std::string& text, const Rect& rect,
                                 const TextAttributes& attributes) {
  std::string line = "drawString \"" + text + "\" in " + describe(rect) + " font=system " +
                     formatNumber(attributes.fontSize) +
                     " align=" + alignmentName(attributes.alignment);
  if (attributes.truncatesTail) line += " truncate=tail";
  if (attributes.obliqueness != 0.0) line += " oblique=" + formatNumber(attributes.obliqueness);
  line += " " + describeColor(attributes.color);
  commands_.push_back(std::move(line));
}

void GraphicsContext::drawImage(const std::string& image, const Rect& rect, const Rect& from,
                                CompositingOperation operation, double fraction) {
  commands_.push_back("drawImage " + image + " in " + describe(rect) + " from " + describe(from) +
                      " op=" + operationName(operation) + " fraction=" + formatNumber(fraction));
}

// Saving the old pointer lets scopes nest; they must end in reverse order of creation, or a
// finished context could become current again.
CurrentContext::CurrentContext(GraphicsContext& context) : previous_(currentContext) {
  currentContext = &context;
}

CurrentContext::~CurrentContext() {
  currentContext = previous_;
}

void GraphicsContext::fillRoundedRect(const Rect& rect, double radiusX, double radiusY,
                                      const Color& color) {
  commands_.push_back("fillRoundedRect " + describe(rect) + " radii=" + formatNumber(radiusX) +
                      "," + formatNumber(radiusY) + " grey=" + formatNumber(color.grey) +
                      " alpha=" + formatNumber(color.alpha));
}

void display(View& view, GraphicsContext& context) {
  // The selector is looked up once, on the first call, and kept.
  static const objc::SEL drawRect = objc::sel("drawRect:");
  const objc::Id target = view.self();
  // A view without the method leaves the context unchanged and records no line.
  if (!respondsTo(target, drawRect)) return;
  // Lives until the function returns, so the previous context comes back even if drawing throws.
  const CurrentContext scope(context);
  // The method receives a pointer to this local, which is valid only during the call, so it must
  // copy the rectangle to keep it.
  const Rect bounds = view.bounds();
  objc::send<void(const Rect*)>(target, drawRect, &bounds);
}

}  // namespace ui

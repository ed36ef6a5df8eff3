/*
 * Writes the outline in one depth-first walk that appends to a single string: a view's own line is
 * finished before its subviews are visited, so the lines follow the order of the tree. Both entry
 * points share that walk; the window one writes the window's line first and starts the content
 * view one level deeper.
 */
#include "platform/appkit/outline.h"

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace ui {
namespace {

std::string detailOf(const View& view) {
  static const objc::SEL selector = objc::sel("outlineDescription");
  // The send takes a receiver that may be const; outlineDescription does not change the view.
  return objc::send<std::string>(const_cast<View&>(view), selector);
}

void appendView(std::string& out, const View& view, int depth) {
  // Depth 2 gives four spaces; a view outlined on its own starts at depth 0, with none.
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += objc::className(&view);
  if (!view.identifier().empty()) out += " #" + view.identifier();
  out += " " + describe(view.frame());
  if (view.isHidden()) out += " hidden";
  if (view.alphaValue() != 1.0) out += " alpha=" + formatNumber(view.alphaValue());
  if (const std::string detail = detailOf(view); !detail.empty()) out += " " + detail;
  out += '\n';
  for (const auto& subview : view.subviews())
    appendView(out, *subview, depth + 1);
}

}  // namespace

std::string outline(const View& view) {
  std::string out;
  appendView(out, view, 0);
  return out;
}

std::string outline(const Window& window) {
  std::string out =
      objc::className(&window) + " \"" + window.title() + "\" " + describe(window.frame());
  if (!window.isVisible()) out += " hidden";
  if (window.isKeyWindow()) out += " key";
  if (window.isMainWindow()) out += " main";
  out += '\n';
  // A window without a content view yields its own line alone.
  if (const auto content = window.contentView()) appendView(out, *content, 1);
  return out;
}

}  // namespace ui

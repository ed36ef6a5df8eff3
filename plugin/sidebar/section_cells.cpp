// The drawing of the section tables' cells: the header cell's gradient, lines, title and arrow,
// and the row cell's icon, title and description, and the row icons loaded once per type.

#include <map>

#include "platform/appkit/core_image.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/image.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/pointer.h"
#include "platform/appkit/view.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "plugin/core/os_version.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/sidebar/section_table.h"

namespace qv::sidebar {
namespace {

using ui::Rect;

constexpr const char* kArrow = "\u27a4";
// The views point at string literals, so one returned by iconType stays valid after the row it was
// chosen for is gone.
constexpr std::array<std::string_view, 6> kRowTypes{"task", "appt",     "note",
                                                    "file", "sequence", "tag"};

// The icons of the row types, loaded on first use and kept (main thread only).
std::map<std::string, objc::Id, std::less<>>& rowIcons() {
  static std::map<std::string, objc::Id, std::less<>> icons;
  return icons;
}

// Answers with the table's own string and never with the row's. A missing type, a type that isn't
// a string and an unknown name all become "task", so the icon map, keyed by this result, holds at
// most six entries.
std::string_view iconType(const ns::Dictionary& row) {
  const ns::Value* type = ns::find(row, "type");
  const auto* text = type != nullptr ? type->as<std::string>() : nullptr;
  if (text != nullptr) {
    for (const auto known : kRowTypes)
      if (*text == known) return known;
  }
  return "task";
}

// The pointer leads into `row` and is good only as long as that dictionary. An empty string still
// gives a non-null result, so a row with an empty "desc" gets the two-line layout.
const std::string* textOf(const ns::Dictionary& row, std::string_view key) {
  const ns::Value* value = ns::find(row, key);
  return value != nullptr ? value->as<std::string>() : nullptr;
}

}  // namespace

void drawHeaderCell(const HeaderCell& cell, const Rect& frame, bool highlighted) {
  ui::GraphicsContext* context = ui::GraphicsContext::current();
  if (context == nullptr) return;
  // Each division takes a one-point strip and leaves the rest for the next: a frame 22 points high
  // gives a bottom line of 1, a top line of 1 and a body of 20.
  const auto [bottomLine, aboveBottom] = ui::divideRect(frame, 1.0, ui::RectEdge::maxY);
  const auto [topLine, body] = ui::divideRect(aboveBottom, 1.0, ui::RectEdge::minY);
  context->fillLinearGradient(body, {{{0.95}, 0.0}, {{0.7}, 0.6}, {{0.85}, 1.0}}, 90.0);
  if (highlighted) context->fill(body, {0.0, 0.1}, ui::CompositingOperation::sourceOver);
  context->fill(bottomLine, {0.7});
  context->fill(topLine, {0.7});
  const ui::TextAttributes attributes{.fontSize = 12.0, .alignment = ui::TextAlignment::left};
  context->saveGraphicsState();
  context->drawString(cell.stringValue(), ui::insetRect(body, 4.0, 2.0), attributes);
  if (cell.showNavigationArrow()) {
    const Rect square{frame.width() - frame.height() - 2.0, frame.minY(), frame.height(),
                      frame.height()};
    context->drawString(kArrow, ui::insetRect(square, 3.0, 3.0), attributes);
  }
  context->restoreGraphicsState();
}

// The image passes through its TIFF data to become a Core Image image. Each step that can fail
// logs its own message and returns nil, which the caller keeps like any other result.
objc::Id loadRowIcon(std::string_view name, const objc::Id& view, long osVersion) {
  const auto bundle = core::pluginBundle();
  if (!bundle) {
    ns::logLine("Section tables: no bundle to load the icon " + std::string(name) + " from");
    return nullptr;
  }
  const auto image = ui::Image::named(*bundle, name);
  if (!image) {
    ns::logLine("Section tables: " + image.error());
    return nullptr;
  }
  auto icon = ui::CoreImage::fromData((*image)->tiffRepresentation());
  if (!icon) {
    ns::logLine("Section tables: the icon " + std::string(name) + ": " + icon.error());
    return nullptr;
  }
  std::shared_ptr<ui::CoreImage> result = *icon;
  const auto drawnIn = ui::as<ui::View>(view);
  if (drawnIn && ui::isFlipped(*drawnIn) && osVersion <= 10) {
    // The scaling acts on a point first and the translation second, so for a height of 16, y
    // becomes 16 - y: 0 goes to 16 and 16 to 0. Without the translation the image would land
    // between -16 and 0, outside the extent it is drawn from.
    const auto flip =
        ui::AffineTransform::translation(0.0, result->extent().height()).scaledBy(1.0, -1.0);
    result = result->applyingTransform(flip);
  }
  return result;
}

void forgetRowIcons() {
  rowIcons().clear();
}

void drawImageTextCell(const ui::Cell& cell, const Rect& frame, const objc::Id& view) {
  static const objc::SEL load = objc::sel("coreImageForName:inView:");
  ui::GraphicsContext* context = ui::GraphicsContext::current();
  if (context == nullptr) return;
  // `row` refers into this local value, or into the static empty dictionary when the object value
  // isn't a dictionary, so `value` has to live until the drawing ends.
  const ns::Value value = ns::valueOf(cell.objectValue());
  static const ns::Dictionary kEmpty;
  const auto* found = value.as<ns::Dictionary>();
  const ns::Dictionary& row = found != nullptr ? *found : kEmpty;
  const std::string* desc = textOf(row, "desc");
  // The presence of a description picks the layout. With one, a 200 by 40 frame splits into an
  // icon area 30 wide, a title of 170 by 22 and a description of 170 by 18; without one, a 200 by
  // 20 frame gives an icon area 20 wide and a title of 180 by 20.
  const double iconWidth = desc != nullptr ? 30.0 : 20.0;
  const double titleHeight = desc != nullptr ? 22.0 : 20.0;
  const auto [iconArea, rest] = ui::divideRect(frame, iconWidth, ui::RectEdge::minX);
  const auto [titleArea, descArea] = ui::divideRect(rest, titleHeight, ui::RectEdge::minY);

  const std::string_view type = iconType(row);
  auto& icons = rowIcons();
  auto icon = icons.find(type);
  if (icon == icons.end()) {
    // Loading goes through a message to the cell, so an override of coreImageForName:inView: takes
    // effect. The result is stored even when nil, so a failed load isn't tried again until
    // forgetRowIcons, and the view of this first drawing settles the flip for later rows of the
    // type.
    const objc::Id self = std::const_pointer_cast<objc::Object>(cell.shared_from_this());
    icon =
        icons.emplace(std::string(type), objc::send<objc::Id>(self, load, std::string(type), view))
            .first;
  }

  context->saveGraphicsState();
  if (const auto image = ui::as<ui::CoreImage>(icon->second)) {
    // In a 30 by 40 icon area at the origin, the insets leave a 24 by 24 square at (3, 8), and the
    // shift below moves it to y = 4. A nil icon skips the drawing but keeps its space, so titles
    // stay aligned.
    Rect place =
        desc != nullptr ? ui::insetRect(iconArea, 3.0, 8.0) : ui::insetRect(iconArea, 1.0, 1.0);
    if (desc != nullptr) place.origin.y -= 4.0;
    image->drawInRect(place, image->extent(), ui::CompositingOperation::sourceAtop, 1.0);
  }
  ui::TextAttributes attributes{
      .fontSize = 14.0, .alignment = ui::TextAlignment::left, .truncatesTail = true};
  if (const std::string* title = textOf(row, "title"))
    context->drawString(*title, ui::insetRect(titleArea, 2.0, 0.0), attributes);
  if (desc != nullptr) {
    // The title's attributes are changed in place, so the title must be drawn before this point;
    // the alignment and tail truncation carry over to the description.
    attributes.fontSize = 10.0;
    attributes.obliqueness = 0.1;
    attributes.color = {0.3};
    context->drawString(*desc, ui::insetRect(descArea, 4.0, 0.0), attributes);
  }
  context->restoreGraphicsState();
}

}  // namespace qv::sidebar

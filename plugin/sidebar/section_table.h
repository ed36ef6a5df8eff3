#pragma once

// The sidebar's own table classes. "MRPInheritableScrollingTableView" (a table view): once loaded
// from an interface (initWithCoder:, the coder may be nil) its header view is 22 points high and
// every column's header cell is an "MRPHeaderCell" made from the old header cell's string;
// setHeaderAction: and setHeaderTarget: reach every header cell. "MRPHeaderCell" (a table header
// cell) adds showNavigationArrow / setShowNavigationArrow: (NO at first) and draws a gradient body
// between two grey lines with its title and, when asked, a navigation arrow at its right.
// "MRPImageTextCell" (an action cell) draws its object value, one row dictionary: the icon of its
// type and its title, on one line, or with a description below in a smaller slanted grey.
// Both answer drawWithFrame:inView:, drawWithFrame:highlighted:inView: and
// highlight:withFrame:inView: (the image-text cell draws the same either way); the image-text cell
// loads a type's icon with coreImageForName:inView: the first time a row of that type is drawn
// and keeps it for the process. Main thread only.

#include <string_view>

#include "platform/appkit/cell.h"
#include "platform/appkit/geometry.h"

namespace qv::sidebar {

inline constexpr const char* kInheritableTableViewClass = "MRPInheritableScrollingTableView";
inline constexpr const char* kHeaderCellClass = "MRPHeaderCell";
inline constexpr const char* kImageTextCellClass = "MRPImageTextCell";
inline constexpr double kSectionHeaderHeight = 22.0;

class HeaderCell final : public ui::Cell {
 public:
  explicit HeaderCell(objc::Class* cls) noexcept : Cell(cls) {}
  bool showNavigationArrow() const { return arrow_; }
  void setShowNavigationArrow(bool arrow) { arrow_ = arrow; }

 private:
  bool arrow_ = false;
};

// The header cell's drawing into the current context.
void drawHeaderCell(const HeaderCell& cell, const ui::Rect& frame, bool highlighted);
// The row cell's drawing of its row dictionary into the current context; `view` is the table.
void drawImageTextCell(const ui::Cell& cell, const ui::Rect& frame, const objc::Id& view);
// The bundle's image named `name` as a Core Image image, flipped vertically when `view` is
// flipped and the release is 10.10 or earlier; nil (and a log line) without such an image.
objc::Id loadRowIcon(std::string_view name, const objc::Id& view, long osVersion);
// Drops the icons kept, so that the next row of each type loads its own again (for tests that
// draw on another release or view).
void forgetRowIcons();

}  // namespace qv::sidebar

#pragma once

// The sidebar's own table classes. "MRPInheritableScrollingTableView" (a table view): once loaded
// from an interface (initWithCoder:, the coder may be nil) its header view is 22 points high and
// every column's header cell is an "MRPHeaderCell" made from the old header cell's string;
// setHeaderAction: and setHeaderTarget: reach every header cell. "MRPHeaderCell" (a table header
// cell) adds showNavigationArrow / setShowNavigationArrow: (NO at first). "MRPImageTextCell" (an
// action cell) holds one row dictionary as its object value; neither cell draws yet (the table
// skips a cell without drawWithFrame:inView:). Main thread only.

#include "platform/appkit/cell.h"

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

}  // namespace qv::sidebar

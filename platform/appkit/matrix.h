#pragma once

// A matrix of radio cells: exactly one cell is selected at a time (once one has been). A click on
// a cell of an enabled matrix selects it and sends the matrix's action.
//
// Runtime class "NSMatrix" (a control): selectedTag (-1 with none), selectCellWithTag: (YES when
// found), numberOfCells. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/control.h"

namespace ui {

inline constexpr const char* kMatrixClass = "NSMatrix";

class Matrix : public Control {
 public:
  explicit Matrix(objc::Class* cls) noexcept : Control(cls) {}

  struct RadioCell {
    std::string title;
    long tag = 0;
  };

  static std::shared_ptr<Matrix> make(std::vector<RadioCell> cells, Rect frame = {},
                                      objc::SEL action = {}, const objc::Id& target = nullptr);

  const std::vector<RadioCell>& cells() const { return cells_; }
  long selectedTag() const { return selected_ < 0 ? -1 : cells_[selected_].tag; }
  bool selectCellWithTag(long tag);
  // A user's click on the cell with the tag: false, with nothing changed, when the matrix is off
  // or has no such cell.
  bool clickCellWithTag(long tag);

  // The selected cell's title in quotes.
  std::string outlineDetail() const override;

 private:
  std::vector<RadioCell> cells_;
  long selected_ = -1;
};

}  // namespace ui

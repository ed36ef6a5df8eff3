/*
 * Keeps the selection of a set of tagged radio cells as an index into the cell list, with -1 for
 * none. The list is filled in make alone, so a stored index stays in range. Selecting by tag sends
 * nothing; a click selects in the same way and then sends the action.
 */
#include "platform/appkit/matrix.h"

namespace ui {
namespace {

using objc::SEL;

void addMatrixMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("selectedTag"),
                  objc::imp([](Matrix& self, SEL) { return self.selectedTag(); }));
  objc::addMethod(&cls, objc::sel("selectCellWithTag:"), objc::imp([](Matrix& self, SEL, long tag) {
    return self.selectCellWithTag(tag);
  }));
  objc::addMethod(&cls, objc::sel("numberOfCells"), objc::imp([](Matrix& self, SEL) {
    return static_cast<long>(self.cells().size());
  }));
}

const objc::ClassRegistrar kMatrixRegistrar{{.name = kMatrixClass,
                                             .superclass = kControlClass,
                                             .factory = objc::instanceFactory<Matrix>(),
                                             .setup = &addMatrixMethods}};

}  // namespace

std::shared_ptr<Matrix> Matrix::make(std::vector<RadioCell> cells, Rect frame, SEL action,
                                     const objc::Id& target) {
  auto matrix = makeView<Matrix>(kMatrixClass, frame);
  if (!matrix) return matrix;
  matrix->cells_ = std::move(cells);
  // The first cell starts out selected. An empty matrix gets -1, which keeps the readers from
  // indexing an empty list.
  matrix->selected_ = matrix->cells_.empty() ? -1 : 0;
  matrix->setAction(action);
  matrix->setTarget(target);
  return matrix;
}

// With duplicate tags the first cell wins: for tags 5, 7, 7, asking for 7 selects index 1. An
// unknown tag leaves the selection alone.
bool Matrix::selectCellWithTag(long tag) {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].tag != tag) continue;
    selected_ = static_cast<long>(i);
    return true;
  }
  return false;
}

bool Matrix::clickCellWithTag(long tag) {
  // Selection comes before the action, so a receiver that reads selectedTag gets the clicked cell.
  if (!isEnabled() || !selectCellWithTag(tag)) return false;
  sendAction();
  return true;
}

std::string Matrix::outlineDetail() const {
  return selected_ < 0 ? std::string() : "\"" + cells_[selected_].title + "\"";
}

}  // namespace ui

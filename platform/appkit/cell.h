#pragma once

// Cells and table columns. A cell holds a string and an object value (a text cell's object value
// is its string); a table column has one header cell and one data cell, which a table fills with
// each row's object value in turn as it draws (so the data cell holds the last row drawn).
//
// Runtime classes:
//   "NSCell":            initTextCell: (string), stringValue, setStringValue:, objectValue,
//                        setObjectValue:, target, setTarget:, action, setAction:
//   "NSActionCell":      a cell
//   "NSButtonCell":      an action cell; a table's check-box column draws it, its object value a
//                        BOOL number (ticked or not) for each row
//   "NSTableHeaderCell": a cell
//   "NSTableColumn":     headerCell, setHeaderCell:, dataCell, setDataCell:, identifier, width,
//                        setWidth: (100 at first)
// Main thread only.

#include <memory>
#include <string>

#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kCellClass = "NSCell";
inline constexpr const char* kActionCellClass = "NSActionCell";
inline constexpr const char* kButtonCellClass = "NSButtonCell";
inline constexpr const char* kTableHeaderCellClass = "NSTableHeaderCell";
inline constexpr const char* kTableColumnClass = "NSTableColumn";

class Cell : public objc::Object {
 public:
  explicit Cell(objc::Class* cls) noexcept : Object(cls) {}

  // A new cell of the class (sent initTextCell: with the text).
  static std::shared_ptr<Cell> textCell(std::string text, const char* className = kCellClass);

  // The string: the object value's text when it is a string value, else the string set.
  std::string stringValue() const;
  void setStringValue(std::string text);
  objc::Id objectValue() const { return objectValue_; }
  void setObjectValue(objc::Id value) { objectValue_ = std::move(value); }

  objc::Id target() const { return target_.lock(); }
  void setTarget(const objc::Id& target) { target_ = target; }
  objc::SEL action() const { return action_; }
  void setAction(objc::SEL action) { action_ = action; }

 private:
  objc::Id objectValue_;
  objc::WeakId target_;
  objc::SEL action_;
};

class TableColumn : public objc::Object {
 public:
  explicit TableColumn(objc::Class* cls) noexcept : Object(cls) {}

  // A column with a header cell showing the title and a text data cell.
  static std::shared_ptr<TableColumn> make(std::string identifier, std::string title = {});

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  std::shared_ptr<Cell> headerCell() const { return header_; }
  void setHeaderCell(std::shared_ptr<Cell> cell) { header_ = std::move(cell); }
  std::shared_ptr<Cell> dataCell() const { return data_; }
  void setDataCell(std::shared_ptr<Cell> cell) { data_ = std::move(cell); }
  double width() const { return width_; }
  void setWidth(double width) { width_ = width < 0 ? 0 : width; }

 private:
  std::string identifier_;
  double width_ = 100.0;
  std::shared_ptr<Cell> header_;
  std::shared_ptr<Cell> data_;
};

}  // namespace ui

#pragma once

// Date pickers. The picker keeps its value in its cell and asks the cell for it, so a cell
// subclass (a runtime class deriving from "NSDatePickerCell") decides what is stored and how the
// text is coloured: the picker sends the cell setDateValue: and dateValue, and asks it for
// textColor each time it is drawn and when it becomes its window's first responder. Dates travel
// as value objects holding an ns::Date; nil is no date.
//
// Runtime classes:
//   "NSDatePickerCell" (an action cell): dateValue, setDateValue:, datePickerStyle,
//                      setDatePickerStyle:, textColor, backgroundColor (NSColor), controlView
//   "NSDatePicker" (a control): cell, dateValue, setDateValue:, datePickerStyle,
//                      setDatePickerStyle:; accepts first responder
// Main thread only.

#include <memory>
#include <optional>

#include "platform/appkit/cell.h"
#include "platform/appkit/control.h"
#include "platform/appkit/graphics.h"
#include "platform/foundation/value.h"

namespace ui {

inline constexpr const char* kDatePickerCellClass = "NSDatePickerCell";
inline constexpr const char* kDatePickerClass = "NSDatePicker";

enum DatePickerStyle : long {
  kTextFieldAndStepperDatePickerStyle = 0,
  kClockAndCalendarDatePickerStyle = 1,
  kTextFieldDatePickerStyle = 2,
};

// A value object holding the date, or nil; and the date an object holds.
objc::Id dateObject(const std::optional<ns::Date>& date);
std::optional<ns::Date> dateOf(const objc::Id& object);

class DatePickerCell : public Cell {
 public:
  explicit DatePickerCell(objc::Class* cls) noexcept : Cell(cls) {}

  const std::optional<ns::Date>& storedDate() const { return date_; }
  void storeDate(std::optional<ns::Date> date) { date_ = date; }
  long datePickerStyle() const { return style_; }
  void setDatePickerStyle(long style) { style_ = style; }
  objc::Id controlView() const { return controlView_.lock(); }
  void setControlView(const objc::Id& view) { controlView_ = view; }

 private:
  std::optional<ns::Date> date_;
  long style_ = kTextFieldAndStepperDatePickerStyle;
  objc::WeakId controlView_;
};

class DatePicker : public Control {
 public:
  explicit DatePicker(objc::Class* cls) noexcept : Control(cls) {}

  // A picker whose cell is of the named class (an "NSDatePickerCell" or a subclass).
  static std::shared_ptr<DatePicker> make(Rect frame = {},
                                          const char* cellClass = kDatePickerCellClass);

  const objc::Id& cell() const { return cell_; }
  void setCell(objc::Id cell);

  // Through the cell.
  objc::Id dateValue() const;
  void setDateValue(const objc::Id& date);
  std::optional<ns::Date> date() const { return dateOf(dateValue()); }
  long datePickerStyle() const;
  void setDatePickerStyle(long style);

  // What drawing asks: the cell's text colour.
  Color drawnTextColor() const;
  // The picker becomes its window's first responder (false without a window) and draws focused.
  bool focus();
  // The user's edit: the date goes to the cell and the action is sent.
  void userSetDate(const objc::Id& date);

  // The date shown ("none" without one).
  std::string outlineDetail() const override;

 private:
  objc::Id cell_;
};

}  // namespace ui

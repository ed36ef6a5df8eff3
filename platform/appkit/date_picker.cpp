/*
 * Implements a date picker that holds no date, style or colour of its own but asks its cell for
 * them. The picker reaches the cell with runtime messages rather than direct C++ calls, so a cell
 * subclass that overrides a method takes part in each read and write. A date set on the picker
 * travels through the cell's setDateValue: into storeDate, and comes back through dateValue. With
 * no cell, reads give defaults and writes are dropped.
 */
#include "platform/appkit/date_picker.h"

#include "platform/appkit/color.h"
#include "platform/appkit/window.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/plist_date.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

void addCellMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("dateValue",
      objc::imp([](DatePickerCell& self, SEL) { return dateObject(self.storedDate()); }));
  // Nil, or an object that holds no date, clears the stored date.
  add("setDateValue:",
      objc::imp([](DatePickerCell& self, SEL, Id date) { self.storeDate(dateOf(date)); }));
  add("datePickerStyle",
      objc::imp([](DatePickerCell& self, SEL) { return self.datePickerStyle(); }));
  add("setDatePickerStyle:",
      objc::imp([](DatePickerCell& self, SEL, long style) { self.setDatePickerStyle(style); }));
  // Both colours are fixed here and take no account of the cell's state; a subclass changes them
  // by overriding the method.
  add("textColor",
      objc::imp([](DatePickerCell&, SEL) -> Id { return ColorObject::controlTextColor(); }));
  add("backgroundColor",
      objc::imp([](DatePickerCell&, SEL) -> Id { return ColorObject::textBackgroundColor(); }));
  // The cell holds its view weakly, so this is nil before setCell links the two and after the
  // picker is gone.
  add("controlView", objc::imp([](DatePickerCell& self, SEL) { return self.controlView(); }));
}

void addPickerMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("cell", objc::imp([](DatePicker& self, SEL) { return self.cell(); }));
  add("dateValue", objc::imp([](DatePicker& self, SEL) { return self.dateValue(); }));
  add("setDateValue:", objc::imp([](DatePicker& self, SEL, Id date) { self.setDateValue(date); }));
  add("datePickerStyle", objc::imp([](DatePicker& self, SEL) { return self.datePickerStyle(); }));
  add("setDatePickerStyle:",
      objc::imp([](DatePicker& self, SEL, long style) { self.setDatePickerStyle(style); }));
  // A disabled picker refuses first responder.
  add("acceptsFirstResponder", objc::imp([](DatePicker& self, SEL) { return self.isEnabled(); }));
}

const objc::ClassRegistrar kCellRegistrar{{.name = kDatePickerCellClass,
                                           .superclass = kActionCellClass,
                                           .factory = objc::instanceFactory<DatePickerCell>(),
                                           .setup = &addCellMethods}};
const objc::ClassRegistrar kPickerRegistrar{{.name = kDatePickerClass,
                                             .superclass = kControlClass,
                                             .factory = objc::instanceFactory<DatePicker>(),
                                             .setup = &addPickerMethods}};

}  // namespace

Id dateObject(const std::optional<ns::Date>& date) {
  if (!date) return nullptr;
  return ns::ValueObject::make(ns::Value(*date));
}

// The cast yields null both for nil and for an object of another kind, so either one counts as no
// date.
std::optional<ns::Date> dateOf(const Id& object) {
  const auto value = std::dynamic_pointer_cast<ns::ValueObject>(object);
  if (!value) return std::nullopt;
  const auto* date = value->value().as<ns::Date>();
  if (!date) return std::nullopt;
  return *date;
}

// The cell is attached only after the picker exists, because setCell hands the picker's own
// reference to the cell.
std::shared_ptr<DatePicker> DatePicker::make(Rect frame, const char* cellClass) {
  auto picker = makeView<DatePicker>(kDatePickerClass, frame);
  if (picker) picker->setCell(objc::make(objc::getClass(cellClass)));
  return picker;
}

// The picker owns the cell and the cell refers back weakly, so the two do not keep each other
// alive. A cell that is no DatePickerCell is still kept, but gets no link back.
void DatePicker::setCell(Id cell) {
  cell_ = std::move(cell);
  if (const auto own = as<DatePickerCell>(cell_)) own->setControlView(self());
}

Id DatePicker::dateValue() const {
  return cell_ ? objc::send<Id>(cell_, "dateValue") : nullptr;
}

void DatePicker::setDateValue(const Id& date) {
  if (cell_) objc::send<void(Id)>(cell_, "setDateValue:", date);
}

long DatePicker::datePickerStyle() const {
  return cell_ ? objc::send<long>(cell_, "datePickerStyle") : kTextFieldAndStepperDatePickerStyle;
}

void DatePicker::setDatePickerStyle(long style) {
  if (cell_) objc::send<void(long)>(cell_, "setDatePickerStyle:", style);
}

// Falls back to a default Color when there is no cell or its answer yields no colour.
Color DatePicker::drawnTextColor() const {
  const auto color = cell_ ? colorOf(objc::send<Id>(cell_, "textColor")) : std::nullopt;
  return color ? *color : Color{};
}

// Fails without a window or when the window refuses the change, and then the cell is not asked for
// a colour.
bool DatePicker::focus() {
  const auto own = window();
  if (!own || !own->makeFirstResponder(self())) return false;
  // The result is not needed; the call is made so that the cell receives textColor on gaining
  // focus, which a subclass may rely on.
  drawnTextColor();
  return true;
}

// The date is stored before the action goes out, so a target that reads dateValue in its action
// sees what the cell made of the edit. The action is sent even if the date is unchanged.
void DatePicker::userSetDate(const Id& date) {
  setDateValue(date);
  sendAction();
}

// Reads the date back through the cell, so it shows a subclass's answer. A date that plistDateText
// cannot write gives "out of range".
std::string DatePicker::outlineDetail() const {
  const auto shown = date();
  if (!shown) return "none";
  const auto text = ns::plistDateText(*shown);
  return text ? *text : std::string("out of range");
}

}  // namespace ui

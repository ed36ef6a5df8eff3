/*
 * Registers cells and table columns with the runtime and builds them for C++ callers. The cell
 * classes share one C++ type, and only the base one has a setup function; the others reach its
 * methods through their superclass. A cell stores a single object value, and its string is read
 * from and written to that value, so setStringValue and setObjectValue replace each other's
 * result. TableColumn::make ties the two together by making its header and data cells through
 * Cell::textCell.
 */
#include "platform/appkit/cell.h"

#include "platform/appkit/object_factory.h"
#include "platform/foundation/collections.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

void addCellMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("initTextCell:", objc::imp([](Cell& self, SEL, std::string text) -> Id {
        // Returning the cell lets the caller use the answer of the initializer as the new object,
        // which is what textCell does.
        self.setStringValue(std::move(text));
        return self.self();
      }));
  add("stringValue", objc::imp([](Cell& self, SEL) { return self.stringValue(); }));
  add("setStringValue:",
      objc::imp([](Cell& self, SEL, std::string text) { self.setStringValue(std::move(text)); }));
  add("objectValue", objc::imp([](Cell& self, SEL) { return self.objectValue(); }));
  add("setObjectValue:", objc::imp([](Cell& self, SEL, Id value) { self.setObjectValue(value); }));
  // The target is held weakly, so this answers null once the object is gone.
  add("target", objc::imp([](Cell& self, SEL) { return self.target(); }));
  add("setTarget:", objc::imp([](Cell& self, SEL, Id target) { self.setTarget(target); }));
  add("action", objc::imp([](Cell& self, SEL) { return self.action(); }));
  add("setAction:", objc::imp([](Cell& self, SEL, SEL action) { self.setAction(action); }));
}

void addColumnMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("headerCell", objc::imp([](TableColumn& self, SEL) -> Id { return self.headerCell(); }));
  add("setHeaderCell:",
      objc::imp([](TableColumn& self, SEL, Id cell) { self.setHeaderCell(as<Cell>(cell)); }));
  add("dataCell", objc::imp([](TableColumn& self, SEL) -> Id { return self.dataCell(); }));
  add("setDataCell:",
      objc::imp([](TableColumn& self, SEL, Id cell) { self.setDataCell(as<Cell>(cell)); }));
  // There is no runtime setter beside this one; the identifier is filled through the C++
  // setIdentifier, as make does.
  add("identifier", objc::imp([](TableColumn& self, SEL) { return self.identifier(); }));
  add("width", objc::imp([](TableColumn& self, SEL) { return self.width(); }));
  // The setter stores a negative width as 0, so sending -5 makes width answer 0.
  add("setWidth:", objc::imp([](TableColumn& self, SEL, double width) { self.setWidth(width); }));
}

const objc::ClassRegistrar kCellRegistrar{
    {.name = kCellClass, .factory = objc::instanceFactory<Cell>(), .setup = &addCellMethods}};
const objc::ClassRegistrar kActionCellRegistrar{
    {.name = kActionCellClass, .superclass = kCellClass, .factory = objc::instanceFactory<Cell>()}};
const objc::ClassRegistrar kButtonCellRegistrar{{.name = kButtonCellClass,
                                                 .superclass = kActionCellClass,
                                                 .factory = objc::instanceFactory<Cell>()}};
const objc::ClassRegistrar kHeaderCellRegistrar{{.name = kTableHeaderCellClass,
                                                 .superclass = kCellClass,
                                                 .factory = objc::instanceFactory<Cell>()}};
const objc::ClassRegistrar kColumnRegistrar{{.name = kTableColumnClass,
                                             .factory = objc::instanceFactory<TableColumn>(),
                                             .setup = &addColumnMethods}};

}  // namespace

std::shared_ptr<Cell> Cell::textCell(std::string text, const char* className) {
  // The class is chosen by name at run time. The text then goes in by message rather than by a
  // direct setStringValue, so a class with its own initTextCell: has it run, and the object it
  // returns is the one handed back.
  const Id made = objc::createInstance(objc::getClass(className));
  if (!made) return nullptr;
  return as<Cell>(objc::send<Id>(made, "initTextCell:", std::move(text)));
}

// A string value comes back unchanged, another object gives its description, and a cell without a
// value gives the empty string. The text pointer points into the local value, so the string is
// copied out before that value goes.
std::string Cell::stringValue() const {
  const ns::Value value = ns::valueOf(objectValue_);
  if (const auto* text = value.as<std::string>()) return *text;
  return objectValue_ ? objectValue_->description() : std::string();
}

void Cell::setStringValue(std::string text) {
  // The text is wrapped as an object, so objectValue sees it too and whatever was stored before is
  // dropped.
  objectValue_ = ns::ValueObject::make(ns::Value(std::move(text)));
}

std::shared_ptr<TableColumn> TableColumn::make(std::string identifier, std::string title) {
  auto column = makeObject<TableColumn>(kTableColumnClass);
  if (!column) return nullptr;
  column->setIdentifier(std::move(identifier));
  column->setHeaderCell(Cell::textCell(std::move(title), kTableHeaderCellClass));
  // The data cell starts as a plain cell with empty text; a column that needs another kind, such
  // as a check box, has to replace it with setDataCell.
  column->setDataCell(Cell::textCell({}, kCellClass));
  return column;
}

}  // namespace ui

/*
 * Serves the item list of a text field straight from its data source. Items and counts are not
 * cached: each request is a new message, so answers can change between calls, and of the list only
 * the selected index is kept. itemAt and selectItemAtIndex check their index against
 * numberOfItems, which is 0 without a usable source. Typing drops the selection and may let the
 * source complete the text before it is stored.
 */
#include "platform/appkit/combo_box.h"

#include "platform/appkit/object_factory.h"
#include "platform/foundation/collections.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// An object that holds no string, such as a number, gives empty text rather than its description.
std::string textOf(const Id& object) {
  const ns::Value value = ns::valueOf(object);
  const auto* text = value.as<std::string>();
  return text ? *text : std::string();
}

void addComboBoxMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("dataSource", objc::imp([](ComboBox& self, SEL) { return self.dataSource(); }));
  add("setDataSource:",
      objc::imp([](ComboBox& self, SEL, Id source) { self.setDataSource(source); }));
  add("usesDataSource", objc::imp([](ComboBox& self, SEL) { return self.usesDataSource(); }));
  add("setUsesDataSource:",
      objc::imp([](ComboBox& self, SEL, bool uses) { self.setUsesDataSource(uses); }));
  add("completes", objc::imp([](ComboBox& self, SEL) { return self.completes(); }));
  add("setCompletes:", objc::imp([](ComboBox& self, SEL, bool on) { self.setCompletes(on); }));
  add("numberOfItems", objc::imp([](ComboBox& self, SEL) { return self.numberOfItems(); }));
  add("itemObjectValueAtIndex:", objc::imp([](ComboBox& self, SEL, long index) -> Id {
        // Checked here as well as in itemAt, so that an index out of range answers null and not an
        // object holding an empty string.
        if (index < 0 || index >= self.numberOfItems()) return nullptr;
        return ns::ValueObject::make(self.itemAt(index));
      }));
  add("indexOfSelectedItem",
      objc::imp([](ComboBox& self, SEL) { return self.indexOfSelectedItem(); }));
  add("selectItemAtIndex:",
      objc::imp([](ComboBox& self, SEL, long index) { self.selectItemAtIndex(index); }));
  add("reloadData", objc::imp([](ComboBox& self, SEL) { self.reloadData(); }));
}

const objc::ClassRegistrar kComboBoxRegistrar{{.name = kComboBoxClass,
                                               .superclass = kTextFieldClass,
                                               .factory = objc::instanceFactory<ComboBox>(),
                                               .setup = &addComboBoxMethods}};

}  // namespace

std::shared_ptr<ComboBox> ComboBox::make(Rect frame) {
  auto box = makeView<ComboBox>(kComboBoxClass, frame);
  return box;
}

long ComboBox::numberOfItems() const {
  const Id source = dataSource();
  static const SEL count = objc::sel("numberOfItemsInComboBox:");
  if (!usesDataSource_ || !source || !objc::respondsToSelector(source.get(), count)) return 0;
  // self() needs a non-const object, so the cast is there only to name the combo box as the
  // sender.
  const long n = objc::send<long(Id)>(source, count, const_cast<ComboBox*>(this)->self());
  // A negative count is treated as an empty list, which keeps the range checks of the callers
  // simple.
  return n < 0 ? 0 : n;
}

std::string ComboBox::itemAt(long index) const {
  const Id source = dataSource();
  static const SEL item = objc::sel("comboBox:objectValueForItemAtIndex:");
  // The order matters: a missing source makes numberOfItems 0, so the test ends before the source
  // is asked about its selector.
  if (index < 0 || index >= numberOfItems() || !objc::respondsToSelector(source.get(), item))
    return {};
  return textOf(objc::send<Id(Id, long)>(source, item, const_cast<ComboBox*>(this)->self(), index));
}

void ComboBox::selectItemAtIndex(long index) {
  if (index < 0 || index >= numberOfItems()) {
    selected_ = -1;
    return;
  }
  selected_ = index;
  setStringValue(itemAt(index));
}

void ComboBox::reloadData() {
  // Only the position is compared. With item 4 selected, a list that shrinks from 5 items to 4
  // loses the selection; if it keeps 5, index 4 stays selected even when that item now has other
  // text. The field's own text is not touched.
  if (selected_ >= numberOfItems()) selected_ = -1;
}

std::string ComboBox::typed(std::string text) {
  selected_ = -1;
  const Id source = dataSource();
  static const SEL complete = objc::sel("comboBox:completedString:");
  if (completes_ && !text.empty() && source && objc::respondsToSelector(source.get(), complete)) {
    const std::string completed =
        objc::send<std::string(Id, std::string)>(source, complete, self(), text);
    // An empty answer means no completion and keeps what was typed; if the source answers "apple"
    // for "ap", the field takes "apple".
    if (!completed.empty()) text = completed;
  }
  setStringValue(text);
  // Read back from the field, so the caller gets what it really holds after the setter.
  return stringValue();
}

std::string ComboBox::outlineDetail() const {
  return TextField::outlineDetail() + " items " + std::to_string(numberOfItems());
}

}  // namespace ui

/*
 * Keeps a menu made on first need and a weak note of the chosen item, and derives the rest from
 * these two. Lookups by title, tag or identity give an index or -1, and itemAtIndex turns a bad
 * index into null, so a failed lookup passed on to selection clears it. The runtime methods
 * forward to the C++ ones. The select methods only move the selection; choose also checks that the
 * item is enabled and sends the action.
 */
#include "platform/appkit/popup_button.h"

#include "platform/appkit/application.h"
#include "platform/foundation/collections.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;
using Popup = PopUpButton;

void addPopupMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("menu", objc::imp([](Popup& self, SEL) -> Id { return self.menu(); }));
  add("numberOfItems", objc::imp([](Popup& self, SEL) { return self.numberOfItems(); }));
  add("itemArray", objc::imp([](Popup& self, SEL) -> Id {
        // The array is a snapshot: its pointers are copied, so adding or removing items later does
        // not change it.
        return ns::ArrayObject::make(std::vector<Id>(self.items().begin(), self.items().end()));
      }));
  add("itemAtIndex:",
      objc::imp([](Popup& self, SEL, long index) -> Id { return self.itemAtIndex(index); }));
  add("itemWithTitle:", objc::imp([](Popup& self, SEL, std::string title) -> Id {
        return self.itemAtIndex(self.indexOfItemWithTitle(title));
      }));
  add("lastItem", objc::imp([](Popup& self, SEL) -> Id { return self.lastItem(); }));
  add("addItemWithTitle:",
      objc::imp([](Popup& self, SEL, std::string title) { self.addItemWithTitle(title); }));
  add("insertItemWithTitle:atIndex:", objc::imp([](Popup& self, SEL, std::string title, long at) {
        self.insertItemWithTitle(title, at);
      }));
  add("removeAllItems", objc::imp([](Popup& self, SEL) { self.removeAllItems(); }));
  add("removeItemAtIndex:",
      objc::imp([](Popup& self, SEL, long index) { self.removeItemAtIndex(index); }));
  add("indexOfItemWithTitle:", objc::imp([](Popup& self, SEL, std::string title) {
        return self.indexOfItemWithTitle(title);
      }));
  add("indexOfItemWithTag:",
      objc::imp([](Popup& self, SEL, long tag) { return self.indexOfItemWithTag(tag); }));
  add("indexOfItem:", objc::imp([](Popup& self, SEL, Id item) {
        const auto menuItem = as<MenuItem>(item);
        return menuItem ? self.indexOfItem(*menuItem) : -1L;
      }));
  add("selectItemAtIndex:",
      objc::imp([](Popup& self, SEL, long index) { self.selectItemAtIndex(index); }));
  add("selectItemWithTitle:",
      objc::imp([](Popup& self, SEL, std::string title) { self.selectItemWithTitle(title); }));
  add("selectItemWithTag:",
      objc::imp([](Popup& self, SEL, long tag) { return self.selectItemWithTag(tag); }));
  add("selectItem:", objc::imp([](Popup& self, SEL, Id item) {
        const auto menuItem = as<MenuItem>(item);
        // An item that is not in this menu has index -1 too, so it clears the selection just as a
        // non-item does.
        self.selectItemAtIndex(menuItem ? self.indexOfItem(*menuItem) : -1);
      }));
  add("selectedItem", objc::imp([](Popup& self, SEL) -> Id { return self.selectedItem(); }));
  add("indexOfSelectedItem",
      objc::imp([](Popup& self, SEL) { return self.indexOfSelectedItem(); }));
  add("titleOfSelectedItem",
      objc::imp([](Popup& self, SEL) { return self.titleOfSelectedItem(); }));
  add("selectedTag", objc::imp([](Popup& self, SEL) { return self.selectedTag(); }));
  add("autoenablesItems", objc::imp([](Popup& self, SEL) { return self.autoenablesItems(); }));
  add("setAutoenablesItems:",
      objc::imp([](Popup& self, SEL, bool value) { self.setAutoenablesItems(value); }));
}

const objc::ClassRegistrar kPopupRegistrar{{.name = kPopUpButtonClass,
                                            .superclass = kControlClass,
                                            .factory = objc::instanceFactory<Popup>(),
                                            .setup = &addPopupMethods}};

}  // namespace

std::shared_ptr<PopUpButton> PopUpButton::make(Rect frame, SEL action, const Id& target) {
  auto popup = makeView<PopUpButton>(kPopUpButtonClass, frame);
  if (!popup) return popup;
  popup->setAction(action);
  popup->setTarget(target);
  return popup;
}

const std::shared_ptr<Menu>& PopUpButton::menu() {
  // The const readers cannot make the menu, so they treat a missing one as empty.
  if (!menu_) menu_ = Menu::make();
  return menu_;
}

const std::vector<std::shared_ptr<MenuItem>>& PopUpButton::items() const {
  // Static because the function returns a reference, which must outlive the call when there is no
  // menu yet.
  static const std::vector<std::shared_ptr<MenuItem>> none;
  return menu_ ? menu_->items() : none;
}

std::shared_ptr<MenuItem> PopUpButton::itemAtIndex(long index) const {
  // Negative values have to be turned away before the cast, which would make -1 a huge unsigned
  // index.
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return items()[static_cast<std::size_t>(index)];
}

std::shared_ptr<MenuItem> PopUpButton::lastItem() const {
  return items().empty() ? nullptr : items().back();
}

std::shared_ptr<MenuItem> PopUpButton::addItemWithTitle(std::string title) {
  // -1 is no valid position, which insertItemWithTitle takes as a request to append.
  return insertItemWithTitle(std::move(title), -1);
}

std::shared_ptr<MenuItem> PopUpButton::insertItemWithTitle(std::string title, long index) {
  // The item with the same title goes first, and a position beyond it moves down by one to make up
  // for the gap. With A, B, C, inserting A at 2 removes index 0, turns 2 into 1 and gives B, A, C.
  if (const long existing = indexOfItemWithTitle(title); existing >= 0) {
    removeItemAtIndex(existing);
    if (index > existing) --index;
  }
  auto item = MenuItem::make(std::move(title));
  // The range is measured after the removal above, so the position is valid for the menu as it now
  // stands.
  if (index < 0 || index > numberOfItems()) index = numberOfItems();
  menu()->insertItem(item, index);
  // The first item of an empty button becomes the selected one, and so does an item added while
  // the selection is cleared. Replacing a sole selected item works the same way: its removal
  // leaves nothing selected, and the new item takes its place.
  if (!selectedItem()) selected_ = item;
  return item;
}

void PopUpButton::removeAllItems() {
  // Going through removeItemAtIndex moves the selection to each new first item in turn, until none
  // is left.
  while (numberOfItems() > 0)
    removeItemAtIndex(0);
  selected_.reset();
}

void PopUpButton::removeItemAtIndex(long index) {
  // The shared pointer keeps the item alive while the menu drops it, and a non-null item proves
  // that menu_ exists.
  const auto item = itemAtIndex(index);
  if (!item) return;
  // Asked before the removal, because selectedItem no longer answers an item that has left the
  // menu.
  const bool wasSelected = selectedItem() == item;
  menu_->removeItem(*item);
  // The selection falls to the new first item, or to none when the menu is now empty.
  if (wasSelected) selected_ = itemAtIndex(0);
}

long PopUpButton::indexOfItemWithTitle(std::string_view title) const {
  for (std::size_t i = 0; i < items().size(); ++i) {
    if (items()[i]->title() == title) return static_cast<long>(i);
  }
  return -1;
}

long PopUpButton::indexOfItemWithTag(long tag) const {
  for (std::size_t i = 0; i < items().size(); ++i) {
    if (items()[i]->tag() == tag) return static_cast<long>(i);
  }
  return -1;
}

long PopUpButton::indexOfItem(const MenuItem& item) const {
  for (std::size_t i = 0; i < items().size(); ++i) {
    // Compared by address, so another item with an equal title or tag does not match.
    if (items()[i].get() == &item) return static_cast<long>(i);
  }
  return -1;
}

void PopUpButton::selectItemAtIndex(long index) {
  selected_ = itemAtIndex(index);
}

bool PopUpButton::selectItemWithTitle(std::string_view title) {
  // A title that is not found clears the earlier selection rather than keeping it;
  // selectItemWithTag does the same.
  selectItemAtIndex(indexOfItemWithTitle(title));
  return selectedItem() != nullptr;
}

bool PopUpButton::selectItemWithTag(long tag) {
  selectItemAtIndex(indexOfItemWithTag(tag));
  return selectedItem() != nullptr;
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const {
  auto item = selected_.lock();
  // The weak pointer alone is not enough: an item removed through the menu itself may be kept
  // alive elsewhere, so it must also still be in the menu to count as selected.
  return item && indexOfItem(*item) >= 0 ? item : nullptr;
}

long PopUpButton::indexOfSelectedItem() const {
  const auto item = selectedItem();
  return item ? indexOfItem(*item) : -1;
}

std::string PopUpButton::titleOfSelectedItem() const {
  const auto item = selectedItem();
  return item ? item->title() : std::string();
}

long PopUpButton::selectedTag() const {
  const auto item = selectedItem();
  // An item whose tag is -1 reads the same as no selection; selectedItem tells the two apart.
  return item ? item->tag() : -1;
}

bool PopUpButton::isItemEnabled(const std::shared_ptr<MenuItem>& item) const {
  static const SEL validate = objc::sel("validateMenuItem:");
  if (!item) return false;
  if (menu_ && !menu_->autoenablesItems()) return item->isEnabled();
  // With an action set, the application works out the receiver from the action and the target;
  // without one, the target itself is asked. If there is no receiver, or it lacks
  // validateMenuItem:, the item counts as enabled.
  const Id receiver =
      action() ? Application::shared().targetForAction(action(), target()) : target();
  if (receiver && respondsTo(receiver, validate)) {
    return objc::send<bool>(receiver, validate, Id(item));
  }
  return true;
}

bool PopUpButton::choose(std::string_view title) {
  const auto item = itemAtIndex(indexOfItemWithTitle(title));
  if (!item || !isEnabled() || !isItemEnabled(item)) return false;
  // Selected before the action is sent, so a handler that reads the selection sees the new item.
  // Picking the item already selected sends the action again.
  selected_ = item;
  sendAction();
  return true;
}

std::string PopUpButton::outlineDetail() const {
  return "\"" + titleOfSelectedItem() + "\"";
}

}  // namespace ui

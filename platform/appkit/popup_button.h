#pragma once

// A popup button: a control with a menu of items, one of which is selected. Adding or inserting
// an item whose title is already in the menu replaces that item, as the platform does; the
// earlier item is gone with its tag. While the button's menu autoenables its items (the default),
// an item is enabled unless the receiver of the button's action answers validateMenuItem: with NO
// (an item's own enabled flag counts only with autoenabling off). Choosing an item (what a user's
// pick does) selects it and sends the button's action; a disabled or missing item is refused.
//
// Runtime class "NSPopUpButton" (a control): menu, numberOfItems, itemArray, itemAtIndex:,
// itemWithTitle:, lastItem, addItemWithTitle:, insertItemWithTitle:atIndex:, removeAllItems,
// removeItemAtIndex:, indexOfItemWithTitle:, indexOfItemWithTag:, indexOfItem:,
// selectItemAtIndex:, selectItemWithTitle:, selectItemWithTag: (YES when found), selectItem:,
// selectedItem, indexOfSelectedItem, titleOfSelectedItem, selectedTag, autoenablesItems,
// setAutoenablesItems:. Indices and tags are long; "no item" is -1. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/menu.h"

namespace ui {

inline constexpr const char* kPopUpButtonClass = "NSPopUpButton";

class PopUpButton : public Control {
 public:
  explicit PopUpButton(objc::Class* cls) noexcept : Control(cls) {}

  static std::shared_ptr<PopUpButton> make(Rect frame = {}, objc::SEL action = {},
                                           const objc::Id& target = nullptr);

  const std::shared_ptr<Menu>& menu();
  long numberOfItems() const { return static_cast<long>(items().size()); }
  const std::vector<std::shared_ptr<MenuItem>>& items() const;
  std::shared_ptr<MenuItem> itemAtIndex(long index) const;
  std::shared_ptr<MenuItem> lastItem() const;

  std::shared_ptr<MenuItem> addItemWithTitle(std::string title);
  std::shared_ptr<MenuItem> insertItemWithTitle(std::string title, long index);
  void removeAllItems();
  void removeItemAtIndex(long index);

  long indexOfItemWithTitle(std::string_view title) const;
  long indexOfItemWithTag(long tag) const;
  long indexOfItem(const MenuItem& item) const;

  void selectItemAtIndex(long index);
  bool selectItemWithTitle(std::string_view title);
  bool selectItemWithTag(long tag);
  std::shared_ptr<MenuItem> selectedItem() const;
  long indexOfSelectedItem() const;
  std::string titleOfSelectedItem() const;
  long selectedTag() const;

  bool autoenablesItems() { return menu()->autoenablesItems(); }
  void setAutoenablesItems(bool autoenables) { menu()->setAutoenablesItems(autoenables); }
  // Whether the item can be chosen now (see above).
  bool isItemEnabled(const std::shared_ptr<MenuItem>& item) const;
  // The user's pick of the item titled so: false, with nothing changed, when there is no such
  // item or it is disabled.
  bool choose(std::string_view title);

  // The selected item's title in quotes.
  std::string outlineDetail() const override;

 private:
  std::shared_ptr<Menu> menu_;
  std::weak_ptr<MenuItem> selected_;
};

}  // namespace ui

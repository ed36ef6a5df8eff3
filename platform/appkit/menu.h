#pragma once

// Menus and menu items. An item has a title, an action and a target (not retained; nil sends the
// action along the responder chain, see application.h), a tag, an enabled state, and a key
// equivalent with its modifier mask (Command by default). Validation (Menu::update) sets each
// item's enabled state the way the platform does when a menu opens: an item without an action, or
// whose target (found along the chain for nil) is missing, is disabled; otherwise a target that
// implements validateMenuItem: decides, and any other target enables it.
//
// Runtime classes:
//   "NSMenuItem": +separatorItem, initWithTitle:action:keyEquivalent:, title, setTitle:, action,
//                 setAction:, target, setTarget:, tag, setTag:, isEnabled, setEnabled:,
//                 keyEquivalent, setKeyEquivalent:, keyEquivalentModifierMask,
//                 setKeyEquivalentModifierMask:, isSeparatorItem, menu, submenu, setSubmenu:,
//                 hasSubmenu
//   "NSMenu":     initWithTitle:, title, numberOfItems, itemAtIndex:, itemWithTag:, itemWithTitle:,
//                 addItem:, insertItem:atIndex:, removeItem:,
//                 addItemWithTitle:action:keyEquivalent:,
//                 insertItemWithTitle:action:keyEquivalent:atIndex:, autoenablesItems,
//                 setAutoenablesItems:, update, performKeyEquivalent:,
//                 popUpMenuPositioningItem:atLocation:inView: (the location as const ui::Point*;
//                 recorded, see lastPopUp; YES)
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/geometry.h"
#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kMenuItemClass = "NSMenuItem";
inline constexpr const char* kMenuClass = "NSMenu";

class Menu;

class MenuItem : public objc::Object {
 public:
  explicit MenuItem(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<MenuItem> make(std::string title, objc::SEL action = {},
                                        std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separator();

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  objc::SEL action() const { return action_; }
  void setAction(objc::SEL action) { action_ = action; }
  objc::Id target() const { return target_.lock(); }
  void setTarget(const objc::Id& target) { target_ = target; }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  unsigned long keyEquivalentModifierMask() const { return keyMask_; }
  void setKeyEquivalentModifierMask(unsigned long mask) { keyMask_ = mask; }
  bool isSeparatorItem() const { return separator_; }
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }
  // The menu the item opens (held by the item); none for a plain item.
  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }
  bool hasSubmenu() const { return submenu_ != nullptr; }
  // The object the item stands for (held by the item); none by default.
  const objc::Id& representedObject() const { return represented_; }
  void setRepresentedObject(objc::Id object) { represented_ = std::move(object); }

  // Asks, as Menu::update does, whether the item would be enabled now.
  bool validate();
  // Sends the item's action with the item as sender, when the item is enabled after validation;
  // false when nothing received it.
  bool perform();

  std::string description() const override;

 private:
  friend class Menu;
  std::string title_;
  objc::SEL action_;
  objc::WeakId target_;
  long tag_ = 0;
  bool enabled_ = true;
  std::string keyEquivalent_;
  unsigned long keyMask_ = modifier::kCommand;
  bool separator_ = false;
  std::weak_ptr<Menu> menu_;
  std::shared_ptr<Menu> submenu_;
  objc::Id represented_;
};

class Menu : public objc::Object {
 public:
  explicit Menu(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<Menu> make(std::string title = {}, const char* className = kMenuClass);

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

  // An item already in a menu is not added again.
  void addItem(const std::shared_ptr<MenuItem>& item);
  // Clamped to the end.
  void insertItem(const std::shared_ptr<MenuItem>& item, long index);
  void removeItem(const MenuItem& item);
  // These two send addItemWithTitle:action:keyEquivalent: and
  // insertItemWithTitle:action:keyEquivalent:atIndex:, so a subclass's methods run.
  std::shared_ptr<MenuItem> addItem(std::string title, objc::SEL action, std::string keyEquivalent);
  std::shared_ptr<MenuItem> insertItem(std::string title, objc::SEL action,
                                       std::string keyEquivalent, long index);

  std::shared_ptr<MenuItem> itemWithTag(long tag) const;
  std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;

  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool autoenables) { autoenables_ = autoenables; }
  // Validates every item (when autoenablesItems is on).
  void update();
  // Performs the first enabled item whose key equivalent and modifiers match the key press.
  bool performKeyEquivalent(const Event& event);

  // Where the menu was last popped up: the item put under the pointer (nil for none), the location
  // in the view's coordinates, and the view.
  struct PopUp {
    objc::Id item;
    Point location;
    objc::WeakId view;
  };
  // Validates the items, then records the pop-up; the menu is left to the user (no item chosen).
  void popUp(const objc::Id& item, Point location, const objc::Id& view);
  const std::optional<PopUp>& lastPopUp() const { return lastPopUp_; }

 private:
  std::shared_ptr<Menu> sharedThis() { return std::static_pointer_cast<Menu>(self()); }
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  bool autoenables_ = true;
  std::optional<PopUp> lastPopUp_;
};

}  // namespace ui

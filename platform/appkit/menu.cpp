/*
 * Keeps menus and their items, decides which items are enabled, and sends an item's action when it
 * is performed directly or by a key press. The shared application turns an action and a possibly
 * nil target into a receiver, both for validation and for sending. A menu owns its items while
 * each item points back weakly, which avoids an ownership cycle. That back pointer also marks an
 * item as taken and tells it whether its menu enables items automatically. The C++ calls that add
 * an item by title go out as message sends and reach the methods registered here.
 */
#include "platform/appkit/menu.h"

#include <algorithm>

#include "platform/appkit/application.h"
#include "platform/appkit/object_factory.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// Null, or an object that is not a menu item, gives null, which insertItem ignores.
std::shared_ptr<MenuItem> asItem(const Id& object) {
  return std::dynamic_pointer_cast<MenuItem>(object);
}

void addMenuItemMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // This goes on the metaclass because the message is sent to the class itself, so the receiver is
  // a Class and not an item.
  objc::addMethod(cls.metaclass(), objc::sel("separatorItem"),
                  objc::imp([](objc::Class&, SEL) -> Id { return MenuItem::separator(); }));
  // The instance already exists when an init method runs; it fills in the fields and returns the
  // same object.
  add("initWithTitle:action:keyEquivalent:",
      objc::imp([](MenuItem& self, SEL, std::string title, SEL action, std::string key) {
        self.setTitle(std::move(title));
        self.setAction(action);
        self.setKeyEquivalent(std::move(key));
        return self.self();
      }));
  add("title", objc::imp([](MenuItem& self, SEL) { return self.title(); }));
  add("setTitle:",
      objc::imp([](MenuItem& self, SEL, std::string title) { self.setTitle(std::move(title)); }));
  add("action", objc::imp([](MenuItem& self, SEL) { return self.action(); }));
  add("setAction:", objc::imp([](MenuItem& self, SEL, SEL action) { self.setAction(action); }));
  add("target", objc::imp([](MenuItem& self, SEL) { return self.target(); }));
  add("setTarget:", objc::imp([](MenuItem& self, SEL, Id target) { self.setTarget(target); }));
  add("tag", objc::imp([](MenuItem& self, SEL) { return self.tag(); }));
  add("setTag:", objc::imp([](MenuItem& self, SEL, long tag) { self.setTag(tag); }));
  add("isEnabled", objc::imp([](MenuItem& self, SEL) { return self.isEnabled(); }));
  add("setEnabled:",
      objc::imp([](MenuItem& self, SEL, bool enabled) { self.setEnabled(enabled); }));
  add("keyEquivalent", objc::imp([](MenuItem& self, SEL) { return self.keyEquivalent(); }));
  add("setKeyEquivalent:", objc::imp([](MenuItem& self, SEL, std::string key) {
        self.setKeyEquivalent(std::move(key));
      }));
  add("keyEquivalentModifierMask",
      objc::imp([](MenuItem& self, SEL) { return self.keyEquivalentModifierMask(); }));
  add("setKeyEquivalentModifierMask:", objc::imp([](MenuItem& self, SEL, unsigned long mask) {
        self.setKeyEquivalentModifierMask(mask);
      }));
  add("isSeparatorItem", objc::imp([](MenuItem& self, SEL) { return self.isSeparatorItem(); }));
  add("menu", objc::imp([](MenuItem& self, SEL) -> Id { return self.menu(); }));
  add("submenu", objc::imp([](MenuItem& self, SEL) -> Id { return self.submenu(); }));
  // Passing nil, or an object that is not a Menu, removes the current submenu.
  add("setSubmenu:", objc::imp([](MenuItem& self, SEL, Id submenu) {
        self.setSubmenu(std::dynamic_pointer_cast<Menu>(submenu));
      }));
  add("hasSubmenu", objc::imp([](MenuItem& self, SEL) { return self.hasSubmenu(); }));
}

void addMenuMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("initWithTitle:", objc::imp([](Menu& self, SEL, std::string title) {
        self.setTitle(std::move(title));
        return self.self();
      }));
  add("title", objc::imp([](Menu& self, SEL) { return self.title(); }));
  add("numberOfItems",
      objc::imp([](Menu& self, SEL) { return static_cast<long>(self.items().size()); }));
  add("itemAtIndex:", objc::imp([](Menu& self, SEL, long index) -> Id {
        // An index outside the list answers nil. The negative test matters because -1 cast to
        // size_t would become a huge index.
        if (index < 0 || index >= static_cast<long>(self.items().size())) return nullptr;
        return self.items()[static_cast<size_t>(index)];
      }));
  add("itemWithTag:",
      objc::imp([](Menu& self, SEL, long tag) -> Id { return self.itemWithTag(tag); }));
  add("itemWithTitle:", objc::imp([](Menu& self, SEL, std::string title) -> Id {
        return self.itemWithTitle(title);
      }));
  add("addItem:", objc::imp([](Menu& self, SEL, Id item) { self.addItem(asItem(item)); }));
  add("insertItem:atIndex:", objc::imp([](Menu& self, SEL, Id item, long index) {
        self.insertItem(asItem(item), index);
      }));
  add("removeItem:", objc::imp([](Menu& self, SEL, Id item) {
        if (const auto menuItem = asItem(item)) self.removeItem(*menuItem);
      }));
  // The new item is added through the overload that takes a finished item. The overload that takes
  // a title would send this same message again and never end.
  add("addItemWithTitle:action:keyEquivalent:",
      objc::imp([](Menu& self, SEL, std::string title, SEL action, std::string key) -> Id {
        auto item = MenuItem::make(std::move(title), action, std::move(key));
        self.addItem(item);
        return item;
      }));
  add("insertItemWithTitle:action:keyEquivalent:atIndex:",
      objc::imp(
          [](Menu& self, SEL, std::string title, SEL action, std::string key, long index) -> Id {
            auto item = MenuItem::make(std::move(title), action, std::move(key));
            self.insertItem(item, index);
            return item;
          }));
  add("autoenablesItems", objc::imp([](Menu& self, SEL) { return self.autoenablesItems(); }));
  add("popUpMenuPositioningItem:atLocation:inView:",
      objc::imp([](Menu& self, SEL, Id item, const Point* location, Id view) {
        // A null location pointer stands for a default Point.
        self.popUp(item, location ? *location : Point{}, view);
        return true;
      }));
  add("setAutoenablesItems:",
      objc::imp([](Menu& self, SEL, bool autoenables) { self.setAutoenablesItems(autoenables); }));
  add("update", objc::imp([](Menu& self, SEL) { self.update(); }));
  add("performKeyEquivalent:", objc::imp([](Menu& self, SEL, Id event) {
        const auto key = std::dynamic_pointer_cast<Event>(event);
        return key && self.performKeyEquivalent(*key);
      }));
}

const objc::ClassRegistrar kMenuItemRegistrar{{.name = kMenuItemClass,
                                               .factory = objc::instanceFactory<MenuItem>(),
                                               .setup = &addMenuItemMethods}};
const objc::ClassRegistrar kMenuRegistrar{
    {.name = kMenuClass, .factory = objc::instanceFactory<Menu>(), .setup = &addMenuMethods}};

}  // namespace

std::shared_ptr<MenuItem> MenuItem::make(std::string title, SEL action, std::string keyEquivalent) {
  auto item = makeObject<MenuItem>(kMenuItemClass);
  item->title_ = std::move(title);
  item->action_ = action;
  item->keyEquivalent_ = std::move(keyEquivalent);
  return item;
}

// A separator starts disabled, and Menu::update keeps it so because validate refuses separators.
std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = makeObject<MenuItem>(kMenuItemClass);
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

// Answers without storing anything; Menu::update is what writes the result to the enabled state.
bool MenuItem::validate() {
  static const SEL validateMenuItem = objc::sel("validateMenuItem:");
  if (separator_ || !action_) return false;
  // A target that has been destroyed locks to nil, so the action is then looked up as if no target
  // had been set.
  const Id receiver = Application::shared().targetForAction(action_, target_.lock());
  if (!receiver) return false;
  if (respondsTo(receiver, validateMenuItem)) {
    return objc::send<bool>(receiver, validateMenuItem, self());
  }
  return true;
}

// Validation is done afresh here, so with automatic enabling the stored flag is not consulted:
// setEnabled(false) does not stop an item that validates. With automatic enabling off, the stored
// flag alone decides. An item in no menu is treated as automatically enabled.
bool MenuItem::perform() {
  const auto owner = menu_.lock();
  const bool enabled = (!owner || owner->autoenablesItems()) ? validate() : enabled_;
  if (!enabled) return false;
  return Application::shared().sendAction(action_, target_.lock(), self());
}

std::string MenuItem::description() const {
  if (separator_) return "<NSMenuItem separator>";
  return "<NSMenuItem \"" + title_ + "\" " + (action_ ? action_.name() : "no action") + ">";
}

// The class name lets a caller create a runtime subclass of the menu. The title is written
// straight to the field, so no initWithTitle: is sent.
std::shared_ptr<Menu> Menu::make(std::string title, const char* className) {
  auto menu = makeObject<Menu>(className);
  if (menu) menu->title_ = std::move(title);
  return menu;
}

void Menu::addItem(const std::shared_ptr<MenuItem>& item) {
  insertItem(item, static_cast<long>(items_.size()));
}

void Menu::insertItem(const std::shared_ptr<MenuItem>& item, long index) {
  // An item belongs to one menu at a time, so one already held by this or another menu is ignored.
  // Once its menu is destroyed the back pointer expires and the item can be inserted again.
  if (!item || item->menu_.lock()) return;
  // With three items, -1 becomes 0 and 9 becomes 3.
  const long clamped = std::clamp(index, 0L, static_cast<long>(items_.size()));
  items_.insert(items_.begin() + clamped, item);
  item->menu_ = sharedThis();
}

// The item is found by address, so another with the same title or tag is not removed. Clearing its
// back pointer lets it be inserted again.
void Menu::removeItem(const MenuItem& item) {
  auto at = std::find_if(items_.begin(), items_.end(),
                         [&item](const auto& i) { return i.get() == &item; });
  if (at == items_.end()) return;
  (*at)->menu_.reset();
  // Erasing comes last because it may drop the final reference and destroy the item.
  items_.erase(at);
}

// The result is null when the method that runs returns something other than a menu item.
std::shared_ptr<MenuItem> Menu::addItem(std::string title, SEL action, std::string keyEquivalent) {
  static const SEL selector = objc::sel("addItemWithTitle:action:keyEquivalent:");
  return asItem(
      objc::send<Id>(self(), selector, std::move(title), action, std::move(keyEquivalent)));
}

std::shared_ptr<MenuItem> Menu::insertItem(std::string title, SEL action, std::string keyEquivalent,
                                           long index) {
  static const SEL selector = objc::sel("insertItemWithTitle:action:keyEquivalent:atIndex:");
  return asItem(
      objc::send<Id>(self(), selector, std::move(title), action, std::move(keyEquivalent), index));
}

// The first match in menu order wins, and submenus are not searched. Items start with tag 0, so
// asking for 0 finds the first one whose tag was never set.
std::shared_ptr<MenuItem> Menu::itemWithTag(long tag) const {
  for (const auto& item : items_) {
    if (item->tag() == tag) return item;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(std::string_view title) const {
  for (const auto& item : items_) {
    if (item->title() == title) return item;
  }
  return nullptr;
}

void Menu::update() {
  if (!autoenables_) return;
  // Overwrites states set by hand. The loop walks the live list, so a validateMenuItem: method
  // must not add or remove items of this menu.
  for (const auto& item : items_)
    item->setEnabled(item->validate());
}

bool Menu::performKeyEquivalent(const Event& event) {
  // Both this and the item's mask are cut to the device-independent bits and must then be equal.
  // Command with Shift therefore does not trigger an item that asks for Command alone.
  const unsigned long pressed = event.modifierFlags() & modifier::kDeviceIndependentMask;
  const auto items = items_;  // an action may change the menu
  for (const auto& item : items) {
    if (item->isSeparatorItem() || item->keyEquivalent().empty()) continue;
    // The comparison is exact, so "s" and "S" are different keys.
    if (item->keyEquivalent() != event.charactersIgnoringModifiers()) continue;
    if ((item->keyEquivalentModifierMask() & modifier::kDeviceIndependentMask) != pressed) continue;
    // A matching item that is disabled, or whose action nothing receives, does not end the search,
    // so a later item with the same key gets its turn.
    if (item->perform()) return true;
  }
  return false;
}

// The record replaces the previous one. It holds the item strongly but the view weakly, so it does
// not keep the view alive.
void Menu::popUp(const objc::Id& item, Point location, const objc::Id& view) {
  update();
  lastPopUp_ = PopUp{item, location, view};
}

}  // namespace ui

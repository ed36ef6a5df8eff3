/*
 * Shows one tab's view at a time and tells a delegate and the tabs' controllers about the change.
 * A tab view keeps the items and the selected index, and swaps the item views in and out as its
 * subviews. The tab view controller owns such a tab view as its own view and passes additions and
 * selections on to it, adding the appearance messages around them. Those messages come from the
 * controller's methods alone, so selecting directly on the tab view sends only the delegate
 * message. The runtime classes at the top forward selectors to these same C++ methods.
 */
#include "platform/appkit/tab_view.h"

#include "platform/foundation/collections.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// Registers a lambda under a selector name. Its first two parameters are the receiver and the
// selector; the rest are the message's arguments.
template <class F>
void add(objc::Class& cls, const char* name, F method) {
  objc::addMethod(&cls, objc::sel(name), objc::imp(method));
}

void addItemMethods(objc::Class& cls) {
  add(cls, "identifier", [](TabViewItem& self, SEL) { return self.identifier(); });
  add(cls, "setIdentifier:", [](TabViewItem& self, SEL, std::string id) {
    self.setIdentifier(std::move(id));
  });
  add(cls, "label", [](TabViewItem& self, SEL) { return self.label(); });
  add(cls, "setLabel:", [](TabViewItem& self, SEL, std::string l) { self.setLabel(std::move(l)); });
  add(cls, "image", [](TabViewItem& self, SEL) { return self.image(); });
  add(cls, "setImage:", [](TabViewItem& self, SEL, Id image) { self.setImage(std::move(image)); });
  add(cls, "view", [](TabViewItem& self, SEL) -> Id { return self.view(); });
  add(cls, "setView:", [](TabViewItem& self, SEL, Id view) {
    // An object that is not a View becomes null in the cast, so setView receives null instead of a
    // wrongly typed object.
    self.setView(std::dynamic_pointer_cast<View>(view));
  });
  add(cls, "viewController", [](TabViewItem& self, SEL) { return self.viewController(); });
  add(cls, "setViewController:", [](TabViewItem& self, SEL, Id controller) {
    self.setViewController(std::move(controller));
  });
}

void addTabViewMethods(objc::Class& cls) {
  add(cls, "numberOfTabViewItems",
      [](TabView& self, SEL) { return static_cast<long>(self.items().size()); });
  // The return type is spelled out because the two branches return different types, nullptr and an
  // item pointer, which a lambda cannot deduce together.
  add(cls, "tabViewItemAtIndex:", [](TabView& self, SEL, long index) -> Id {
    if (index < 0 || index >= static_cast<long>(self.items().size())) return nullptr;
    return self.items()[static_cast<std::size_t>(index)];
  });
  add(cls, "addTabViewItem:", [](TabView& self, SEL, Id item) {
    self.addItem(std::dynamic_pointer_cast<TabViewItem>(item));
  });
  add(cls, "selectTabViewItemAtIndex:", [](TabView& self, SEL, long index) {
    self.selectItemAtIndex(index);
  });
  add(cls, "selectedTabViewItem", [](TabView& self, SEL) -> Id { return self.selectedItem(); });
  add(cls, "indexOfSelectedItem", [](TabView& self, SEL) { return self.indexOfSelectedItem(); });
  add(cls, "delegate", [](TabView& self, SEL) { return self.delegate(); });
  add(cls, "setDelegate:", [](TabView& self, SEL, Id delegate) { self.setDelegate(delegate); });
}

void addControllerMethods(objc::Class& cls) {
  add(cls, "tabView", [](TabViewController& self, SEL) -> Id { return self.tabView(); });
  add(cls, "tabViewItems", [](TabViewController& self, SEL) -> Id {
    const auto& items = self.tabView()->items();
    // The array is built from the items of the moment, so tabs added later do not appear in one
    // already handed out.
    return ns::ArrayObject::make(std::vector<Id>(items.begin(), items.end()));
  });
  add(cls, "addTabViewItem:", [](TabViewController& self, SEL, Id item) {
    self.addItem(std::dynamic_pointer_cast<TabViewItem>(item));
  });
  add(cls, "selectedTabViewItemIndex",
      [](TabViewController& self, SEL) { return self.selectedIndex(); });
  add(cls, "setSelectedTabViewItemIndex:", [](TabViewController& self, SEL, long index) {
    self.setSelectedIndex(index);
  });
}

const objc::ClassRegistrar kItemRegistrar{{.name = kTabViewItemClass,
                                           .factory = objc::instanceFactory<TabViewItem>(),
                                           .setup = &addItemMethods}};
const objc::ClassRegistrar kTabViewRegistrar{{.name = kTabViewClass,
                                              .superclass = kViewClass,
                                              .factory = objc::instanceFactory<TabView>(),
                                              .setup = &addTabViewMethods}};
const objc::ClassRegistrar kControllerRegistrar{
    {.name = kTabViewControllerClass,
     .superclass = kViewControllerClass,
     .factory = objc::instanceFactory<TabViewController>(),
     .setup = &addControllerMethods}};

// The appearance messages are optional: a missing controller, or one that does not implement the
// selector, is passed over.
void sendIfResponds(const Id& receiver, const char* name) {
  if (receiver && objc::respondsToSelector(receiver.get(), objc::sel(name)))
    objc::send<void>(receiver, name);
}

}  // namespace

std::shared_ptr<TabViewItem> TabViewItem::make(std::string identifier, std::string label,
                                               std::shared_ptr<View> view) {
  auto item = makeObject<TabViewItem>(kTabViewItemClass);
  if (!item) return nullptr;
  item->identifier_ = std::move(identifier);
  item->label_ = std::move(label);
  item->view_ = std::move(view);
  return item;
}

std::string TabViewItem::description() const {
  return Object::description() + " " + identifier_;
}

std::shared_ptr<TabView> TabView::make(Rect frame) {
  return makeView<TabView>(kTabViewClass, frame);
}

void TabView::addItem(const std::shared_ptr<TabViewItem>& item) {
  if (!item) return;
  items_.push_back(item);
  // While nothing is selected, the added item makes index 0 selected and shown, so a tab view with
  // items has a selection without a call to select. The delegate is not told of this first
  // selection.
  if (selected_ < 0) {
    selected_ = 0;
    showSelected();
  }
}

std::shared_ptr<TabViewItem> TabView::selectedItem() const {
  if (selected_ < 0 || selected_ >= static_cast<long>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(selected_)];
}

bool TabView::selectItemAtIndex(long index) {
  // Choosing the tab already selected counts as no change: it returns false and the delegate hears
  // nothing.
  if (index < 0 || index >= static_cast<long>(items_.size()) || index == selected_) return false;
  // The leaving view has to be taken out before selected_ changes, because selectedItem() finds
  // the item through that index.
  if (const auto leaving = selectedItem(); leaving && leaving->view()) {
    leaving->view()->removeFromSuperview();
  }
  selected_ = index;
  showSelected();
  static const SEL didSelect = objc::sel("tabView:didSelectTabViewItem:");
  // The delegate is told last, when the index and the subviews already show the new tab. The local
  // target holds a reference to it for the length of the call.
  if (const Id target = delegate(); target && objc::respondsToSelector(target.get(), didSelect)) {
    objc::send<void(Id, Id)>(target, didSelect, self(), Id(selectedItem()));
  }
  return true;
}

void TabView::showSelected() {
  const auto item = selectedItem();
  // An item without a view can still be selected; the tab view then shows no item view.
  if (!item || !item->view()) return;
  item->view()->setFrame(bounds());
  addSubview(item->view());
}

std::string TabView::outlineDetail() const {
  const auto item = selectedItem();
  // Three tabs with the one identified as "general" selected give "tabs=3 selected=general".
  return "tabs=" + std::to_string(items_.size()) + " selected=" + (item ? item->identifier() : "");
}

std::shared_ptr<TabViewController> TabViewController::make() {
  auto controller = makeObject<TabViewController>(kTabViewControllerClass);
  if (!controller) return nullptr;
  // The same tab view is kept in tabView_ and set as the controller's view. The methods below use
  // tabView_ without a null check, so it must exist before they are called.
  controller->tabView_ = TabView::make({0, 0, 600, 400});
  controller->setView(controller->tabView_);
  return controller;
}

void TabViewController::addItem(const std::shared_ptr<TabViewItem>& item) {
  if (!item) return;
  // Read before the item is added, since afterwards the list is never empty. Only the first item
  // is shown on being added, so only its controller gets the appearance messages.
  const bool first = tabView_->items().empty();
  tabView_->addItem(item);
  if (first) {
    sendIfResponds(item->viewController(), "viewWillAppear");
    sendIfResponds(item->viewController(), "viewDidAppear");
  }
}

bool TabViewController::setSelectedIndex(long index) {
  const auto& items = tabView_->items();
  // The same tests as in selectItemAtIndex, made here first so that the leaving controller is not
  // told to disappear when the selection would not change.
  if (index < 0 || index >= static_cast<long>(items.size()) || index == selectedIndex())
    return false;
  // Both items are fetched before the switch: selectedItem() would return the arriving one
  // afterwards. The copied pointers also keep the two items alive while controllers and the
  // delegate run their own code.
  const auto leaving = tabView_->selectedItem();
  const auto arriving = items[static_cast<std::size_t>(index)];
  if (leaving) sendIfResponds(leaving->viewController(), "viewWillDisappear");
  // Going from tab 0 to tab 1, controller 0 gets viewWillDisappear while its view is still in
  // place. The views are then swapped and the delegate told, and controller 1 gets viewWillAppear
  // and viewDidAppear after that.
  tabView_->selectItemAtIndex(index);
  sendIfResponds(arriving->viewController(), "viewWillAppear");
  sendIfResponds(arriving->viewController(), "viewDidAppear");
  return true;
}

}  // namespace ui

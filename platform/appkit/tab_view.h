#pragma once

// Tab views. A tab view holds items, each with an identifier, a label, an image and a view (and,
// for a tab view controller, the view controller that owns the view); one item is selected and
// only its view is a subview of the tab view. Selecting an item by index sends the delegate
// tabView:didSelectTabViewItem: (when it responds) after the views were exchanged; selecting the
// selected item again, or an index out of range, changes nothing.
//
// A tab view controller shows its items in its tab view: changing the selected index sends the
// leaving item's controller viewWillDisappear before the views are exchanged, and the arriving
// one's viewWillAppear and viewDidAppear once its view is in the tab view (to those that respond).
//
// Runtime classes:
//   "NSTabViewItem":        identifier, setIdentifier:, label, setLabel:, image, setImage:, view,
//                           setView:, viewController, setViewController:
//   "NSTabView" (a view):   numberOfTabViewItems, tabViewItemAtIndex:, addTabViewItem:,
//                           selectTabViewItemAtIndex:, selectedTabViewItem, indexOfSelectedItem,
//                           delegate, setDelegate:
//   "NSTabViewController":  tabView, tabViewItems → "NSArray" of the items,
//                           addTabViewItem:, selectedTabViewItemIndex,
//                           setSelectedTabViewItemIndex:
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"

namespace ui {

inline constexpr const char* kTabViewItemClass = "NSTabViewItem";
inline constexpr const char* kTabViewClass = "NSTabView";
inline constexpr const char* kTabViewControllerClass = "NSTabViewController";

class TabViewItem final : public objc::Object {
 public:
  explicit TabViewItem(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<TabViewItem> make(std::string identifier, std::string label = {},
                                           std::shared_ptr<View> view = nullptr);

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }
  const objc::Id& image() const { return image_; }
  void setImage(objc::Id image) { image_ = std::move(image); }
  const std::shared_ptr<View>& view() const { return view_; }
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  const objc::Id& viewController() const { return viewController_; }
  void setViewController(objc::Id controller) { viewController_ = std::move(controller); }

  std::string description() const override;

 private:
  std::string identifier_;
  std::string label_;
  objc::Id image_;
  std::shared_ptr<View> view_;
  objc::Id viewController_;
};

class TabView final : public View {
 public:
  explicit TabView(objc::Class* cls) noexcept : View(cls) {}

  static std::shared_ptr<TabView> make(Rect frame = {});

  const std::vector<std::shared_ptr<TabViewItem>>& items() const { return items_; }
  // The first item added becomes the selected one (without a delegate call).
  void addItem(const std::shared_ptr<TabViewItem>& item);
  // -1 while there are no items.
  long indexOfSelectedItem() const { return selected_; }
  std::shared_ptr<TabViewItem> selectedItem() const;
  // False, and nothing changes, for an index out of range or the selected one.
  bool selectItemAtIndex(long index);

  objc::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const objc::Id& delegate) { delegate_ = delegate; }

  // The number of items and the selected item's identifier.
  std::string outlineDetail() const override;

 private:
  void showSelected();

  std::vector<std::shared_ptr<TabViewItem>> items_;
  long selected_ = -1;
  objc::WeakId delegate_;
};

class TabViewController final : public ViewController {
 public:
  explicit TabViewController(objc::Class* cls) noexcept : ViewController(cls) {}

  static std::shared_ptr<TabViewController> make();

  const std::shared_ptr<TabView>& tabView() const { return tabView_; }
  void addItem(const std::shared_ptr<TabViewItem>& item);
  long selectedIndex() const { return tabView_->indexOfSelectedItem(); }
  // With the appearance calls described above; false for an index out of range or the current.
  bool setSelectedIndex(long index);

 private:
  std::shared_ptr<TabView> tabView_;
};

}  // namespace ui

#pragma once

// The tag editor, runtime class "MRPTagsController" (an MRPEditingController, interface
// "MRPTagsView"): the pane in which the user ticks and unticks the CRM tags of the shown person,
// one tag category at a time, and writes the difference to the CRM. Its object is the person
// (MRPCustomer) itself; tags are compared by identifier throughout.
//
// The category popup lists the sidebar's tag categories, each item tagged with its category's
// identifier as it is added (two categories of one name get one item each). Its placeholders
// (tag kMRPNotSelectedTag, disabled) are "Not Selected" at index 0 and, while the menu holds no
// category, "Loading Categories…" at index 1. Each showing starts with "Not Selected", no tags and
// Add off; categories arriving while shown rebuild the menu and keep the chosen one.
//
// Choosing a category discards the ticks not yet saved and asks the CRM client for the category's
// tags; only the list that answers this editor's latest request is taken (another window's editor
// asks for its own). The table (columns "check" and "text") ticks a row on a click. Add is on
// when a category is chosen and some tick differs from the person's tags; saving sends one
// assignment per changed tag through the client's addNewTags:removeOldTags:, and only the notice
// of that save (its request identifier) brings, on a later turn of the main loop, a reload of the
// person's tags and the way back.
//
// Runtime interface: the base's, awakeFromNib, outlets titleLabel, tagCategoryPopup,
// tagTableView; tags, selectedSet, addTags, removeTags (NSArray), customer, insertNotSelectedItem,
// reloadCategoryMenu, reloadTagSelectionSet, checkTag:, uncheckTag: (row), changeCategory:,
// selectTag:, tagLoadCompleted:, updateTagsCompleted:, validateMenuItem:,
// numberOfRowsInTableView:, tableView:objectValueForTableColumn:row:. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/popup_button.h"
#include "platform/appkit/table_view.h"
#include "platform/foundation/notification_center.h"
#include "platform/objc/observing.h"
#include "plugin/sidebar/editors/editing_controller.h"

namespace qv::sidebar {

inline constexpr const char* kTagsControllerClass = "MRPTagsController";
inline constexpr const char* kTagsInterface = "MRPTagsView";
inline constexpr const char* kLoadingCategoriesTitle = "Loading Categories\u2026";
inline constexpr const char* kTagCheckColumn = "check";
inline constexpr const char* kTagTextColumn = "text";

class TagsController : public EditingController {
 public:
  explicit TagsController(objc::Class* cls) noexcept : EditingController(cls) {}

  struct Outlets {
    std::weak_ptr<ui::TextField> titleLabel;
    std::weak_ptr<ui::PopUpButton> tagCategoryPopup;
    std::weak_ptr<ui::TableView> tagTableView;
  };
  Outlets& outlets() { return outlets_; }
  std::shared_ptr<ui::TextField> titleLabel() const { return outlets_.titleLabel.lock(); }
  std::shared_ptr<ui::PopUpButton> tagCategoryPopup() const {
    return outlets_.tagCategoryPopup.lock();
  }
  std::shared_ptr<ui::TableView> tagTableView() const { return outlets_.tagTableView.lock(); }

  // Ticked or unticked tags by identifier, in identifier order.
  using TagSet = std::map<long long, objc::Id>;
  const std::vector<objc::Id>& tags() const { return tags_; }
  const std::set<long>& selectedSet() const { return selectedSet_; }
  const TagSet& addTags() const { return addTags_; }
  const TagSet& removeTags() const { return removeTags_; }
  objc::Id customer() const { return object(); }

  // Made: observes the tag lists that arrive, for the editor's whole life.
  void startObservingTagLists();
  virtual void awakeFromNib();
  void viewWillShow() override;
  void viewWillHide() override;
  std::optional<std::string> updateRemoteController(const objc::Id& client) override;
  bool addRuleHolds() override;

  void insertNotSelectedItem();
  void reloadCategoryMenu();
  void reloadTagSelectionSet();
  void checkTag(long row);
  void uncheckTag(long row);
  void changeCategory(const objc::Id& sender);
  void selectTag(const objc::Id& sender);
  void tagLoadCompleted(const ns::Notification& notification);
  void updateTagsCompleted(const ns::Notification& notification);
  bool validateMenuItem(const objc::Id& item);
  long numberOfRows() const { return static_cast<long>(tags_.size()); }
  objc::Id objectValue(const std::string& column, long row) const;

  // Whether the person has a tag of that identifier.
  bool customerHasTag(long long identifier) const;

  void tearDown() override;

 protected:
  // Empties the list and the ticks and shows it.
  void clearTags();
  void reloadTable();

 private:
  Outlets outlets_;
  std::vector<objc::Id> tags_;
  std::set<long> selectedSet_;
  TagSet addTags_, removeTags_;
  // The request of the latest category list asked for; another answer is not this editor's.
  std::optional<std::string> pendingTagList_;
  ns::ObserverToken tagListObserver_;
  ns::ObserverToken savedObserver_;
  objc::Observation categoriesObservation_;
};

}  // namespace qv::sidebar

/*
 * Lets the user tick and untick the shown person's tags, one category at a time, and sends the
 * differences to the CRM client. Choosing a category requests its tags; the answer fills tags_,
 * and the rows the person already holds start ticked. Clicks then collect changes in addTags_ and
 * removeTags_, which Add turns into assignment records for a single request. Both the list request
 * and the save are matched to their answers by request identifier, and a finished save reloads the
 * person's tags and goes back. Many internal calls go through runtime selectors rather than
 * straight to the C++ members, so a method replaced at run time takes effect. The view's builder
 * is at the end.
 */
#include "plugin/sidebar/editors/tags_controller.h"

#include <algorithm>

#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_object.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/class_resolution.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/editors/editor_views.h"
#include "plugin/sidebar/editors/note_controller.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Tags = TagsController;

// An object that is no NotificationObject gives an empty notification, which both handlers drop
// because it carries neither a type nor a matching identifier.
ns::Notification notificationOf(const Id& object) {
  const auto notification = std::dynamic_pointer_cast<ns::NotificationObject>(object);
  return notification ? notification->notification() : ns::Notification{};
}

Id listOf(const std::vector<Id>& items) {
  return ns::ArrayObject::make(items);
}
// The set is keyed by tag identifier; only the tags themselves go into the array, in the set's own
// order.
Id listOf(const Tags::TagSet& tags) {
  std::vector<Id> items;
  for (const auto& [identifier, tag] : tags)
    items.push_back(tag);
  return ns::ArrayObject::make(std::move(items));
}

// The views belong to the view tree, so the outlets hold them weakly and the getter answers nil
// after a view is gone. A view of the wrong kind leaves the outlet empty.
template <class T>
void outlet(objc::Class& cls, const char* getter, const char* setter,
            std::weak_ptr<T> Tags::Outlets::*member) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([member](Tags& self, SEL) -> Id {
    return (self.outlets().*member).lock();
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([member](Tags& self, SEL, Id view) {
    self.outlets().*member = ui::as<T>(view);
  }));
}

void addTagsMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // Taken from the class being set up, not from the object later: for an instance of a subclass,
  // the object's own superclass would be this class again and the super call below would never
  // end.
  objc::Class* const base = cls.superclass();
  using O = Tags::Outlets;
  outlet<ui::TextField>(cls, "titleLabel", "setTitleLabel:", &O::titleLabel);
  outlet<ui::PopUpButton>(cls, "tagCategoryPopup", "setTagCategoryPopup:", &O::tagCategoryPopup);
  outlet<ui::TableView>(cls, "tagTableView", "setTagTableView:", &O::tagTableView);
  add("initWithNibName:bundle:sidebarController:",
      objc::imp([base](Tags& self, SEL cmd, std::string nib, Id bundle, Id sidebar) -> Id {
        // The base initialises first, since startObservingTagLists needs a working self() for its
        // weak reference.
        const Id me = objc::sendSuper<Id>(&self, base, cmd, nib, bundle, sidebar);
        self.startObservingTagLists();
        return me;
      }));
  add("awakeFromNib", objc::imp([](Tags& self, SEL) { self.awakeFromNib(); }));
  add("tags", objc::imp([](Tags& self, SEL) { return listOf(self.tags()); }));
  add("selectedSet", objc::imp([](Tags& self, SEL) -> Id {
        ns::Array rows;
        // These are row numbers in the current table, not tag identifiers, so they mean nothing
        // after another category is loaded.
        for (const long row : self.selectedSet())
          rows.emplace_back(static_cast<std::int64_t>(row));
        return ns::ValueObject::make(ns::Value(std::move(rows)));
      }));
  add("addTags", objc::imp([](Tags& self, SEL) { return listOf(self.addTags()); }));
  add("removeTags", objc::imp([](Tags& self, SEL) { return listOf(self.removeTags()); }));
  add("customer", objc::imp([](Tags& self, SEL) { return self.customer(); }));
  add("insertNotSelectedItem", objc::imp([](Tags& self, SEL) { self.insertNotSelectedItem(); }));
  add("reloadCategoryMenu", objc::imp([](Tags& self, SEL) { self.reloadCategoryMenu(); }));
  add("reloadTagSelectionSet", objc::imp([](Tags& self, SEL) { self.reloadTagSelectionSet(); }));
  add("checkTag:", objc::imp([](Tags& self, SEL, long row) { self.checkTag(row); }));
  add("uncheckTag:", objc::imp([](Tags& self, SEL, long row) { self.uncheckTag(row); }));
  add("changeCategory:",
      objc::imp([](Tags& self, SEL, Id sender) { self.changeCategory(sender); }));
  add("selectTag:", objc::imp([](Tags& self, SEL, Id sender) { self.selectTag(sender); }));
  add("tagLoadCompleted:", objc::imp([](Tags& self, SEL, Id notification) {
        self.tagLoadCompleted(notificationOf(notification));
      }));
  add("updateTagsCompleted:", objc::imp([](Tags& self, SEL, Id notification) {
        self.updateTagsCompleted(notificationOf(notification));
      }));
  add("validateMenuItem:",
      objc::imp([](Tags& self, SEL, Id item) { return self.validateMenuItem(item); }));
  // The base titles Add by whether the record is saved; the person always is.
  add("validateAddButton", objc::imp([](Tags& self, SEL) {
        // The title is set after the base's call, which would otherwise overwrite it.
        self.validateAddButton();
        if (const auto button = self.addButton()) button->setTitle("Set in Infusionsoft");
      }));
  add("numberOfRowsInTableView:",
      objc::imp([](Tags& self, SEL, Id) { return self.numberOfRows(); }));
  add("tableView:objectValueForTableColumn:row:",
      objc::imp([](Tags& self, SEL, Id, Id column, long row) {
        // The table passes the column as a plain object; objectValue works with its identifier.
        const auto found = std::dynamic_pointer_cast<ui::TableColumn>(column);
        return self.objectValue(found ? found->identifier() : std::string(), row);
      }));
}

const objc::ClassRegistrar kTagsRegistrar{{.name = kTagsControllerClass,
                                           .superclass = kEditingControllerClass,
                                           .factory = objc::instanceFactory<Tags>(),
                                           .setup = &addTagsMethods}};

// The view points into the notification's own user info, so it must not be kept longer than the
// notification. A missing identifier, or one that is not text, gives an empty view.
std::string_view identifierOf(const ns::Notification& notification) {
  const ns::Value* value = ns::find(notification.userInfo, std::string(crm::kMRPRequestIdentifier));
  const auto* text = value ? value->as<std::string>() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

// The client signals a refused request with an empty string. Turning that into none keeps it from
// matching a notification that has no identifier.
std::optional<std::string> identifierOrNone(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

// Stays on from creation until tearDown, unlike the save observer, which lives for one showing.
// The block holds the editor weakly so that the observation does not keep it alive.
void TagsController::startObservingTagLists() {
  const std::weak_ptr<TagsController> weakSelf = std::static_pointer_cast<TagsController>(self());
  tagListObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(crm::kMRPLoadSucceededNotification), nullptr,
      [weakSelf](const ns::Notification& notification) {
        if (const auto me = weakSelf.lock()) {
          objc::send<void(Id)>(me,
                               "tagLoadCompleted:", Id(ns::NotificationObject::make(notification)));
        }
      });
}

// buildTagsView makes the columns without identifiers, so they are named here by position: the
// first is the tick, the second the text. objectValue tells them apart by these names.
void TagsController::awakeFromNib() {
  const auto table = tagTableView();
  if (!table) return;
  const auto& columns = table->tableColumns();
  if (columns.size() > 0) columns[0]->setIdentifier(kTagCheckColumn);
  if (columns.size() > 1) columns[1]->setIdentifier(kTagTextColumn);
}

// Each showing starts with no category chosen and no pending changes, because the editor is kept
// and shown again. The steps build on one another: the menu has to be filled before its first item
// is checked and selected.
void TagsController::viewWillShow() {
  EditingController::viewWillShow();
  const std::weak_ptr<TagsController> weakSelf = std::static_pointer_cast<TagsController>(self());
  if (const auto owner = sidebar()) {
    // The categories are requested as the editor opens and may come after it is on screen; the
    // observation refills the menu then.
    categoriesObservation_ =
        objc::observeValueForKey(*owner, "tagCategories", [weakSelf](const objc::ChangeNotice&) {
          if (const auto me = weakSelf.lock()) objc::send<void>(me, "reloadCategoryMenu");
        });
  }
  objc::send<void>(self(), "reloadCategoryMenu");
  if (const auto popup = tagCategoryPopup()) {
    // reloadCategoryMenu keeps an earlier choice and then adds no placeholder. If category 12 was
    // still selected from the last showing, the first item is a category, so the placeholder is
    // inserted here and selected in its place.
    const auto first = popup->itemAtIndex(0);
    if (!first || first->tag() != kMRPNotSelectedTag)
      objc::send<void>(self(), "insertNotSelectedItem");
    popup->selectItemAtIndex(0);
  }
  // Forgets a request from an earlier showing, so its late answer cannot fill the table.
  pendingTagList_.reset();
  clearTags();
  savedObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(crm::kMRPAddTagsSucceededNotification), nullptr,
      [weakSelf](const ns::Notification& notification) {
        if (const auto me = weakSelf.lock()) {
          objc::send<void(Id)>(
              me, "updateTagsCompleted:", Id(ns::NotificationObject::make(notification)));
        }
      });
}

// Ends what viewWillShow started. The tag list observer stays, but with no matching pending
// request its notices change nothing.
void TagsController::viewWillHide() {
  EditingController::viewWillHide();
  categoriesObservation_.reset();
  savedObserver_.remove();
}

// The order matters: with tags_ empty, reloadTagSelectionSet finds no rows and clears the ticks
// and both change sets; the table and the Add button then read that cleared state.
void TagsController::clearTags() {
  tags_.clear();
  objc::send<void>(self(), "reloadTagSelectionSet");
  reloadTable();
  objc::send<void>(self(), "validateAddButton");
}

void TagsController::reloadTable() {
  if (const auto table = tagTableView()) table->reloadData();
}

// Does not look for an existing placeholder, so callers make sure there is none:
// reloadCategoryMenu has just emptied the menu, and viewWillShow checks the first item.
void TagsController::insertNotSelectedItem() {
  const auto popup = tagCategoryPopup();
  if (!popup) return;
  const auto placeholder = popup->insertItemWithTitle(localized(kNotSelectedTitle), 0);
  placeholder->setTag(kMRPNotSelectedTag);
  placeholder->setEnabled(false);
  const auto& items = popup->items();
  // With no real category in the menu, a second disabled item says that they are loading. It
  // carries the placeholder's tag too, so the tests for "nothing chosen" cover it.
  const bool noCategory = std::none_of(items.begin(), items.end(), [](const auto& item) {
    return item->tag() != kMRPNotSelectedTag;
  });
  if (noCategory) {
    const auto loading = popup->insertItemWithTitle(localized(kLoadingCategoriesTitle), 1);
    loading->setTag(kMRPNotSelectedTag);
    loading->setEnabled(false);
  }
}

void TagsController::reloadCategoryMenu() {
  const auto popup = tagCategoryPopup();
  if (!popup) return;
  // Read before the items are removed, since the selection goes with them. The choice is restored
  // by tag, as names may repeat.
  const long remembered = popup->selectedItem() ? popup->selectedTag() : kMRPNotSelectedTag;
  popup->removeAllItems();
  const auto owner = sidebar();
  for (const Id& category : ns::objectsOf(owner ? owner->tagCategories() : nullptr)) {
    const auto name = textValue(category, "name");
    // A category without a name would be a blank line in the menu, so it is left out.
    if (!name || name->empty()) continue;
    // Added to the menu itself, so a repeated name gets an item of its own, tagged as it is added.
    const auto item = ui::MenuItem::make(*name);
    item->setTag(static_cast<long>(integerValue(category, "identifier")));
    popup->menu()->addItem(item);
  }
  if (remembered != kMRPNotSelectedTag) {
    popup->selectItemWithTag(remembered);
    return;
  }
  objc::send<void>(self(), "insertNotSelectedItem");
  popup->selectItemWithTag(kMRPNotSelectedTag);
}

// Compares identifiers, not objects, since the category's list and the person's tags hold separate
// records for the same tag. The answer is the person's state as held now, without the pending
// ticks.
bool TagsController::customerHasTag(long long identifier) const {
  const Id person = object();
  if (!person || !ui::respondsTo(person, objc::sel("tags"))) return false;
  const auto held = ns::objectsOf(objc::send<Id>(person, "tags"));
  return std::any_of(held.begin(), held.end(),
                     [&](const Id& tag) { return integerValue(tag, "identifier") == identifier; });
}

// Has to run whenever tags_ changes, because selectedSet_ holds row numbers. With loaded tags 4, 7
// and 9 and a person holding 7, the result is row 1. Pending additions and removals are dropped
// too, so changes never span two categories.
void TagsController::reloadTagSelectionSet() {
  selectedSet_.clear();
  for (std::size_t row = 0; row < tags_.size(); ++row) {
    if (customerHasTag(integerValue(tags_[row], "identifier"))) {
      selectedSet_.insert(static_cast<long>(row));
    }
  }
  addTags_.clear();
  removeTags_.clear();
}

// Keeps the net change only. If the person holds tag 7, unticking puts it in removeTags_ and
// ticking again takes it out, leaving nothing to save. A tag is therefore never in both sets.
void TagsController::checkTag(long row) {
  if (row < 0 || row >= numberOfRows()) return;
  const Id& tag = tags_[static_cast<std::size_t>(row)];
  const long long identifier = integerValue(tag, "identifier");
  selectedSet_.insert(row);
  if (customerHasTag(identifier)) {
    removeTags_.erase(identifier);
  } else {
    addTags_.insert_or_assign(identifier, tag);
  }
}

// The mirror of checkTag: a held tag becomes a removal, while one ticked only in this session just
// leaves addTags_.
void TagsController::uncheckTag(long row) {
  if (row < 0 || row >= numberOfRows()) return;
  const Id& tag = tags_[static_cast<std::size_t>(row)];
  const long long identifier = integerValue(tag, "identifier");
  selectedSet_.erase(row);
  if (customerHasTag(identifier)) {
    removeTags_.insert_or_assign(identifier, tag);
  } else {
    addTags_.erase(identifier);
  }
}

void TagsController::changeCategory(const Id&) {
  const auto popup = tagCategoryPopup();
  const auto chosen = popup ? popup->selectedItem() : nullptr;
  if (!chosen || chosen->tag() == kMRPNotSelectedTag) return;
  // Once a real category is chosen the placeholder goes, so the user cannot return to "nothing
  // chosen" during this showing.
  const auto first = popup->itemAtIndex(0);
  if (first && first->tag() == kMRPNotSelectedTag) popup->removeItemAtIndex(0);
  // The ticks belong to the category left: they go now, not when the new list comes.
  pendingTagList_.reset();
  clearTags();
  const auto owner = sidebar();
  const Id client = owner ? owner->remoteController() : nullptr;
  if (!client || !ui::respondsTo(client, objc::sel("loadTagsForCategoryId:"))) {
    ns::logLine("Tag editor: no CRM client to ask for the category's tags");
    return;
  }
  // The identifier is known only when the send returns, so an answer is matched only if it comes
  // after that. A refused request leaves none pending, and the table stays empty.
  pendingTagList_ = identifierOrNone(objc::send<std::string(long long)>(
      client, "loadTagsForCategoryId:", static_cast<long long>(chosen->tag())));
}

// A click anywhere in the row toggles it, whichever column was hit. A click outside the rows gives
// a negative row and is ignored.
void TagsController::selectTag(const Id&) {
  const auto table = tagTableView();
  const long row = table ? table->clickedRow() : -1;
  if (row < 0 || row >= numberOfRows()) return;
  if (selectedSet_.contains(row)) {
    objc::send<void(long)>(self(), "uncheckTag:", row);
  } else {
    objc::send<void(long)>(self(), "checkTag:", row);
  }
  reloadTable();
  objc::send<void>(self(), "validateAddButton");
}

void TagsController::tagLoadCompleted(const ns::Notification& notification) {
  const ns::Value* type =
      ns::find(notification.userInfo, std::string(crm::kMRPLoadNotificationType));
  // The same notification name reports loads of other tables as well, so the type is tested before
  // anything else.
  if (!type || !type->as<std::string>() || *type->as<std::string>() != crm::kMRPTableNameTag) {
    return;
  }
  // Only the answer to this editor's latest request: another window's list, or one asked for
  // before the category changed, is not this editor's.
  if (!pendingTagList_ || identifierOf(notification) != *pendingTagList_) return;
  // Cleared at once, so a repeat of the same notice cannot rebuild the list and throw away ticks
  // made since.
  pendingTagList_.reset();
  struct Row {
    std::string name;
    std::shared_ptr<cd::ManagedObject> object;
  };
  std::vector<Row> rows;
  for (const Id& item : ns::objectsOf(notification.object)) {
    auto row = std::dynamic_pointer_cast<cd::ManagedObject>(item);
    if (!row) continue;
    const ns::Value name = row->value(crm::kMRPTagGroupNameFieldName);
    // A row without a text name is kept with an empty one, which sorts to the top.
    rows.push_back({name.as<std::string>() ? *name.as<std::string>() : std::string(), row});
  }
  // Names compare byte by byte, so "Zebra" comes before "apple". Rows of equal name keep the order
  // they arrived in.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.name < b.name; });
  objc::Class* tagClass = core::MRPClassFromString("MRPTag");
  tags_.clear();
  for (const auto& row : rows) {
    // Without the tag class no row can be wrapped, and the list stays empty.
    if (tagClass == nullptr) break;
    if (Id tag = objc::send<Id>(objc::createInstance(tagClass),
                                "initWithManagedObject:", Id(row.object))) {
      tags_.push_back(std::move(tag));
    }
  }
  // The ticks are worked out before the table reloads, because the check column reads selectedSet_
  // while drawing; the Add button comes last, as its rule reads the change sets.
  objc::send<void>(self(), "reloadTagSelectionSet");
  reloadTable();
  objc::send<void>(self(), "validateAddButton");
}

// Add needs a real category and at least one net change. Ticking a tag and unticking it again
// makes this false once more.
bool TagsController::addRuleHolds() {
  const auto popup = tagCategoryPopup();
  const auto chosen = popup ? popup->selectedItem() : nullptr;
  if (!chosen || chosen->tag() == kMRPNotSelectedTag) return false;
  return !addTags_.empty() || !removeTags_.empty();
}

std::optional<std::string> TagsController::updateRemoteController(const Id& client) {
  // The base's result is not used: the identifier that counts is the one from
  // addNewTags:removeOldTags: below.
  EditingController::updateRemoteController(client);
  if (const auto busy = busyView()) {
    busy->setDescriptionString(localized("Please wait while I update the Tags in Infusionsoft."));
  }
  const Id person = object();
  const long long contactId = integerValue(person, "identifier");
  const Id moc =
      person && ui::respondsTo(person, objc::sel("moc")) ? objc::send<Id>(person, "moc") : Id();
  objc::Class* assignedClass = core::MRPClassFromString("MRPTagAssigned");
  // Makes one assignment record per tag, holding the tag's and the person's identifiers. The
  // context is set before managedObject is asked for, so the record has somewhere to create its
  // cache object. A tag that gets none is logged and left out while the others still go.
  const auto assignments = [&](const TagSet& tags) {
    std::vector<Id> rows;
    for (const auto& [identifier, tag] : tags) {
      if (assignedClass == nullptr) break;
      const Id assigned =
          objc::send<Id>(objc::createInstance(assignedClass), "initWithManagedObject:", Id());
      setIntegerValue(assigned, "setIdentifier:", identifier);
      setIntegerValue(assigned, "setContactId:", contactId);
      if (assigned) objc::send<void(Id)>(assigned, "setMoc:", moc);
      if (Id row = assigned ? objc::send<Id>(assigned, "managedObject") : Id()) {
        rows.push_back(std::move(row));
      } else {
        ns::logLine("Tag editor: no cache object for the tag " + std::to_string(identifier));
      }
    }
    return ns::ArrayObject::make(std::move(rows));
  };
  std::optional<std::string> identifier;
  // Additions and removals travel in one request, so there is a single identifier to wait for.
  // Either array may be empty.
  if (client && ui::respondsTo(client, objc::sel("addNewTags:removeOldTags:"))) {
    identifier = identifierOrNone(objc::send<std::string(Id, Id)>(
        client, "addNewTags:removeOldTags:", Id(assignments(addTags_)),
        Id(assignments(removeTags_))));
  }
  if (!identifier) ns::logLine("Tag editor: the CRM client took no tag changes");
  // Stored even when it is none, which replaces an identifier left from an earlier save.
  setSaveIdentifier(identifier);
  return identifier;
}

void TagsController::updateTagsCompleted(const ns::Notification& notification) {
  const auto& mine = saveIdentifier();
  if (!mine || identifierOf(notification) != *mine) return;
  // Cleared first, so a second notice for the same save cannot go back twice.
  setSaveIdentifier(std::nullopt);
  const std::weak_ptr<TagsController> weakSelf = std::static_pointer_cast<TagsController>(self());
  // Not inside the notice: on a later turn of the main loop.
  ns::RunLoop::main().perform([weakSelf] {
    // Only a weak reference crosses to the later turn: if the editor or its sidebar is gone by
    // then, nothing is loaded and no pane changes.
    const auto me = weakSelf.lock();
    const auto owner = me ? me->sidebar() : nullptr;
    if (!owner) return;
    const Id contact = ns::ValueObject::make(
        ns::Value(static_cast<std::int64_t>(integerValue(me->customer(), "identifier"))));
    // The person's tags are requested again because the save changed them in the CRM. Going back
    // does not wait for that answer, and happens even without a client.
    if (const Id client = owner->remoteController()) {
      objc::send<std::string(Id)>(client, "loadTagsForContact:", contact);
    }
    objc::send<void(Id)>(owner, "goBack:", me->self());
  });
}

// Only this popup's items are judged; any other item is allowed. The placeholder and the loading
// line share one tag, so one comparison refuses both.
bool TagsController::validateMenuItem(const Id& item) {
  const auto menuItem = ui::as<ui::MenuItem>(item);
  const auto popup = tagCategoryPopup();
  if (!menuItem || !popup || menuItem->menu() != popup->menu()) return true;
  return menuItem->tag() != kMRPNotSelectedTag;
}

// A row out of range or an unknown column gives nil. A tag without a name shows as empty text.
Id TagsController::objectValue(const std::string& column, long row) const {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  if (column == kTagTextColumn) {
    return ns::ValueObject::make(
        ns::Value(textValue(tags_[static_cast<std::size_t>(row)], "name").value_or(std::string())));
  }
  if (column == kTagCheckColumn)
    return ns::ValueObject::make(ns::Value(selectedSet_.contains(row)));
  return nullptr;
}

// The editor may be torn down while still showing, so the observers that viewWillHide normally
// ends are ended here too, before the base takes its own part down.
void TagsController::tearDown() {
  tagListObserver_.remove();
  savedObserver_.remove();
  categoriesObservation_.reset();
  EditingController::tearDown();
}

}  // namespace qv::sidebar

namespace qv::sidebar {
namespace {

// Stacks the title (500 to 524), the category popup (468 to 492) and the table (84 to 460), with 8
// points between them.
void buildTagsView(ui::InterfaceBuilder& builder) {
  const auto root = editorRoot(builder);
  root->setIdentifier("TagsEditor");
  const auto title = ui::TextField::label("Tags", {8, 500, kEditorWidth - 16, 24});
  title->setIdentifier("titleLabel");
  const auto popup = ui::PopUpButton::make({8, 468, kEditorWidth - 16, 24},
                                           objc::sel("changeCategory:"), builder.owner());
  popup->setIdentifier("tagCategoryPopup");
  const auto table = ui::TableView::make({8, 84, kEditorWidth - 16, 376});
  table->setIdentifier("tagTableView");
  const auto check = ui::TableColumn::make("", "");
  check->setWidth(24);
  // A button cell draws the check column's true or false as a tick box instead of text. This
  // column has to be added first, because awakeFromNib names the columns by position.
  check->setDataCell(ui::Cell::textCell("", ui::kButtonCellClass));
  table->addTableColumn(check);
  table->addTableColumn(ui::TableColumn::make("", "Tag"));
  // The owner serves as data source and click target through the selectors registered in
  // addTagsMethods.
  table->setDataSource(builder.owner());
  table->setTarget(builder.owner());
  table->setAction(objc::sel("selectTag:"));
  root->addSubview(title);
  root->addSubview(popup);
  root->addSubview(table);
  builder.connect("titleLabel", title);
  builder.connect("tagCategoryPopup", popup);
  builder.connect("tagTableView", table);
  addButtonsAndBusyView(builder, *root);
}

// Makes the view available under the interface name that addNewTag passes to editorOf.
const ui::InterfaceRegistrar kTagsInterfaceRegistrar{kTagsInterface, &buildTagsView};

}  // namespace
}  // namespace qv::sidebar

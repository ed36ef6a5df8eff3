/*
 * Edits one note record: the form is filled from the record, written back on a save and sent
 * through the CRM client. awakeFromNib watches the typing for the editor's lifetime, while
 * viewWillShow adds the observers needed only on screen and viewWillHide drops them. selectedUser_
 * and lastSelectedAction_ hold the popup choices outside the menus, which are rebuilt whenever
 * their data changes. A save starts in updateRemoteController and is matched by its request
 * identifier: addObjectCompleted reloads the contact's actions and goes back, while a fault notice
 * leads to saveFailed and leaves the form open.
 */
#include "plugin/sidebar/editors/note_controller.h"

#include <algorithm>

#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_object.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/editors/editor_views.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Note = NoteController;

// An object of another kind gives an empty notification, which carries no request identifier and
// so matches no save.
ns::Notification notificationOf(const Id& object) {
  const auto notification = std::dynamic_pointer_cast<ns::NotificationObject>(object);
  return notification ? notification->notification() : ns::Notification{};
}

// Adds the getter and setter of one outlet. The pointer to member picks the field inside Outlets,
// so one template serves views of different types. The fields are weak, and the getter answers
// null once its view is gone.
template <class T>
void outlet(objc::Class& cls, const char* getter, const char* setter,
            std::weak_ptr<T> Note::Outlets::*member) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([member](Note& self, SEL) -> Id {
    return (self.outlets().*member).lock();
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([member](Note& self, SEL, Id view) {
    self.outlets().*member = ui::as<T>(view);
  }));
}

void addNoteMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using O = Note::Outlets;
  outlet<ui::View>(cls, "descriptionSectionView",
                   "setDescriptionSectionView:", &O::descriptionSection);
  outlet<ui::View>(cls, "menuSectionView", "setMenuSectionView:", &O::menuSection);
  outlet<ui::TextField>(cls, "descriptionField", "setDescriptionField:", &O::descriptionField);
  outlet<ui::TextView>(cls, "notesView", "setNotesView:", &O::notesView);
  outlet<ui::PopUpButton>(cls, "actionPopup", "setActionPopup:", &O::actionPopup);
  outlet<ui::PopUpButton>(cls, "userPopup", "setUserPopup:", &O::userPopup);
  add("awakeFromNib", objc::imp([](Note& self, SEL) { self.awakeFromNib(); }));
  add("note", objc::imp([](Note& self, SEL) { return self.object(); }));
  add("selectedUser", objc::imp([](Note& self, SEL) { return self.selectedUser(); }));
  add("setSelectedUser:",
      objc::imp([](Note& self, SEL, long long user) { self.setSelectedUser(user); }));
  add("lastSelectedAction", objc::imp([](Note& self, SEL) { return self.lastSelectedAction(); }));
  add("reloadUserMenu", objc::imp([](Note& self, SEL) { self.reloadUserMenu(); }));
  add("reloadActionMenu", objc::imp([](Note& self, SEL) { self.reloadActionMenu(); }));
  add("fillObjectFromForm", objc::imp([](Note& self, SEL) { self.fillObjectFromForm(); }));
  add("hasChanges", objc::imp([](Note& self, SEL) { return self.hasChanges(); }));
  add("changeAction:", objc::imp([](Note& self, SEL, Id sender) { self.changeAction(sender); }));
  add("elementChanged:",
      objc::imp([](Note& self, SEL, Id sender) { self.elementChanged(sender); }));
  add("validateMenuItem:",
      objc::imp([](Note& self, SEL, Id item) { return self.validateMenuItem(item); }));
  add("addObjectCompleted:", objc::imp([](Note& self, SEL, Id notification) {
        self.addObjectCompleted(notificationOf(notification));
      }));
  add("appSettingsChanged:", objc::imp([](Note& self, SEL, Id notification) {
        self.appSettingsChanged(notificationOf(notification));
      }));
  // The block comes as a pointer that may be null. Null becomes an empty SaveFollowUp here, and
  // updateRemoteController turns an empty one back into null for the client.
  add("updateRemoteController:withFollowupBlock:",
      objc::imp([](Note& self, SEL, Id client, const SaveFollowUp* followUp) {
        return self.updateRemoteController(client, followUp ? *followUp : SaveFollowUp{})
            .value_or(std::string());
      }));
}

const objc::ClassRegistrar kNoteRegistrar{{.name = kNoteControllerClass,
                                           .superclass = kEditingControllerClass,
                                           .factory = objc::instanceFactory<Note>(),
                                           .setup = &addNoteMethods}};

// The result points into the notification's user info, so it must not outlive the notification. A
// missing identifier, or one that is not a string, gives an empty view; that equals no save's
// identifier, since updateRemoteController never stores an empty one.
std::string_view identifierOf(const ns::Notification& notification) {
  const ns::Value* value = ns::find(notification.userInfo, std::string(crm::kMRPRequestIdentifier));
  const auto* text = value ? value->as<std::string>() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

// The CRM's fault text in a support-error notice.
std::string faultOf(const ns::Notification& notification) {
  // Goes from the notice's object through "response" to "faultString" and falls back to "no
  // answer" when a step is missing or of another kind. The text is returned by value because the
  // pointers reach into the local details.
  const ns::Value details = ns::valueOf(notification.object);
  const auto* fields = details.as<ns::Dictionary>();
  const ns::Value* response = fields ? ns::find(*fields, "response") : nullptr;
  const auto* answer = response ? response->as<ns::Dictionary>() : nullptr;
  const ns::Value* text = answer ? ns::find(*answer, "faultString") : nullptr;
  return text && text->as<std::string>() ? *text->as<std::string>() : std::string("no answer");
}

}  // namespace

void NoteController::awakeFromNib() {
  auto& center = ns::NotificationCenter::defaultCenter();
  // The observers hold the editor weakly, so a subscription never keeps it alive, and they do
  // nothing once it is gone.
  const std::weak_ptr<NoteController> weakSelf = std::static_pointer_cast<NoteController>(self());
  const auto validate = [weakSelf](const ns::Notification&) {
    if (const auto me = weakSelf.lock()) objc::send<void>(me, "validateAddButton");
  };
  if (const auto field = descriptionField()) {
    // Passing the field as the object limits the notices to this editor's own field; the body is
    // treated the same way below.
    descriptionObserver_ = center.addObserver(ui::kControlTextDidChangeNotification, field,
                                              ns::Queue::main(), validate);
  }
  if (const auto body = notesView()) {
    noteObserver_ =
        center.addObserver(ui::kTextDidChangeNotification, body, ns::Queue::main(), validate);
  }
  reloadUserMenu();
}

void NoteController::viewWillShow() {
  // The base call ends any earlier save and fills the form through the virtual loadViewContents,
  // so both are done before the observers below exist.
  EditingController::viewWillShow();
  if (const auto busy = busyView()) {
    busy->setDescriptionString(localized("Please wait while I add the Note to Infusionsoft."));
  }
  const std::weak_ptr<NoteController> weakSelf = std::static_pointer_cast<NoteController>(self());
  if (const auto owner = sidebar()) {
    // The user list may change while the editor is shown. The menu is then rebuilt, and
    // selectedUser_ carries the choice over.
    usersObservation_ =
        objc::observeValueForKey(*owner, "applicationUsers", [weakSelf](const objc::ChangeNotice&) {
          if (const auto me = weakSelf.lock()) me->reloadUserMenu();
        });
  }
  auto& center = ns::NotificationCenter::defaultCenter();
  const auto forward = [weakSelf](const char* selector) {
    // Only the selector's pointer is captured, not its text, so forward must be given strings that
    // live as long as the observers, such as the literals below.
    return [weakSelf, selector](const ns::Notification& notification) {
      if (const auto me = weakSelf.lock()) {
        objc::send<void(Id)>(me, selector, Id(ns::NotificationObject::make(notification)));
      }
    };
  };
  // Without this, a second showing with no hide in between would leave two sets of observers, and
  // each answer would be handled twice.
  showingObservers_.clear();
  showingObservers_.push_back(
      center.addObserver(std::string(crm::kMRPAddObjectSucceededNotification), nullptr,
                         forward("addObjectCompleted:")));
  showingObservers_.push_back(
      center.addObserver(std::string(crm::kQVLISAppSettingsChangedNotification), nullptr,
                         forward("appSettingsChanged:")));
  // The subscription names no sender, so faults of other requests arrive here too. The identifier
  // test lets through only the refusal of this editor's own save.
  showingObservers_.push_back(
      center.addObserver(std::string(crm::kQVLLogAndSendSupportErrorNotification), nullptr,
                         [weakSelf](const ns::Notification& notification) {
                           const auto me = weakSelf.lock();
                           // The conditional yields a copy, kept alive by the reference, so mine
                           // does not change when saveFailed resets the member. It is empty when
                           // the editor is gone or no save is in flight.
                           const auto& mine = me ? me->saveIdentifier() : std::nullopt;
                           if (!mine || identifierOf(notification) != *mine) return;
                           me->saveFailed(faultOf(notification));
                         }));
}

void NoteController::viewWillHide() {
  EditingController::viewWillHide();
  usersObservation_.reset();
  showingObservers_.clear();
}

std::string NoteController::selectedActionTitle() const {
  const auto popup = actionPopup();
  return popup ? popup->titleOfSelectedItem() : std::string();
}

// The -1 given without a popup differs from the placeholder's tag, -999, so addRuleHolds has to
// test for the popup as well.
long NoteController::selectedActionTag() const {
  const auto popup = actionPopup();
  return popup ? popup->selectedTag() : -1;
}

void NoteController::reloadActionMenu() {
  const auto popup = actionPopup();
  if (!popup) return;
  const std::string remembered = lastSelectedAction_;
  const auto first = popup->itemAtIndex(0);
  // Has to be read before removeAllItems. The placeholder returns if it was there before or if no
  // action is remembered, so a rebuild does not bring it back once a choice has removed it.
  const bool hadPlaceholder = first && first->tag() == kMRPNotSelectedTag;
  popup->removeAllItems();
  if (hadPlaceholder || remembered.empty()) {
    const auto placeholder = popup->insertItemWithTitle(localized(kNotSelectedTitle), 0);
    placeholder->setTag(kMRPNotSelectedTag);
    placeholder->setEnabled(false);
  }
  std::vector<std::string> values;
  const auto owner = sidebar();
  // Without a sidebar, or with a context of another kind, the menu gets no action types and keeps
  // at most the placeholder.
  if (const auto cache = owner ? std::dynamic_pointer_cast<cd::Context>(owner->moc()) : nullptr) {
    if (const auto rows = cache->fetch("LoadActionTypes", {})) {
      for (const auto& row : *rows) {
        const ns::Value value = row->value("value");
        if (const auto* text = value.as<std::string>(); text && !text->empty()) {
          values.push_back(*text);
        }
      }
    } else {
      ns::logLine("Note editor: the action types could not be read: " + rows.error());
    }
  }
  // Strings compare byte by byte, so capitals come before small letters: "Zoom" stands ahead of
  // "call".
  std::stable_sort(values.begin(), values.end());
  for (const auto& value : values)
    popup->addItemWithTitle(value);
  const auto type = textValue(object(), "type");
  // The record's own type wins if the menu has it, then the remembered action, then the first
  // item. With the type "Call" missing from the menu and "Email" remembered, "Email" is selected.
  const std::string chosen = type && popup->indexOfItemWithTitle(*type) >= 0 ? *type : remembered;
  if (chosen.empty()) {
    popup->selectItemAtIndex(0);
  } else {
    popup->selectItemWithTitle(chosen);
  }
}

void NoteController::reloadUserMenu() {
  const auto popup = userPopup();
  if (!popup) return;
  popup->removeAllItems();
  const auto owner = sidebar();
  for (const Id& user : ns::objectsOf(owner ? owner->applicationUsers() : nullptr)) {
    if (!user || !ui::respondsTo(user, objc::sel("fullName"))) continue;
    const auto name = objc::send<std::string>(user, "fullName");
    if (name.empty()) continue;
    // Added to the menu itself, so a repeated name gets an item of its own, tagged as it is added.
    const auto item = ui::MenuItem::make(name);
    item->setTag(static_cast<long>(integerValue(user, "identifier")));
    popup->menu()->addItem(item);
  }
  // Selecting by tag keeps two users with the same name apart. The choice itself lives in
  // selectedUser_, which the rebuild leaves unchanged.
  popup->selectItemWithTag(static_cast<long>(selectedUser_));
}

void NoteController::loadViewContents() {
  EditingController::loadViewContents();
  // Cleared before the reload so that the action picked for the previous record is not carried
  // over. The empty string also makes reloadActionMenu put the placeholder back.
  lastSelectedAction_.clear();
  reloadActionMenu();
  const auto popup = actionPopup();
  // Undoes the selection reloadActionMenu may have made: a new record starts on the placeholder,
  // and a saved one is matched to its type below.
  if (popup) popup->selectItemAtIndex(0);
  const Id record = object();
  const auto field = descriptionField();
  const auto body = notesView();
  if (integerValue(record, "identifier") != 0) {
    if (field) field->setStringValue(textValue(record, "label").value_or(std::string()));
    if (body) body->setString(textValue(record, "note").value_or(std::string()));
    selectedUser_ = integerValue(record, "userID");
    const auto type = textValue(record, "type");
    // A saved record whose type is missing or no longer in the menu falls back to the placeholder,
    // so addRuleHolds refuses Add until an action is picked.
    if (popup && !(type && popup->selectItemWithTitle(*type))) {
      popup->selectItemWithTitle(localized(kNotSelectedTitle));
    }
  } else {
    if (field) field->setStringValue("");
    if (body) body->setString("");
    // The record's user is set to -1 while the popup starts on the signed-in user.
    // fillObjectFromForm later writes the user chosen in the form over it.
    setIntegerValue(record, "setUserID:", -1);
    const auto owner = sidebar();
    selectedUser_ = owner ? integerValue(owner->authenticatedUser(), "identifier") : 0;
  }
  // The menu selects by selectedUser_, so it is rebuilt after that is set. The validation comes
  // last because it reads the finished form.
  reloadUserMenu();
  validateAddButton();
}

void NoteController::fillObjectFromForm() {
  const Id record = object();
  const auto field = descriptionField();
  const auto body = notesView();
  setTextValue(record, "setLabel:", field ? field->stringValue() : std::string());
  setTextValue(record, "setNote:", body ? body->string() : std::string());
  setTextValue(record, "setType:", selectedActionTitle());
  setIntegerValue(record, "setUserID:", selectedUser_);
  // One reading of the clock serves all the dates, so those set in the same save are equal.
  const ns::Date stamp = now();
  if (!dateValue(record, "completionDate")) setDateValue(record, "setCompletionDate:", stamp);
  // A missing creation date marks the first save. The action date, the creation date and the
  // creator are then set together, and later saves leave them alone. Without a sidebar the creator
  // is 0.
  if (!dateValue(record, "creationDate")) {
    setDateValue(record, "setActionDate:", stamp);
    setDateValue(record, "setCreationDate:", stamp);
    const auto owner = sidebar();
    setIntegerValue(record, "setCreatedBy:",
                    owner ? integerValue(owner->authenticatedUser(), "identifier") : 0);
  }
}

// Compares the stored record with the form. A record without a label or a type counts as changed
// even when the form is empty there, while a missing note and an empty body count as equal. A
// record with userID 12 and a form set to user 15 has changed even if all the texts agree.
bool NoteController::hasChanges() {
  const Id record = object();
  const auto field = descriptionField();
  const auto body = notesView();
  const auto label = textValue(record, "label");
  const std::string title = field ? field->stringValue() : std::string();
  bool changed = !label || *label != title;
  const std::string text = body ? body->string() : std::string();
  const std::string stored = textValue(record, "note").value_or(std::string());
  if (text != stored && !(text.empty() && stored.empty())) changed = true;
  const auto type = textValue(record, "type");
  if (integerValue(record, "userID") != selectedUser_ || !type || *type != selectedActionTitle()) {
    return true;
  }
  return changed;
}

// Add needs a title and a real action. A new record, identifier 0, needs nothing more; a saved one
// must also differ from the form, so an unchanged record cannot be sent again. hasChanges is sent
// by name, so a runtime override of it counts.
bool NoteController::addRuleHolds() {
  const auto field = descriptionField();
  if (!field || field->stringValue().empty()) return false;
  if (selectedActionTag() == kMRPNotSelectedTag || !actionPopup() ||
      !actionPopup()->selectedItem()) {
    return false;
  }
  return integerValue(object(), "identifier") == 0 || objc::send<bool>(self(), "hasChanges");
}

// The form that the inherited updateRemoteController: selector reaches. It has no follow-up, so
// the client gets a null block.
std::optional<std::string> NoteController::updateRemoteController(const Id& client) {
  return updateRemoteController(client, SaveFollowUp{});
}

std::optional<std::string> NoteController::updateRemoteController(const Id& client,
                                                                  SaveFollowUp followUp) {
  // The base call comes first: it marks the save as in flight and turns the buttons off before the
  // record is written or sent.
  EditingController::updateRemoteController(client);
  // The client is handed only the record's managed object, so the form has to be in the record
  // before the send.
  objc::send<void>(self(), "fillObjectFromForm");
  std::optional<std::string> identifier;
  const Id record = object();
  if (client && record && ui::respondsTo(record, objc::sel("managedObject"))) {
    const Id row = objc::send<Id>(record, "managedObject");
    // Points at this call's own parameter, so the pointer is good only until the method returns.
    const SaveFollowUp* block = followUp ? &followUp : nullptr;
    std::string answer = objc::send<std::string(Id, const SaveFollowUp*)>(
        client, "addOrUpdateAction:followUp:", row, block);
    // An empty answer is kept as no identifier. Stored as it is, it would equal the empty text
    // identifierOf gives for a notice without an identifier.
    if (!answer.empty()) identifier = std::move(answer);
  }
  if (!identifier) ns::logLine("Note editor: the CRM client took no save");
  setSaveIdentifier(identifier);
  return identifier;
}

void NoteController::changeAction(const Id& sender) {
  const auto popup = actionPopup();
  if (popup) {
    // Once a real action is picked, the placeholder is removed so that it cannot be selected
    // again. Item 0 is checked by its tag because after the first choice a real action stands
    // there and must stay.
    const auto first = popup->itemAtIndex(0);
    if (selectedActionTag() != kMRPNotSelectedTag && first && first->tag() == kMRPNotSelectedTag) {
      popup->removeItemAtIndex(0);
    }
  }
  objc::send<void(Id)>(self(), "elementChanged:", sender);
}

// The sender tells which popup changed. Any other sender leaves both remembered choices as they
// are and only has Add validated again.
void NoteController::elementChanged(const Id& sender) {
  const auto popup = actionPopup();
  if (popup && sender == Id(popup)) lastSelectedAction_ = popup->titleOfSelectedItem();
  const auto users = userPopup();
  if (users && sender == Id(users)) selectedUser_ = users->selectedTag();
  objc::send<void>(self(), "validateAddButton");
}

// Items of other menus pass. In the action popup the placeholder is refused here as well as
// disabled when made, because AppKit's automatic menu enabling goes by this answer and not by the
// earlier setEnabled.
bool NoteController::validateMenuItem(const Id& item) {
  const auto menuItem = ui::as<ui::MenuItem>(item);
  const auto popup = actionPopup();
  if (!menuItem || !popup || menuItem->menu() != popup->menu()) return true;
  return menuItem->tag() != kMRPNotSelectedTag;
}

void NoteController::addObjectCompleted(const ns::Notification& notification) {
  // The subscription hears of other added objects too. Only the answer to this editor's own save
  // goes on, so another request cannot close the form.
  const auto& mine = saveIdentifier();
  if (!mine || identifierOf(notification) != *mine) return;
  const auto owner = sidebar();
  if (!owner) return;
  // The identifier is boxed because loadActionsForContact: takes an object.
  const Id contact = ns::ValueObject::make(
      ns::Value(static_cast<std::int64_t>(integerValue(object(), "contactID"))));
  if (const Id client = owner->remoteController()) {
    // Asked for before the sidebar goes back, so the reload is already requested when the editor
    // leaves. Without a client the editor still goes back.
    objc::send<std::string(Id)>(client, "loadActionsForContact:", contact);
  }
  objc::send<void(Id)>(owner, "goBack:", self());
}

// The notice's object is the key of the setting that changed; only the task type key rebuilds the
// action menu.
void NoteController::appSettingsChanged(const ns::Notification& notification) {
  if (ns::valueOf(notification.object) == ns::Value(std::string(crm::kMRPTaskTypeKey))) {
    reloadActionMenu();
  }
}

// The observers go before the base drops the record, so no notice reaches an editor that has lost
// it. The ones made for a showing are cleared here too, in case the editor goes without
// viewWillHide; clearing them twice does no harm.
void NoteController::tearDown() {
  descriptionObserver_.remove();
  noteObserver_.remove();
  showingObservers_.clear();
  usersObservation_.reset();
  EditingController::tearDown();
}

}  // namespace qv::sidebar

namespace qv::sidebar {
namespace {

// The description section spans 340 to 520 and the popups 260 to 320 in a pane 536 high, so they
// do not overlap, and both stay clear of the error line, which ends at 76. The buttons and busy
// view are added last so that the overlay covers the sections.
void buildNoteView(ui::InterfaceBuilder& builder) {
  const auto root = editorRoot(builder);
  root->setIdentifier("NoteEditor");
  addDescriptionSection(builder, *root, 340);
  addMenuSection(builder, *root, 260);
  addButtonsAndBusyView(builder, *root);
}

// The constructor of this namespace-scope object registers the builder under the interface's name
// during static initialisation, so no other code has to call buildNoteView.
const ui::InterfaceRegistrar kNoteInterfaceRegistrar{kNoteInterface, &buildNoteView};

}  // namespace
}  // namespace qv::sidebar

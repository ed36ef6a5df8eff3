/*
 * Runs a pane that either starts a campaign for a person or shows one the person is already in;
 * the record's identifier decides, 0 giving the chooser and any other value the editing layout.
 * Requests to the CRM client go through ask, which keeps the returned identifiers in requests_,
 * and the handlers of the answers, except the one for changed steps, act only on identifiers found
 * there. action_ holds the operation started last, since one success notice serves start, pause,
 * restart and removal alike. It has to be set before the request goes out and be kNone again
 * before another start is allowed. Many steps are sent to self() by selector rather than called
 * directly.
 */
#include "plugin/sidebar/editors/sequence_controller.h"

#include <cstdint>

#include "platform/appkit/alert.h"
#include "platform/appkit/error_alert.h"
#include "platform/appkit/image.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_object.h"
#include "platform/foundation/plist.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/plugin_icon.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/account_page.h"
#include "plugin/sidebar/editors/note_controller.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Editor = SequenceController;

constexpr const char* kActiveStatus = "Active";
constexpr const char* kCompletedStatus = "Completed";
// awakeFromNib gives the columns these identifiers, and later code recognises a column by them,
// because positions change when the action column is removed or put back.
constexpr const char* kTextColumn = "text";
constexpr const char* kActionColumn = "action";

Id number(long long value) {
  return ns::ValueObject::make(ns::Value(static_cast<std::int64_t>(value)));
}

// The returned view points into the notification's own userInfo, so it may not outlive the
// notification. A missing or non-text identifier comes back empty, which isMine treats as not
// ours.
std::string_view identifierOf(const ns::Notification& notification) {
  const ns::Value* value = ns::find(notification.userInfo, std::string(crm::kMRPRequestIdentifier));
  const auto* text = value ? value->as<std::string>() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

std::string textOfRecord(const Id& record, const char* getter) {
  return textValue(record, getter).value_or(std::string());
}

// The "Not Selected" row and the loading row carry the same tag, so both count as placeholders
// whatever their localized titles. A null item is not a placeholder; callers that need a real item
// must test for null too.
bool isPlaceholder(const std::shared_ptr<ui::MenuItem>& item) {
  return item && item->tag() == kMRPNotSelectedTag;
}

}  // namespace

// Null unless the record answers steps, which lets the methods below send steps to the result
// after a mere null test.
Id SequenceController::sequence() const {
  const Id& record = object();
  return record && ui::respondsTo(record, objc::sel("steps")) ? record : nullptr;
}

// Columns are taken by position this once: the first holds the texts, the second the action. A
// table with a single column leaves actionColumn_ empty, and the code that adds, removes or
// measures it tests for that.
void SequenceController::awakeFromNib() {
  const auto table = stepsTableView();
  if (table) {
    const auto& columns = table->tableColumns();
    if (!columns.empty()) {
      textColumn_ = columns[0];
      textColumn_->setIdentifier(kTextColumn);
    }
    if (columns.size() > 1) {
      actionColumn_ = columns[1];
      actionColumn_->setIdentifier(kActionColumn);
    }
    table->setDataSource(self());
    table->setTarget(self());
    table->setAction(objc::sel("rescheduleSequenceStep:"));
  }
  if (const auto bundle = core::pluginBundle()) {
    if (auto image = ui::Image::named(*bundle, "rescheduleStep")) {
      actionImage_ = *image;
    } else {
      ns::logLine("Sequence editor: " + image.error());
    }
  }
  // The column starts out detached, and the member keeps hold of it so that loadViewContents can
  // put the same object back for the editing layout. This comes last because columns above refers
  // to the table's own list.
  if (table && actionColumn_) table->removeTableColumn(actionColumn_);
}

// The pending action and the known identifiers are dropped before the base call, so late answers
// to requests of an earlier showing no longer match, while whatever is asked from the base call on
// stays in the set.
void SequenceController::viewWillShow() {
  action_ = kNone;
  requests_.clear();
  EditingController::viewWillShow();
  // The callbacks are stored in this object's own members, so a strong capture would form a cycle
  // and keep the editor alive.
  const std::weak_ptr<Editor> weakSelf = std::static_pointer_cast<Editor>(self());
  if (const auto owner = sidebar()) {
    sequencesObservation_ = objc::observeValueForKey(*owner, "applicationSequences",
                                                     [weakSelf](const objc::ChangeNotice&) {
                                                       if (const auto me = weakSelf.lock())
                                                         objc::send<void>(me, "reloadSequenceMenu");
                                                     });
  }
  objc::send<void>(self(), "reloadSequenceMenu");
  // Each showing starts on the placeholder. If campaign 7 was chosen last time, the reload
  // remembers tag 7 and inserts no placeholder, so it is added here and row 0 selected. The count
  // is tested first because an empty menu has no item at index 0.
  if (const auto menu = sequenceMenu()) {
    if (menu->numberOfItems() == 0 || !isPlaceholder(menu->itemAtIndex(0))) {
      objc::send<void>(self(), "insertNotSelectedItem");
    }
    menu->selectItemAtIndex(0);
  }
  objc::send<void>(self(), "updateDetailsLink");
  objc::send<void>(self(), "validateAddButton");

  auto& center = ns::NotificationCenter::defaultCenter();
  // Wraps the notification in an object so that it can travel as a message argument. The selector
  // is captured as a bare pointer and must therefore outlive the observer, as the string literals
  // below do.
  const auto forward = [weakSelf](const char* selector) {
    return [weakSelf, selector](const ns::Notification& notification) {
      if (const auto me = weakSelf.lock()) {
        objc::send<void(Id)>(me, selector, Id(ns::NotificationObject::make(notification)));
      }
    };
  };
  // Old tokens go first, so a second showing without a hide between them does not handle each
  // notice twice.
  showingObservers_.clear();
  const auto observe = [&](std::string_view name, const char* selector) {
    showingObservers_.push_back(center.addObserver(std::string(name), nullptr, forward(selector)));
  };
  observe(crm::kMRPSequenceStepsChangedNotification, "stepsUpdated:");
  observe(crm::kMRPSequenceStepRescheduledNotification, "stepRescheduled:");
  observe(crm::kMRPSequenceNextStepNotification, "nextStepLoaded:");
  // Both of these names lead to one handler, which tells them apart by the notification's name.
  observe(crm::kMRPSequenceUpdatedSuccessfullyNotification, "sequenceDataChanged:");
  observe(crm::kMRPSequenceSingleUpdatedNotification, "sequenceDataChanged:");
  observe(crm::kMRPSequenceUpdatedFailedNotification, "sequenceUpdateFailed:");
}

void SequenceController::viewWillHide() {
  EditingController::viewWillHide();
  sequencesObservation_.reset();
  showingObservers_.clear();
}

// actionColumn_ stays set while the column is detached, so only the table's current list tells
// whether it is shown.
bool SequenceController::hasActionColumn() const {
  const auto table = stepsTableView();
  if (!table) return false;
  for (const auto& column : table->tableColumns()) {
    if (column && column->identifier() == kActionColumn) return true;
  }
  return false;
}

// Lays the pane out for one of the two cases. Each branch sets the visibility it needs in full,
// because the same views are reused when the record changes. It also leaves in top the lower edge
// of the view that sits above the steps, which the resize at the end uses.
void SequenceController::loadViewContents() {
  EditingController::loadViewContents();
  const Id record = object();
  const auto editing = editingView();
  const auto menu = sequenceMenu();
  const auto details = detailsButton();
  const auto add = addButton();
  const auto cancel = cancelButton();
  const auto table = stepsTableView();
  const auto busy = busyView();
  double top = 0;
  if (integerValue(record, "identifier") != 0) {
    objc::send<void>(self(), "startStepsLoading");
    if (busy) {
      busy->setDescriptionString(
          localized("Please wait while I update the sequence in Infusionsoft."));
    }
    if (editing) editing->setHidden(false);
    if (menu) menu->setHidden(true);
    if (details) details->setHidden(false);
    if (add) add->setHidden(true);
    if (cancel) cancel->setTitle(localized("Close"));
    if (const auto remove = removeButton()) {
      remove->setAttributedTitle(
          ui::AttributedString(localized("Remove"), {.color = kRemoveTitleColor,
                                                     .fontSize = ui::kRegularControlFontSize,
                                                     .alignment = ui::TextAlignment::center}));
    }
    if (const auto name = sequenceNameField()) name->setStringValue(textOfRecord(record, "name"));
    if (const auto status = sequenceStatusField()) {
      status->setStringValue(textOfRecord(record, "status"));
    }
    objc::send<void>(self(), "updatePauseRestartButton");
    // Added only when absent, so loading the contents again does not insert the column twice. The
    // text column takes the rest of the width: a container of 300 and an action column of 40 leave
    // 260, less the gap.
    if (table && actionColumn_ && !hasActionColumn()) {
      table->addTableColumn(actionColumn_);
      const auto container = table->superview();
      if (textColumn_ && container) {
        textColumn_->setWidth(container->frame().width() - actionColumn_->width() -
                              kActionColumnGap);
      }
    }
    if (editing) top = editing->frame().minY();
  } else {
    if (busy) {
      busy->setDescriptionString(
          localized("Please wait while I start the sequence in Infusionsoft."));
    }
    if (editing) editing->setHidden(true);
    if (menu) menu->setHidden(false);
    if (details) details->setHidden(true);
    if (add) {
      add->setHidden(false);
      add->setEnabled(false);
    }
    if (cancel) cancel->setTitle(localized("Cancel"));
    if (table && actionColumn_) table->removeTableColumn(actionColumn_);
    if (details) top = details->frame().minY();
  }
  // The origin stays and only the upper edge moves, up to top: with minY 20 and top 320 the height
  // becomes 300.
  if (const auto container = stepsContainer()) {
    const ui::Rect frame = container->frame();
    container->setFrame({frame.minX(), frame.minY(), frame.width(), top - frame.minY()});
  }
  if (table) table->reloadData();
}

// Does not look for a placeholder that is already there, so callers have to make sure there is
// none. Whether the menu holds a campaign is settled before inserting; without one, a loading row
// follows at index 1. In an empty menu the result is "Not Selected", then the loading row.
void SequenceController::insertNotSelectedItem() {
  const auto menu = sequenceMenu();
  if (!menu) return;
  bool holdsSequence = false;
  for (const auto& item : menu->items()) {
    if (!isPlaceholder(item)) holdsSequence = true;
  }
  const auto first = menu->insertItemWithTitle(localized(kNotSelectedTitle), 0);
  first->setTag(kMRPNotSelectedTag);
  first->setEnabled(false);
  if (!holdsSequence) {
    const auto loading = menu->insertItemWithTitle(localized(kLoadingSequencesTitle), 1);
    loading->setTag(kMRPNotSelectedTag);
    loading->setEnabled(false);
  }
}

void SequenceController::reloadSequenceMenu() {
  const auto menu = sequenceMenu();
  if (!menu) return;
  // The tag is read before the items are removed, because it is what survives the rebuild. With 42
  // selected and a new list of 7, 42 and 99, campaign 42 is selected again wherever it now stands.
  // No selection counts as the placeholder.
  const auto selected = menu->selectedItem();
  const long remembered = selected ? selected->tag() : kMRPNotSelectedTag;
  menu->removeAllItems();
  const auto owner = sidebar();
  for (const Id& campaign : ns::objectsOf(owner ? owner->applicationSequences() : nullptr)) {
    if (!campaign) continue;
    // Added to the menu itself and tagged as it is added, so a repeated name keeps an item of its
    // own with its own campaign's identifier.
    const auto item = ui::MenuItem::make(textOfRecord(campaign, "name"));
    item->setTag(static_cast<long>(integerValue(campaign, "identifier")));
    item->setRepresentedObject(campaign);
    menu->menu()->addItem(item);
  }
  // The placeholder returns only if it was the selection; once a campaign has been chosen, a
  // reload does not bring it back.
  if (remembered == kMRPNotSelectedTag) objc::send<void>(self(), "insertNotSelectedItem");
  menu->selectItemWithTag(remembered);
}

// Only a completed sequence hides the button. An active one reads "Pause", and any other status,
// an absent one included, reads "Restart". The status is compared as exact text and comes from the
// record, so the record must be updated before this is sent.
void SequenceController::updatePauseRestartButton() {
  const auto status = textOfRecord(object(), "status");
  if (const auto button = pauseRestartButton()) {
    button->setHidden(status == kCompletedStatus);
    button->setTitle(status == kActiveStatus ? localized("Pause") : localized("Restart"));
  }
  if (const auto field = sequenceStatusField()) field->setStringValue(status);
}

void SequenceController::updateDetailsLink() {
  const auto button = detailsButton();
  if (!button) return;
  if (integerValue(object(), "identifier") == 0) {
    button->setHidden(true);
    return;
  }
  const std::string arrow = kDetailsArrow;
  ui::AttributedString title(localized("View Details in Infusionsoft ") + arrow,
                             {.color = ui::kBlueColor,
                              .fontSize = kDetailsFontSize,
                              .alignment = ui::TextAlignment::right});
  // The arrow was appended last, so its range is counted back from the end and does not depend on
  // the length of the localized text: a title of length 30 with an arrow of size 1 is recoloured
  // from 29.
  title.addAttributes({.color = ui::kRedColor, .fontSize = kDetailsArrowFontSize},
                      title.length() - arrow.size(), arrow.size());
  button->setAttributedTitle(std::move(title));
  button->setHidden(false);
}

// Sends a one-argument message, or a two-argument one when second is given. A missing client, one
// that does not respond and an empty identifier all count as a refusal: it is logged and nothing
// is remembered. The identifier is stored only after the send returns, so an answer is recognised
// only if it is posted later than that.
bool SequenceController::ask(const char* selector, long long first,
                             std::optional<long long> second) {
  const auto owner = sidebar();
  const Id client = owner ? owner->remoteController() : nullptr;
  std::string identifier;
  if (client && ui::respondsTo(client, objc::sel(selector))) {
    identifier =
        second ? objc::send<std::string(Id, Id)>(client, selector, number(first), number(*second))
               : objc::send<std::string(Id)>(client, selector, number(first));
  }
  if (identifier.empty()) {
    ns::logLine(std::string("Sequence editor: the CRM client took no ") + selector);
    return false;
  }
  requests_.insert(std::move(identifier));
  return true;
}

// A notice without an identifier is never ours. A match does not remove the identifier, so several
// notices about one request are all accepted.
bool SequenceController::isMine(const ns::Notification& notification) const {
  const auto identifier = identifierOf(notification);
  return !identifier.empty() && requests_.contains(std::string(identifier));
}

// The two answers may arrive in either order: nextStepLoaded and stepsUpdated each redraw the
// table, so the later one completes the picture.
void SequenceController::startStepsLoading() {
  const Id record = sequence();
  if (!record) return;
  const long long campaign = integerValue(record, "identifier");
  ask("loadNextStepForSequence:contact:", campaign, integerValue(record, "contactId"));
  ask("loadStepsForSequence:", campaign);
}

void SequenceController::showBusy(bool shown) {
  if (const auto busy = busyView()) busy->setHidden(!shown);
}

void SequenceController::enable(const std::shared_ptr<ui::Button>& button, bool enabled) {
  if (button) button->setEnabled(enabled);
}

// The test on action_ keeps a second start from going out while one is pending;
// sequenceUpdateFailed lifts it again by setting kNone.
bool SequenceController::addRuleHolds() {
  const auto menu = sequenceMenu();
  const auto chosen = menu ? menu->selectedItem() : nullptr;
  return chosen && !isPlaceholder(chosen) && action_ == kNone;
}

// The title is set after the base call so that this one is what stays on the button.
void SequenceController::validateSequenceAddButton() {
  EditingController::validateAddButton();
  if (const auto add = addButton()) add->setTitle(localized("Start Sequence"));
}

// AppKit's automatic menu validation can override setEnabled, so the placeholder rows are refused
// here as well. Items of other menus are left enabled.
bool SequenceController::validateMenuItem(const Id& item) {
  const auto menuItem = ui::as<ui::MenuItem>(item);
  const auto menu = sequenceMenu();
  if (!menuItem || !menu || menuItem->menu() != menu->menu()) return true;
  return !isPlaceholder(menuItem);
}

void SequenceController::chooseSequence(const Id&) {
  const auto menu = sequenceMenu();
  const auto chosen = menu ? menu->selectedItem() : nullptr;
  if (chosen && !isPlaceholder(chosen) && chosen->representedObject()) {
    // The first real choice retires the placeholder. chosen was fetched beforehand and still
    // refers to the right item when the rows move up by one.
    if (isPlaceholder(menu->itemAtIndex(0))) menu->removeItemAtIndex(0);
    // Has to be read before setObject: replaces the record, because the chosen campaign does not
    // yet know the person. The number is then written to the campaign, where later requests read
    // it.
    const long long contact = integerValue(object(), "contactId");
    const Id campaign = chosen->representedObject();
    objc::send<void(Id)>(self(), "setObject:", campaign);
    setIntegerValue(campaign, "setContactId:", contact);
    // Only the steps: the person is not in the chosen campaign yet, so it has no next step for
    // them (the CRM answers a fault, which would ask the user to send an error report), and the
    // new layout marks no step anyway.
    ask("loadStepsForSequence:", integerValue(campaign, "identifier"));
    if (const auto table = stepsTableView()) table->reloadData();
  }
  objc::send<void>(self(), "updateDetailsLink");
  objc::send<void>(self(), "validateAddButton");
}

// Returns no identifier because the request is tracked in requests_ instead. The client passed in
// is not used; ask takes the sidebar's own.
std::optional<std::string> SequenceController::updateRemoteController(const Id&) {
  addSequence(nullptr);
  return std::nullopt;
}

void SequenceController::addSequence(const Id&) {
  const Id record = sequence();
  // The rule must be tested before action_ becomes kStart below, since it holds only while action_
  // is kNone.
  if (!addRuleHolds() || !record) {
    ns::logLine("Sequence editor: no campaign chosen; nothing is started");
    showBusy(false);  // the sidebar's Add shows it before asking
    return;
  }
  showBusy(true);
  enable(cancelButton(), false);
  enable(addButton(), false);
  action_ = kStart;
  ask("addSequence:forContact:", integerValue(record, "identifier"),
      integerValue(record, "contactId"));
}

void SequenceController::pauseRestartSequence(const Id&) {
  const Id record = sequence();
  if (!record) return;
  showBusy(true);
  enable(cancelButton(), false);
  // The same comparison that titles the button decides the request, so "Active" pauses and any
  // other status resumes.
  const bool active = textOfRecord(record, "status") == kActiveStatus;
  action_ = active ? kPause : kRestart;
  ask(active ? "pauseSequence:forContact:" : "resumeSequence:forContact:",
      integerValue(record, "identifier"), integerValue(record, "contactId"));
}

void SequenceController::removeSequence(const Id&) {
  const Id record = sequence();
  if (!record) return;
  const auto alert = ui::Alert::make();
  alert->setIconPath(core::pluginIconPath());
  // The localized text is a format with a place for the sequence's name; if formatting fails, the
  // unfilled text is shown rather than an empty message.
  const auto message = ns::format(localized("REMOVE_SEQUENCE_%@"), textOfRecord(record, "name"));
  alert->setMessageText(message ? *message : localized("REMOVE_SEQUENCE_%@"));
  alert->addButton(localized("Cancel"));
  alert->addButton(localized("REMOVE"));
  const std::weak_ptr<Editor> weakSelf = std::static_pointer_cast<Editor>(self());
  alert->run([weakSelf, record](long response) {
    const auto me = weakSelf.lock();
    // Buttons are numbered in the order they were added, so Cancel is the first return value and
    // the removal is that value plus one. The sequence must also still be the one asked about: if
    // another record was set while the alert was up, nothing is removed. The captured record is
    // kept alive, so comparing pointers is enough.
    if (!me || response != ui::kAlertFirstButtonReturn + 1 || me->sequence() != record) return;
    if (const auto busy = me->busyView()) {
      busy->setDescriptionString(localized("WAIT_WHILE_REMOVE_SEQUENCE"));
    }
    me->showBusy(true);
    me->enable(me->cancelButton(), false);
    me->action_ = kRemove;
    me->ask("removeSequence:forContact:", integerValue(record, "identifier"),
            integerValue(record, "contactId"));
  });
}

// Receives clicks from the whole table and lets through only those on the action column. While
// that column is detached, a click on a step's name therefore does nothing.
void SequenceController::rescheduleSequenceStep(const Id& sender) {
  const auto table = ui::as<ui::TableView>(sender);
  if (!table) return;
  const long column = table->clickedColumn();
  const long row = table->clickedRow();
  const auto& columns = table->tableColumns();
  if (column != 1 || column >= static_cast<long>(columns.size()) ||
      columns[static_cast<std::size_t>(column)]->identifier() != kActionColumn) {
    return;
  }
  const Id record = sequence();
  const auto steps = ns::objectsOf(record ? objc::send<Id>(record, "steps") : nullptr);
  // clickedRow is -1 for a click outside the rows. It must be refused before the cast below, which
  // would turn it into a huge index.
  if (row < 0 || row >= static_cast<long>(steps.size())) return;
  showBusy(true);
  action_ = kReschedule;
  // The first argument is the step's identifier, not the campaign's as in the other requests that
  // name a contact.
  ask("rescheduleSequenceStep:contact:",
      integerValue(steps[static_cast<std::size_t>(row)], "identifier"),
      integerValue(record, "contactId"));
}

// No address is built for identifier 0, a record without a campaign, or when the account name is
// unusable. The identifier is a number, so it goes into the query without escaping.
std::optional<std::string> SequenceController::campaignPageAddress() const {
  const long long campaign = integerValue(object(), "identifier");
  if (campaign == 0) return std::nullopt;
  const auto account = signedInAccountAddress();
  if (!account) {
    ns::logLine("Sequence editor: the account name is not one host label; no campaign page");
    return std::nullopt;
  }
  return *account + "/Campaign/manageCampaign.jsp?view=edit&ID=" + std::to_string(campaign);
}

void SequenceController::showSequenceDetails(const Id&) {
  if (const auto address = campaignPageAddress()) ui::Workspace::shared().openURL(*address);
}

// Matched by the record object instead of the request identifier, so the table is redrawn whoever
// asked for this record's steps.
void SequenceController::stepsUpdated(const ns::Notification& notification) {
  const Id record = sequence();
  if (!record || notification.object != record) return;
  if (const auto table = stepsTableView()) table->reloadData();
}

// A new schedule can change which step comes next, so that is asked for again. The busy view goes
// away at once, without waiting for the second answer.
void SequenceController::stepRescheduled(const ns::Notification& notification) {
  if (!isMine(notification)) return;
  const Id record = sequence();
  if (record) {
    ask("loadNextStepForSequence:contact:", integerValue(record, "identifier"),
        integerValue(record, "contactId"));
  }
  showBusy(false);
}

void SequenceController::nextStepLoaded(const ns::Notification& notification) {
  if (!isMine(notification)) return;
  // The notice's object carries the step's identifier as a number. It is stored before the redraw
  // because stepValue compares each step with it.
  setIntegerValue(sequence(), "setNextStep:", ns::valueOf(notification.object).integerValue());
  if (const auto table = stepsTableView()) table->reloadData();
}

// Handles two stages of one exchange. A successful pause or restart first arrives as a general
// success, which asks for the sequence again; the answer to that comes back as a single update and
// brings the new status and name.
void SequenceController::sequenceDataChanged(const ns::Notification& notification) {
  if (!isMine(notification)) return;
  const Id record = sequence();
  if (notification.name == crm::kMRPSequenceSingleUpdatedNotification) {
    const auto rows = ns::objectsOf(notification.object);
    if (rows.empty() || !record) return;
    const auto row = std::dynamic_pointer_cast<cd::ManagedObject>(rows.back());
    const ns::Value* type =
        ns::find(notification.userInfo, std::string(crm::kMRPLoadNotificationType));
    if (!row || !type || !(*type == ns::Value(std::string(crm::kMRPTableNameSequenceLink)))) return;
    // A row about another sequence is passed over: with 15 on show, a row for 12 changes nothing.
    if (row->value(crm::kMRPSequenceIdFieldName).integerValue() !=
        integerValue(record, "identifier")) {
      return;
    }
    const auto text = [&row](std::string_view field) -> std::optional<std::string> {
      const ns::Value value = row->value(field);
      const auto* found = value.as<std::string>();
      return found ? std::optional<std::string>(*found) : std::nullopt;
    };
    // Both fields are written before the button is updated, because updatePauseRestartButton reads
    // the status back from the record. A field without text is written as nil.
    setTextValue(record, "setStatus:", text(crm::kMRPSequenceStatusFieldName));
    setTextValue(record, "setName:", text(crm::kMRPSequenceNameFieldName));
    if (const auto name = sequenceNameField()) name->setStringValue(textOfRecord(record, "name"));
    objc::send<void>(self(), "updatePauseRestartButton");
    return;
  }
  // The success notice does not say what succeeded, so action_ decides. Pausing and restarting
  // keep the pane open and reread the sequence; starting and removing leave it.
  switch (action_) {
    case kPause:
    case kRestart:
      if (record) {
        ask("loadSequence:forContact:", integerValue(record, "identifier"),
            integerValue(record, "contactId"));
      }
      showBusy(false);
      enable(cancelButton(), true);
      break;
    case kStart:
    case kRemove:
      if (const auto owner = sidebar()) objc::send<void(Id)>(owner, "goBack:", self());
      break;
    default:
      break;
  }
}

void SequenceController::sequenceUpdateFailed(const ns::Notification& notification) {
  if (!isMine(notification)) return;
  // Reset before validateAddButton is sent, since addRuleHolds refuses while an action is pending
  // and Add could not be tried again.
  action_ = kNone;
  enable(cancelButton(), true);
  showBusy(false);
  objc::send<void>(self(), "validateAddButton");
  const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(notification.object);
  // The controls are restored by now, so a failure without an error object simply ends without an
  // alert.
  if (!error) return;
  const auto alert = ui::alertWithError(error->error());
  const auto pane = viewIfLoaded();
  if (alert) alert->beginSheetModalForWindow(pane ? pane->window() : nullptr, [](long) {});
}

// Counts the same list that stepValue indexes; the two must go on using one source.
long SequenceController::numberOfSteps() const {
  const Id record = sequence();
  return static_cast<long>(
      ns::objectsOf(record ? objc::send<Id>(record, "steps") : nullptr).size());
}

Id SequenceController::stepValue(const Id& column, long row) const {
  const Id record = sequence();
  const auto steps = ns::objectsOf(record ? objc::send<Id>(record, "steps") : nullptr);
  if (row < 0 || row >= static_cast<long>(steps.size())) return nullptr;
  const auto tableColumn = ui::as<ui::TableColumn>(column);
  const Id& step = steps[static_cast<std::size_t>(row)];
  if (tableColumn && tableColumn->identifier() == kActionColumn) return actionImage_;
  std::string name = textOfRecord(step, "name");
  if (hasActionColumn()) {
    // With next step 31, the step whose identifier is 31 gets the next-step prefix and the others
    // get the other one. Without the action column, names appear bare, as in the chooser layout.
    const bool next = integerValue(step, "identifier") == integerValue(record, "nextStep");
    name = (next ? kNextStepPrefix : kOtherStepPrefix) + name;
  }
  return ns::ValueObject::make(ns::Value(std::move(name)));
}

// Drops the observers here too, because the editor can be torn down while still showing, without
// viewWillHide having run.
void SequenceController::tearDown() {
  showingObservers_.clear();
  sequencesObservation_.reset();
  EditingController::tearDown();
}

}  // namespace qv::sidebar

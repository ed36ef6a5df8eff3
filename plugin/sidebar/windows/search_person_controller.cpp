/*
 * Runs a person search from a sheet and acts on its outcome. The form's names go to the sidebar's
 * remote client, and a timer covers the wait for the notice that carries the same request
 * identifier. Answer and time-out meet in searchCustomerDone, which hands one row to the
 * completion block or an alert, several rows to a list sheet, and no rows to a short-lived error
 * title. The person picked ends in processFoundPersonInfo, which adds the message's address to the
 * contact or opens a message editor. searchTimer_ marks a running search, phase_ the sheet or
 * alert in front, and turns_ lets a delayed outcome see that it has been overtaken.
 */
#include "plugin/sidebar/windows/search_person_controller.h"

#include <array>

#include "logging/log.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/error_alert.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/visual_format.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_object.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/mail_app.h"
#include "platform/objc/block.h"
#include "plugin/core/os_version.h"
#include "plugin/core/principal/plugin_icon.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/windows/window_text.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Search = SearchPersonController;

std::string localized(std::string_view key) {
  return windowText(key);
}

// The text of a row's field; empty when absent or empty.
std::string fieldOf(const ns::Value& row, std::string_view field) {
  // A row that is no dictionary, a missing field and an empty value end alike as empty text. A
  // value that is not text, such as a number, is given by its description.
  const auto* fields = row.as<ns::Dictionary>();
  const ns::Value* value = fields ? ns::find(*fields, field) : nullptr;
  if (value == nullptr || core::MRPIsEmpty(value)) return {};
  if (const auto* text = value->as<std::string>()) return *text;
  return value->description();
}

// Gives the value in the type it arrived in, not as text. The contact's "Id" is read this way, so
// it goes back to the client unchanged.
ns::Value fieldValue(const ns::Value& row, std::string_view field) {
  const auto* fields = row.as<ns::Dictionary>();
  const ns::Value* value = fields ? ns::find(*fields, field) : nullptr;
  return value ? *value : ns::Value();
}

// Blanks and tabs off both ends, then "*".
std::string searchText(const std::shared_ptr<ui::TextField>& field) {
  // With " Ann\t" the first kept character is at 1 and the last at 3, so substr(1, 3) gives "Ann"
  // and the result is "Ann*". An empty or all-blank field gives "*" alone; it needs its own case
  // because substr would throw on npos.
  std::string text = field ? field->stringValue() : std::string();
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  return text + "*";
}

// A missing or non-text identifier gives empty text, which searchCustomerDone does not accept as a
// match.
std::string identifierOf(const ns::Notification& notification) {
  const ns::Value* value = ns::find(notification.userInfo, crm::kMRPRequestIdentifier);
  const auto* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

// An object of another kind becomes an empty notification. Its identifier is empty too, so
// searchCustomerDone drops it.
ns::Notification notificationOf(const Id& object) {
  const auto notification = std::dynamic_pointer_cast<ns::NotificationObject>(object);
  return notification ? notification->notification() : ns::Notification{};
}

// An answer that is not a list counts as no rows and so leads to the "not found" title.
std::vector<ns::Value> rowsOf(const ns::Value& list) {
  const auto* items = list.as<ns::Array>();
  return items ? *items : std::vector<ns::Value>{};
}

// Registers the getter and setter of one outlet, with the member pointer telling which. The outlet
// is held weakly, so the view must be kept alive elsewhere, and the getter gives null once it is
// gone. Setting null or a view of another class clears the outlet, as the cast then gives null.
template <class T>
void outlet(objc::Class& cls, const char* getter, const char* setter,
            std::weak_ptr<T> Search::Outlets::*member) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([member](Search& self, SEL) -> Id {
    return (self.outlets().*member).lock();
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([member](Search& self, SEL, Id view) {
    self.outlets().*member = std::dynamic_pointer_cast<T>(view);
  }));
}

// No row becomes a null object, which is how the foundPerson getter and the completion block are
// told that there is no person.
Id rowObject(const std::optional<ns::Value>& row) {
  return row ? Id(ns::ValueObject::make(*row)) : Id();
}

// Ties the runtime names to the C++ methods. Interface connections and senders use these strings,
// so a renamed C++ method must keep its selector here.
void addSearchMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using O = Search::Outlets;
  outlet<ui::TextField>(cls, "titleField", "setTitleField:", &O::titleField);
  outlet<ui::TextField>(cls, "errorTitleField", "setErrorTitleField:", &O::errorTitleField);
  outlet<ui::TextField>(cls, "firstNameField", "setFirstNameField:", &O::firstNameField);
  outlet<ui::TextField>(cls, "lastNameField", "setLastNameField:", &O::lastNameField);
  outlet<ui::TextField>(cls, "companyField", "setCompanyField:", &O::companyField);
  outlet<BusyView>(cls, "busyView", "setBusyView:", &O::busyView);
  outlet<ui::Button>(cls, "cancelButton", "setCancelButton:", &O::cancelButton);
  outlet<ui::Button>(cls, "addButton", "setAddButton:", &O::addButton);
  outlet<ui::Button>(cls, "selectSendEmailButton",
                     "setSelectSendEmailButton:", &O::selectSendEmailButton);
  outlet<ui::Button>(cls, "selectAddEmailButton",
                     "setSelectAddEmailButton:", &O::selectAddEmailButton);
  outlet<ui::TableView>(cls, "resultsTableView", "setResultsTableView:", &O::resultsTableView);
  // The list window is held strongly, unlike the views above, so it stays alive between showings.
  add("resultsWindow",
      objc::imp([](Search& self, SEL) -> Id { return self.outlets().resultsWindow; }));
  add("setResultsWindow:", objc::imp([](Search& self, SEL, Id window) {
        self.outlets().resultsWindow = std::dynamic_pointer_cast<ui::Window>(window);
      }));
  add("sidebarController", objc::imp([](Search& self, SEL) { return self.sidebarController(); }));
  add("setSidebarController:",
      objc::imp([](Search& self, SEL, Id sidebar) { self.setSidebarController(sidebar); }));
  add("customer", objc::imp([](Search& self, SEL) { return self.customer(); }));
  add("setCustomer:",
      objc::imp([](Search& self, SEL, Id customer) { self.setCustomer(customer); }));
  add("parentWindow", objc::imp([](Search& self, SEL) -> Id { return self.parentWindow(); }));
  add("setParentWindow:",
      objc::imp([](Search& self, SEL, Id window) { self.setParentWindow(window); }));
  add("completionBlock", objc::imp([](Search& self, SEL) { return self.completionBlock(); }));
  add("setCompletionBlock:",
      objc::imp([](Search& self, SEL, Id block) { self.setCompletionBlock(block); }));
  add("foundPerson", objc::imp([](Search& self, SEL) { return rowObject(self.foundPerson()); }));
  add("searchResultList", objc::imp([](Search& self, SEL) -> Id {
        return ns::ValueObject::make(ns::Array(self.searchResultList()));
      }));
  add("windowTitle", objc::imp([](Search&, SEL) { return localized("Find Person"); }));
  add("windowDescription",
      objc::imp([](Search&, SEL) { return localized("SEARCH_CUSTOMER_DESCRIPTION"); }));
  add("isShowingSearch", objc::imp([](Search& self, SEL) { return self.isShowingSearch(); }));
  add("windowDidLoad", objc::imp([](Search& self, SEL) { self.windowDidLoad(); }));
  add("loadWindowContents", objc::imp([](Search& self, SEL) { self.loadWindowContents(); }));
  add("showAsSheet:", objc::imp([](Search& self, SEL, Id) { self.showAsSheet(); }));
  add("doneWithWindow:",
      objc::imp([](Search& self, SEL, Id sender) { self.doneWithWindow(sender); }));
  // The observer set up in doneWithWindow sends this selector, so answers pass through the runtime
  // method and are unwrapped here.
  add("searchCustomerDone:", objc::imp([](Search& self, SEL, Id notification) {
        self.searchCustomerDone(notificationOf(notification));
      }));
  add("personSelectedFromList:",
      objc::imp([](Search& self, SEL, Id sender) { self.personSelectedFromList(sender); }));
  add("showErrorTitle:forDuration:", objc::imp([](Search& self, SEL, std::string text, double s) {
        self.showErrorTitle(text, s);
      }));
  add("numberOfRowsInTableView:",
      objc::imp([](Search& self, SEL, Id) { return self.numberOfRows(); }));
  add("tableView:objectValueForTableColumn:row:",
      objc::imp([](Search& self, SEL, Id, Id, long row) -> Id {
        // A row outside the list gives null here, whereas rowText would give empty text.
        if (row < 0 || row >= self.numberOfRows()) return nullptr;
        return ns::ValueObject::make(self.rowText(row));
      }));
}

// Registered during static initialization; the factory makes the C++ object behind the runtime
// class and the setup adds its methods.
const objc::ClassRegistrar kSearchRegistrar{{.name = kSearchPersonControllerClass,
                                             .superclass = ui::kWindowControllerClass,
                                             .factory = objc::instanceFactory<Search>(),
                                             .setup = &addSearchMethods}};

}  // namespace

// "Ann" and "Lee" give "Ann Lee"; a last name alone gives "Lee" without a leading space, and a row
// with neither gives empty text.
std::string searchRowName(const ns::Value& row) {
  std::string name = fieldOf(row, "FirstName");
  const std::string last = fieldOf(row, "LastName");
  if (!last.empty()) name += (name.empty() ? "" : " ") + last;
  return name;
}

// The main run loop was given the timer too, so letting go of the pointer need not stop it;
// invalidating does.
SearchPersonController::~SearchPersonController() {
  if (searchTimer_) searchTimer_->invalidate();
}

// The person decides the prefilled names and whether adding an address is offered, so it must stay
// the same from the showing to the final choice.
void SearchPersonController::setCustomer(const Id& customer) {
  if (isShowingSearch()) return;  // a showing changes nothing while the search is up
  customer_ = customer;
}

void SearchPersonController::setParentWindow(const Id& window) {
  if (isShowingSearch()) return;
  // An object that is not a window leaves no parent, and showAsSheet then refuses to show.
  parentWindow_ = std::dynamic_pointer_cast<ui::Window>(window);
}

// The block decides whether the outcome goes to a caller or to the alert. Changing it during a
// showing would hand one caller's result to another.
void SearchPersonController::setCompletionBlock(const Id& block) {
  if (isShowingSearch()) return;
  completionBlock_ = block;
}

// No value means that no search is waiting. An empty text is different: a search is waiting, but
// no client took the request, so the time-out will end it.
std::optional<std::string> SearchPersonController::runningRequest() const {
  if (!searchTimer_) return std::nullopt;
  return timerRequestId_;
}

void SearchPersonController::windowDidLoad() {
  if (const auto busy = outlets_.busyView.lock()) {
    busy->setDescriptionString(localized("BUSY_DESCRIPTION_FOR_SEARCH"));
    busy->setHidden(true);
  }
  if (const auto error = outlets_.errorTitleField.lock()) {
    // The error title is made invisible by its alpha and not by hiding, because showErrorTitle
    // swaps it with the normal title through alpha values alone.
    error->setAlphaValue(0);
    error->setHidden(false);
  }
  if (const auto table = outlets_.resultsTableView.lock()) {
    table->setDataSource(self());
    // The observer token is a member, so a strong pointer in its block would keep the controller
    // alive through itself.
    const std::weak_ptr<Search> weakSelf = std::static_pointer_cast<Search>(self());
    selectionObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::kTableViewSelectionDidChangeNotification, table, [weakSelf](const ns::Notification&) {
          if (const auto me = weakSelf.lock()) me->validateListButtons();
        });
  }
  loadWindowContents();
}

// Puts the form back to its starting state for a showing: names from the person, or blank without
// one, and an empty company. Text typed in an earlier showing is lost.
void SearchPersonController::loadWindowContents() {
  const auto fill = [](const std::weak_ptr<ui::TextField>& field, std::optional<std::string> text) {
    if (const auto f = field.lock()) f->setStringValue(text.value_or(""));
  };
  fill(outlets_.firstNameField, customer_ ? textValue(customer_, "likelyFirstName") : std::nullopt);
  fill(outlets_.lastNameField, customer_ ? textValue(customer_, "likelyLastName") : std::nullopt);
  fill(outlets_.companyField, std::nullopt);
  const auto window = this->window();
  if (window) window->makeFirstResponder(outlets_.firstNameField.lock());
}

void SearchPersonController::showAsSheet() {
  if (isShowingSearch()) {
    // Already up: the sheet (or alert) in front comes forward; nothing else changes.
    const auto parent = parentWindow();
    const auto shown = parent ? ui::attachedSheet(*parent) : nullptr;
    if (shown) shown->makeKeyAndOrderFront();
    return;
  }
  // The window is loaded before the form is filled, since the outlets are set by loading.
  const auto window = loadedWindow();
  const auto parent = parentWindow();
  if (!window || !parent) {
    ns::logLine("The person search has no window to show on");
    return;
  }
  loadWindowContents();
  const std::weak_ptr<Search> weakSelf = std::static_pointer_cast<Search>(self());
  // The end handler holds the sheet weakly, so a pending handler does not keep the window alive.
  const std::weak_ptr<ui::Window> weakSheet = window;
  if (!ui::beginSheet(window, parent, [weakSelf, weakSheet](long) {
        if (const auto me = weakSelf.lock()) me->personSheetDidEnd(weakSheet.lock());
      })) {
    ns::logLine("The person search sheet could not be shown: the window shows another sheet");
    return;
  }
  // Set after the sheet has really begun. A refused sheet leaves the phase as it was, so the
  // setters still work and a later showing can try again.
  phase_ = Phase::searchSheet;
  // A new showing gets a new number, so an outcome still waiting from an earlier one is dropped in
  // searchCustomerDone.
  ++turns_;
}

// Ends both the search sheet and the list sheet. The methods that go on to another sheet or alert
// end the search sheet first and set their own phase after that, and this order must stay.
void SearchPersonController::personSheetDidEnd(const std::shared_ptr<ui::Window>& sheet) {
  QVL_LOG_VERBOSE("SheetDidEnd Called");
  if (sheet) sheet->orderOut();
  phase_ = Phase::idle;
}

void SearchPersonController::endSearchSheet() {
  // The code 0 carries no meaning here, as the sheet's end handler ignores it.
  if (const auto window = this->window()) ui::endSheet(*window, 0);
}

// Switches the busy view and both buttons together. Cancel is off as well, so the sheet's buttons
// cannot close it while an answer is awaited.
void SearchPersonController::setSearching(bool searching) {
  if (const auto busy = outlets_.busyView.lock()) busy->setHidden(!searching);
  if (const auto cancel = outlets_.cancelButton.lock()) cancel->setEnabled(!searching);
  if (const auto add = outlets_.addButton.lock()) add->setEnabled(!searching);
}

void SearchPersonController::doneWithWindow(const Id& sender) {
  const auto control = std::dynamic_pointer_cast<ui::Control>(sender);
  // Tag 0 is Cancel, and a sender that is no control is treated the same; another tag starts the
  // search.
  if (!control || control->tag() == 0) {
    endSearchSheet();
    return;
  }
  if (searchTimer_) return;  // a search is running; its buttons are off
  // While an earlier outcome settles in the run loop its timer is already gone, so a new search
  // can start here. The new number makes that outcome give way.
  ++turns_;
  setSearching(true);
  const std::string first = searchText(outlets_.firstNameField.lock());
  const std::string last = searchText(outlets_.lastNameField.lock());
  const std::string company = searchText(outlets_.companyField.lock());
  const std::weak_ptr<Search> weakSelf = std::static_pointer_cast<Search>(self());
  // Listens to every sender, so answers to other windows' searches arrive too; searchCustomerDone
  // sorts them out by the request identifier.
  resultsObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(crm::kMRPSearchContactResultsNotification), nullptr,
      [weakSelf](const ns::Notification& notification) {
        if (const auto me = weakSelf.lock()) {
          objc::send<void(Id)>(
              me, "searchCustomerDone:", Id(ns::NotificationObject::make(notification)));
        }
      });
  const auto sidebar = sidebarController();
  const Id client = sidebar ? objc::send<Id>(sidebar, "remoteController") : Id();
  // Without a sidebar or client the identifier is empty. No answer can then match, and the search
  // ends by its time-out.
  timerRequestId_ =
      client ? objc::send<std::string(std::string, std::string, std::string)>(
                   client, "searchWithFirstName:lastName:companyName:", first, last, company)
             : std::string();
  // Beyond limiting the wait, this pointer is the mark of a running search: doneWithWindow,
  // runningRequest and searchCustomerDone all test it. The block holds the controller weakly
  // because the controller holds the timer.
  searchTimer_ = ns::Timer::make(kSearchPersonTimeout, false, [weakSelf](ns::Timer& timer) {
    if (const auto me = weakSelf.lock()) me->searchCustomerTimedOut(timer);
  });
  ns::RunLoop::main().addTimer(searchTimer_, ns::kDefaultRunLoopMode);
}

void SearchPersonController::searchCustomerTimedOut(const ns::Timer& timer) {
  // Compares the timers' addresses, so a tick from an earlier timer cannot end a newer search.
  if (!searchTimer_ || &timer != searchTimer_.get()) return;
  const std::string request = timerRequestId_;
  // An empty identifier means that no request was taken, so there is nothing to cancel.
  if (!request.empty()) {
    const auto sidebar = sidebarController();
    if (const Id client = sidebar ? objc::send<Id>(sidebar, "remoteController") : Id())
      objc::send<void(std::string)>(client, "cancelLoadWithIdentifier:", request);
  }
  ns::ErrorValue error{.domain = std::string(crm::kMRPErrorDomain),
                       .code = 1005,
                       .userInfo = {{std::string(ns::kLocalizedDescriptionKey),
                                     localized("PERSON_SEARCH_TIMEOUT_TITLE") + "\n\n" +
                                         localized("PERSON_SEARCH_TIMEOUT_SUGGESTION")}}};
  // The time-out is dressed as a notification so that it passes through the same clean-up as a
  // real answer. Its name tells the two apart, and its object carries the error to show.
  searchCustomerDone({.name = kSearchContactTimeoutNotification,
                      .object = ns::ErrorObject::make(std::move(error)),
                      .userInfo = {{std::string(crm::kMRPRequestIdentifier), request}}});
}

void SearchPersonController::searchCustomerDone(const ns::Notification& notification) {
  if (!searchTimer_) return;  // no search waits: a late or foreign answer
  const bool timedOut = notification.name == kSearchContactTimeoutNotification;
  if (!timedOut) {
    // Only the answer to this window's own search ends it.
    const std::string identifier = identifierOf(notification);
    // The test for empty matters: an answer without an identifier reads as empty and would
    // otherwise equal the empty identifier of a search that had no client.
    if (timerRequestId_.empty() || identifier != timerRequestId_) return;
  }
  // The search is over before its outcome is shown. With the timer gone, a second answer is
  // ignored and the buttons can start a new search.
  searchTimer_->invalidate();
  searchTimer_.reset();
  setSearching(false);
  resultsObserver_.remove();
  // The loop runs a moment, so the sheet shows its buttons again, before the outcome is shown.
  // Whatever runs meanwhile may close the sheet, show it anew or start another search: then this
  // outcome is no longer wanted. The controller is kept alive for the while.
  const Id keep = self();
  // Both values are needed. Closing the sheet changes the phase but not the number; closing and
  // showing it again brings the phase back to searchSheet, but the number has moved on, say from 4
  // to 5.
  const unsigned turn = turns_;
  const Phase phase = phase_;
  // Keeps to the mode the loop is already running in; the name is empty when it is not running,
  // and the default mode is used.
  const std::string mode = ns::RunLoop::main().currentMode();
  ns::RunLoop::main().runFor(kSettleSeconds, mode.empty() ? ns::kDefaultRunLoopMode : mode);
  if (turn != turns_ || phase_ != phase) {
    ns::logLine("The person search changed while its outcome waited; the outcome is dropped");
    return;
  }
  if (timedOut) {
    // The search sheet ends first because the error alert is a sheet on the same parent window.
    endSearchSheet();
    const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(notification.object);
    if (error) ui::alertWithError(error->error())->beginSheetModalForWindow(parentWindow(), {});
    return;
  }
  if (notification.name != crm::kMRPSearchContactResultsNotification) return;
  const std::vector<ns::Value> rows = rowsOf(ns::valueOf(notification.object));
  if (rows.size() == 1) {
    // With a completion block the caller decides what to do with the row: no alert is shown and
    // foundPerson_ is not touched.
    if (completionBlock_) {
      callBlock(rows.front(), false);
    } else {
      // Kept for the foundPerson getter while the alert is up; processFoundPersonInfo clears it.
      foundPerson_ = rows.front();
      presentSingleResult(rows.front());
    }
  } else if (rows.size() > 1) {
    presentSearchResults(rows);
  } else {
    // The search sheet is left open here, so the names can be changed and searched again.
    showErrorTitle(localized("PERSON_SEARCH_NOT_FOUND"), kNotFoundTitleSeconds);
  }
}

// The block takes the row, or null, and whether the user cancelled.
void SearchPersonController::callBlock(const std::optional<ns::Value>& row, bool cancelled) {
  objc::invokeBlock<void(Id, bool)>(completionBlock_, rowObject(row), cancelled);
}

void SearchPersonController::presentSingleResult(const ns::Value& row) {
  endSearchSheet();
  const std::string name = searchRowName(row);
  std::string city = fieldOf(row, "City");
  if (city.empty()) city = localized("UNKNOWN_CITY");
  auto alert = ui::Alert::make();
  alert->setIconPath(core::pluginIconPath());
  alert->setMessageText(ns::formatText(
      localized("FOUND_CUSTOMER \u2018%@\u2019 OF_CITY \u2018%@\u2019"), name, city));
  // With a person the buttons are Add, Send and Cancel; without one they are Send and Cancel.
  // singlePersonSheetDidEnd reads the answer by this order, so a change here needs one there.
  const bool withPerson = customer_ != nullptr;
  if (withPerson) {
    const std::string address = textValue(customer_, "email").value_or("");
    alert->setInformativeText(ns::formatText(
        localized("SEND_EMAIL_TO_CONTACT \u2018%@\u2019 OR_ADD_ADDRESS \u2018%@\u2019?"), address,
        fieldOf(row, "Email")));
    alert->addButton(localized("ADD_TO_CONTACT"));
  } else {
    alert->setInformativeText(
        ns::formatText(localized("SEND_EMAIL_TO_CONTACT \u2018%@\u2019?"), fieldOf(row, "Email")));
  }
  alert->addButton(localized("SEND"));
  alert->addButton(localized("CANCEL"));
  // The count goes along with the handler because the first button means Add among three but Send
  // among two.
  const long buttons = static_cast<long>(alert->buttons().size());
  const std::weak_ptr<Search> weakSelf = std::static_pointer_cast<Search>(self());
  phase_ = Phase::singleAlert;
  alert->beginSheetModalForWindow(parentWindow(), [weakSelf, buttons, row](long code) {
    if (const auto me = weakSelf.lock()) me->singlePersonSheetDidEnd(code, buttons, row);
  });
}

void SearchPersonController::singlePersonSheetDidEnd(long returnCode, long buttons,
                                                     const ns::Value& row) {
  phase_ = Phase::idle;
  // With three buttons the first code gives Add and the next gives Send; with two the first gives
  // Send. Other codes, Cancel among them, leave 0 and nothing more happens.
  long action = 0;
  if (buttons == 2 && returnCode == ui::kAlertFirstButtonReturn) action = kSearchActionSend;
  if (buttons == 3 && returnCode == ui::kAlertFirstButtonReturn) action = kSearchActionAddAddress;
  if (buttons == 3 && returnCode == ui::kAlertFirstButtonReturn + 1) action = kSearchActionSend;
  if (action == 0) return;
  const std::weak_ptr<Search> weakSelf = std::static_pointer_cast<Search>(self());
  // Waits for a later turn of the main queue, so the alert's handler has returned before another
  // alert or a message editor opens. The row is copied into the block, as the reference may not
  // last that long.
  ns::Queue::main().async([weakSelf, row, action] {
    if (const auto me = weakSelf.lock()) me->processFoundPersonInfo(row, action);
  });
}

void SearchPersonController::presentSearchResults(const std::vector<ns::Value>& rows) {
  endSearchSheet();
  // Stored before the table reloads, since the table's data source reads its row count and texts
  // from this list.
  results_ = rows;
  const auto sheet = outlets_.resultsWindow;
  if (const auto table = outlets_.resultsTableView.lock()) {
    table->reloadData();
    table->deselectAll();
  }
  // Called directly so that the buttons match the cleared selection even if no selection notice
  // comes.
  validateListButtons();
  // Arranged anew for each list, as the person may be there for one showing and absent for the
  // next.
  arrangeListButtons();
  const auto parent = parentWindow();
  if (!sheet || !parent) return;
  const std::weak_ptr<Search> weakSelf = std::static_pointer_cast<Search>(self());
  const std::weak_ptr<ui::Window> weakSheet = sheet;
  if (ui::beginSheet(sheet, parent, [weakSelf, weakSheet](long) {
        if (const auto me = weakSelf.lock()) me->personSheetDidEnd(weakSheet.lock());
      })) {
    // Set for a sheet that was really shown; otherwise the controller would count as busy with
    // nothing on screen.
    phase_ = Phase::listSheet;
  }
}

void SearchPersonController::arrangeListButtons() {
  const auto send = outlets_.selectSendEmailButton.lock();
  const auto add = outlets_.selectAddEmailButton.lock();
  const auto row = send ? send->superview() : nullptr;
  if (!add || !row) return;
  // With a person Add (the address) is the default button and stands right of Send, 12 points
  // apart; without one Send takes Add's place, 20 points from the right edge, and is the default.
  const bool withPerson = customer_ != nullptr;
  (withPerson ? add : send)->setKeyEquivalent("\r");
  (withPerson ? send : add)->setKeyEquivalent("");
  const auto made =
      withPerson
          ? ui::constraintsWithVisualFormat("|-[sendButtonView]-12-[addButtonView]-|", {},
                                            {{"sendButtonView", send}, {"addButtonView", add}})
          : ui::constraintsWithVisualFormat("|-[buttonView]-20-|", {}, {{"buttonView", send}});
  // The format's second constraint is the one right of Send: the spacing to Add, or the edge.
  if (!made || made->size() < 2) {
    QVL_LOG_ERROR("The list sheet's buttons could not be arranged");
    return;
  }
  // The old trailing constraint goes before the new one is added, or the two would both fix Send's
  // right side. With a person, the constraint added is the 12 points between Send and Add; the
  // others made from the format are not used.
  const auto placed = row->constraintsFor(*send, ui::LayoutAttribute::trailing);
  if (!placed.empty()) row->removeConstraint(*placed.front());
  row->addConstraint((*made)[1]);
}

// Runs on each selection change of the table and once when a list is shown. Without a table both
// buttons are off.
void SearchPersonController::validateListButtons() {
  const auto table = outlets_.resultsTableView.lock();
  const bool selected = table && table->numberOfSelectedRows() > 0;
  if (const auto send = outlets_.selectSendEmailButton.lock()) send->setEnabled(selected);
  if (const auto add = outlets_.selectAddEmailButton.lock()) add->setEnabled(selected);
}

// Gives "Ann Lee (Paris)", or just "Ann Lee" when the row has no city. An index outside the list
// gives empty text.
std::string SearchPersonController::rowText(long row) const {
  if (row < 0 || row >= numberOfRows()) return {};
  const ns::Value& result = results_[static_cast<std::size_t>(row)];
  std::string city = fieldOf(result, "City");
  std::string text = searchRowName(result);
  if (!city.empty()) text += " (" + city + ")";
  return text;
}

void SearchPersonController::personSelectedFromList(const Id& sender) {
  const auto control = std::dynamic_pointer_cast<ui::Control>(sender);
  // The tag is both answer and action: 0 cancels, and another value goes to processFoundPersonInfo
  // as it is. The list buttons' tags must therefore equal the kSearchAction constants.
  const long tag = control ? control->tag() : 0;
  if (outlets_.resultsWindow) ui::endSheet(*outlets_.resultsWindow, tag);
  // A copy, not a pointer into results_, because the list is cleared at the end of this method.
  std::optional<ns::Value> row;
  const auto table = outlets_.resultsTableView.lock();
  if (tag != 0 && table && !table->selectedRowIndexes().empty()) {
    const long first = *table->selectedRowIndexes().begin();
    if (first >= 0 && first < numberOfRows()) row = results_[static_cast<std::size_t>(first)];
  }
  // A block is called on Cancel too, with null and true. Without a block, Cancel or a missing
  // selection does nothing more.
  if (completionBlock_) {
    callBlock(row, tag == 0);
  } else if (tag != 0 && row) {
    processFoundPersonInfo(*row, tag);
  }
  // Emptied before the reload, so the table finds no rows and drops the old ones.
  results_.clear();
  if (table) {
    table->reloadData();
    table->deselectAll();
  }
}

void SearchPersonController::processFoundPersonInfo(const ns::Value& row, long action) {
  // Adding needs the message's person, whose address is the one added. Without a person this
  // action falls through to writing a message.
  if (action == kSearchActionAddAddress && customer_) {
    const std::string address = textValue(customer_, "email").value_or("");
    // Tried in this order, and the first empty one takes the address. If "Email" is filled and
    // "EmailAddress2" is empty, the address goes to "EmailAddress2" and "EmailAddress3" is not
    // looked at.
    static constexpr std::array<std::string_view, 3> kFields{"Email", "EmailAddress2",
                                                             "EmailAddress3"};
    for (const auto field : kFields) {
      if (!fieldOf(row, field).empty()) continue;
      const auto sidebar = sidebarController();
      if (const Id client = sidebar ? objc::send<Id>(sidebar, "remoteController") : Id()) {
        objc::send<std::string(Id, Id)>(
            client,
            "updateContact:withDictionary:", Id(ns::ValueObject::make(fieldValue(row, "Id"))),
            Id(ns::ValueObject::make(ns::Dictionary{{std::string(field), address}})));
      }
      foundPerson_.reset();
      return;
    }
    // Reached when the three address fields are all filled; the contact is left as it is and the
    // user is told.
    auto alert = ui::Alert::make();
    alert->setIconPath(core::pluginIconPath());
    alert->setMessageText(
        ns::formatText(localized("CONTACT %@ HAS_NO_MORE_EMAIL_ADDRESSES"), searchRowName(row)));
    alert->setInformativeText(
        ns::formatText(localized("CANNOT_ADD_EMAIL %@ TO_INFUSIONSOFT"), address));
    alert->addButton("OK");
    alert->beginSheetModalForWindow(parentWindow(), {});
    foundPerson_.reset();
    return;
  }
  // The name of the first argument differs by system version, while the argument types are the
  // same, so one call serves both.
  const char* selector = core::MRPOSVersion() >= 13
                             ? "openMessageEditorWithMessageBody:headers:activatingApp:"
                             : "openMessageEditorWithParsedMessage:headers:activatingApp:";
  const Id compose =
      objc::send<Id(Id, Id, bool)>(mail::sharedApplication(), selector, Id(), Id(), true);
  const std::string address = fieldOf(row, "Email");
  // Without an address for the contact the editor still opens, just with no recipient filled in.
  if (compose && !address.empty()) {
    const Id headers = objc::send<Id>(compose, "headersEditor");
    objc::send<void(Id)>(headers, "appendAddressesForToHeader:",
                         Id(ns::ArrayObject::make({ns::ValueObject::make(address)})));
  }
  foundPerson_.reset();
}

void SearchPersonController::showErrorTitle(const std::string& text, double seconds) {
  const auto title = outlets_.titleField.lock();
  const auto error = outlets_.errorTitleField.lock();
  if (error) {
    error->setStringValue(text);
    error->setAlphaValue(1);
  }
  if (title) title->setAlphaValue(0);
  // Numbers the showings. If a second error title comes before the first has run out, the first
  // block finds 2 where it holds 1 and leaves the titles alone, so the second stays for its full
  // time.
  const unsigned showing = ++errorTitleShowing_;
  const std::weak_ptr<Search> weakSelf = std::static_pointer_cast<Search>(self());
  ns::Queue::main().after(seconds, [weakSelf, showing] {
    const auto me = weakSelf.lock();
    if (!me || me->errorTitleShowing_ != showing) return;  // a later error title holds on
    if (const auto t = me->outlets_.titleField.lock()) t->setAlphaValue(1);
    if (const auto e = me->outlets_.errorTitleField.lock()) e->setAlphaValue(0);
  });
}

}  // namespace qv::sidebar

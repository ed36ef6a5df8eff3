#pragma once

// The person search, runtime class "MRPSearchPersonController" (a window controller made from the
// window interface "MRPSearchPersonWindow"): a sheet on a viewer window in which the user finds a
// CRM contact by first name, last name and company. One result is offered in an alert, several in
// a list sheet; the chosen contact gets a new message, or the address of the message's person in
// its first free e-mail field, or goes to the caller's completion block instead.
//
// Only the answer to this window's own search ends it: a result notice whose request identifier
// (MRPRequestIdentifier) is the one the search's time-out carries as "RequestID". A search that
// sent nothing (no identifier) ends only by its time-out, 10 s later. While a sheet of the search
// is up (the search sheet, the one-result alert or the list sheet), showing again brings it to
// the front and changes nothing: the person, the parent window and the block stay. The list
// sheet's Send and Add are enabled only while a row is selected; with a person Add is its default
// button (Return) right of Send, without one Send takes Add's place and is the default.
//
// Between an answer and its outcome the run loop runs for 0.1 s (the sheet's buttons are on
// again meanwhile); an outcome whose sheet was closed, shown anew or searched again meanwhile is
// dropped.
//
// Runtime interface: initWithWindowNibName:, windowDidLoad, loadWindowContents, showAsSheet:,
// doneWithWindow:, searchCustomerDone:, searchCustomerTimedOut:, personSelectedFromList:,
// showErrorTitle:forDuration:, isShowingSearch, numberOfRowsInTableView:,
// tableView:objectValueForTableColumn:row:; properties sidebarController, customer,
// parentWindow, completionBlock (a block void(row or nil, cancelled)), foundPerson,
// searchResultList, windowTitle, windowDescription, and the outlets titleField, errorTitleField,
// firstNameField, lastNameField, companyField, busyView, cancelButton, addButton, resultsWindow,
// resultsTableView, selectSendEmailButton, selectAddEmailButton. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/value.h"
#include "plugin/sidebar/editors/busy_view.h"

namespace qv::sidebar {

inline constexpr const char* kSearchPersonControllerClass = "MRPSearchPersonController";
inline constexpr const char* kSearchPersonWindowInterface = "MRPSearchPersonWindow";
inline constexpr double kSearchPersonTimeout = 10.0;
inline constexpr double kNotFoundTitleSeconds = 4.0;
// How long the run loop runs between the answer and its outcome.
inline constexpr double kSettleSeconds = 0.1;
inline constexpr const char* kSearchContactTimeoutNotification =
    "MRPSearchContactTimeoutNotification";
// The list sheet's actions (button tags).
inline constexpr long kSearchActionCancel = 0;
inline constexpr long kSearchActionAddAddress = 1;
inline constexpr long kSearchActionSend = 2;

class SearchPersonController final : public ui::WindowController {
 public:
  explicit SearchPersonController(objc::Class* cls) noexcept : WindowController(cls) {}
  ~SearchPersonController() override;

  struct Outlets {
    std::weak_ptr<ui::TextField> titleField, errorTitleField, firstNameField, lastNameField,
        companyField;
    std::weak_ptr<BusyView> busyView;
    std::weak_ptr<ui::Button> cancelButton, addButton, selectSendEmailButton, selectAddEmailButton;
    std::shared_ptr<ui::Window> resultsWindow;
    std::weak_ptr<ui::TableView> resultsTableView;
  };
  Outlets& outlets() { return outlets_; }

  objc::Id sidebarController() const { return sidebar_.lock(); }
  void setSidebarController(const objc::Id& sidebar) { sidebar_ = sidebar; }
  const objc::Id& customer() const { return customer_; }
  void setCustomer(const objc::Id& customer);
  std::shared_ptr<ui::Window> parentWindow() const { return parentWindow_.lock(); }
  void setParentWindow(const objc::Id& window);
  const objc::Id& completionBlock() const { return completionBlock_; }
  void setCompletionBlock(const objc::Id& block);
  const std::optional<ns::Value>& foundPerson() const { return foundPerson_; }
  const std::vector<ns::Value>& searchResultList() const { return results_; }
  // The request identifier the running search's time-out carries; nothing while none runs.
  std::optional<std::string> runningRequest() const;
  // Whether a sheet of the search is up (see above).
  bool isShowingSearch() const { return phase_ != Phase::idle; }

  void windowDidLoad();
  void loadWindowContents();
  void showAsSheet();
  void doneWithWindow(const objc::Id& sender);
  void searchCustomerTimedOut(const ns::Timer& timer);
  void searchCustomerDone(const ns::Notification& notification);
  void presentSingleResult(const ns::Value& row);
  void presentSearchResults(const std::vector<ns::Value>& rows);
  void personSelectedFromList(const objc::Id& sender);
  void singlePersonSheetDidEnd(long returnCode, long buttons, const ns::Value& row);
  void processFoundPersonInfo(const ns::Value& row, long action);
  void showErrorTitle(const std::string& text, double seconds);

  long numberOfRows() const { return static_cast<long>(results_.size()); }
  // The row's name and city, as the list shows it.
  std::string rowText(long row) const;

 private:
  enum class Phase { idle, searchSheet, singleAlert, listSheet };

  void personSheetDidEnd(const std::shared_ptr<ui::Window>& sheet);
  void endSearchSheet();
  void setSearching(bool searching);
  void validateListButtons();
  // The list sheet's default button and the place of Send in its button row, for the person.
  void arrangeListButtons();
  void callBlock(const std::optional<ns::Value>& row, bool cancelled);

  Outlets outlets_;
  objc::WeakId sidebar_;
  objc::Id customer_;
  std::weak_ptr<ui::Window> parentWindow_;
  objc::Id completionBlock_;
  std::optional<ns::Value> foundPerson_;
  std::vector<ns::Value> results_;
  std::shared_ptr<ns::Timer> searchTimer_;
  std::string timerRequestId_;  // the time-out's "RequestID"
  ns::ObserverToken resultsObserver_, selectionObserver_;
  Phase phase_ = Phase::idle;
  unsigned turns_ = 0;  // counts showings and searches started
  unsigned errorTitleShowing_ = 0;
};

// "Name", "First Last": the row's first name, then a blank (when there is a first name) and its
// last name.
std::string searchRowName(const ns::Value& row);

}  // namespace qv::sidebar

#pragma once

// The add-person window, runtime class "MRPEditPersonController" (a window controller made from
// the window interface "MRPEditPersonWindow"): the "Add New Customer" form, prefilled from a
// message's person (MRPCustomer), that sends the person to the CRM with a time-out of 10 s, then
// opts the address in or out, sends the tags picked in the tag sheet and reloads the sidebar.
//
// Only the answer to this window's own add counts: a success or failure notice whose request
// identifier (MRPRequestIdentifier) is the add's ("RequestID" of its time-out). Another window's
// add never ends this one nor sends opt-ins and tags for its contact. While an add is in flight, a
// showing brings the window forward and changes nothing (person, form and block stay); the new
// caller's block gets its own person and YES (not added) on a later turn. Completion blocks always
// run on a later turn of the main queue.
//
// The tag sheet holds a QVLEmbeddedTagsController, found by name when the sheet is first opened;
// while that class is missing the sheet opens nothing (one log line). The sheet tells the picker
// viewWillAppear and viewWillDisappear; an ending with 1 (the picker's Add) takes the person's tag
// summary into tagNames, which announces each change by key-value notice. The window is centred
// when it loads.
//
// Runtime interface: initWithWindow:, windowDidLoad, showWindow:completionBlock:, showWindow:,
// loadWindowContents, fillObjectFromForm, doneWithWindow:, showTagsController:,
// tagDialogFinished:, addCustomerDone:, appSettingsChanged:, isAdding, the combo boxes' data
// source (numberOfItemsInComboBox:, comboBox:objectValueForItemAtIndex:,
// comboBox:indexOfItemWithStringValue:, comboBox:completedString:); properties sidebarController,
// customer, tagNames, editCompletionBlock (a block void(person, not added)), addTagsController,
// tagsDialog, windowTitle, windowDescription, countryNames, personTypes, leadSources (texts) and
// the outlets of the form. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/combo_box.h"
#include "platform/appkit/control.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/value.h"
#include "plugin/sidebar/editors/busy_view.h"
#include "plugin/sidebar/editors/embedded_tags_controller.h"

namespace qv::sidebar {

inline constexpr const char* kEditPersonControllerClass = "MRPEditPersonController";
inline constexpr const char* kEditPersonWindowInterface = "MRPEditPersonWindow";
inline constexpr const char* kEmbeddedTagsClosedNotification =
    kEmbeddedTagsControllerClosedNotification;
inline constexpr const char* kAddTimeoutCustomerNotification = "MRPAddTimeoutCustomerNotification";
inline constexpr double kAddPersonTimeout = 10.0;
// The combo boxes' tags.
inline constexpr long kPersonTypeComboTag = 1;
inline constexpr long kLeadSourceComboTag = 2;
inline constexpr long kCountryComboTag = 3;

// A lead source of the CRM cache.
struct LeadSourceItem {
  ns::Value identifier;
  std::string name;
};

class EditPersonController final : public ui::WindowController {
 public:
  explicit EditPersonController(objc::Class* cls) noexcept : WindowController(cls) {}
  ~EditPersonController() override;

  struct Outlets {
    std::weak_ptr<ui::TextField> firstName, lastName, email, workPhone, mobilePhone, fax, nickname,
        jobTitle, company, website, address1, address2, city, state, postalCode;
    std::weak_ptr<ui::ComboBox> leadSource, personType, country;
    std::weak_ptr<BusyView> busyView;
    std::weak_ptr<ui::Button> cancelButton, addButton, optInCheckbox;
  };
  Outlets& outlets() { return outlets_; }

  objc::Id sidebarController() const { return sidebar_.lock(); }
  void setSidebarController(const objc::Id& sidebar) { sidebar_ = sidebar; }
  const objc::Id& customer() const { return customer_; }
  // While an add is in flight the person stays; the one given waits for the showing that follows.
  void setCustomer(const objc::Id& customer);
  const std::optional<std::string>& tagNames() const { return tagNames_; }
  const objc::Id& editCompletionBlock() const { return block_; }
  const objc::Id& addTagsController() const { return tagsController_; }
  void setAddTagsController(const objc::Id& controller) { tagsController_ = controller; }
  const std::shared_ptr<ui::Window>& tagsDialog() const { return tagsDialog_; }
  bool isAdding() const { return addTimer_ != nullptr; }
  const std::string& addRequest() const { return addRequestId_; }

  // The combo boxes' lists (see the data source).
  static const std::vector<std::string>& countryNames();
  std::vector<std::string> personTypes() const;
  std::vector<LeadSourceItem> leadSources() const;

  void registerForLife();
  void windowDidLoad();
  void showWindow(const objc::Id& block);
  void loadWindowContents();
  void fillObjectFromForm();
  void doneWithWindow(const objc::Id& sender);
  void showTagsController();
  void tagDialogFinished(const ns::Notification& notification);
  void addCustomerTimedOut(const ns::Timer& timer);
  void addCustomerDone(const ns::Notification& notification);
  void appSettingsChanged(const ns::Notification& notification);

  // The data source of the three combo boxes, told apart by their tags.
  long numberOfItems(const objc::Id& comboBox) const;
  std::optional<std::string> itemAt(const objc::Id& comboBox, long index) const;
  long indexOfItem(const objc::Id& comboBox, const std::string& text) const;
  std::string completedString(const objc::Id& comboBox, const std::string& typed) const;

 private:
  std::vector<std::string> listOf(const objc::Id& comboBox) const;
  // With its key-value change notice.
  void setTagNames(std::optional<std::string> names);
  void add();
  void setBusy(bool busy);
  void endAdd();
  void callBlockLater(const objc::Id& block, const objc::Id& person, bool notAdded);
  void presentError(const objc::Id& error);
  objc::Id client() const;

  Outlets outlets_;
  objc::WeakId sidebar_;
  objc::Id customer_;
  objc::Id waitingCustomer_;  // set while an add is in flight
  std::optional<std::string> tagNames_;
  objc::Id block_;
  objc::Id tagsController_;
  std::shared_ptr<ui::Window> tagsDialog_;
  std::shared_ptr<ns::Timer> addTimer_;
  std::string addRequestId_;  // the time-out's "RequestID"
  std::vector<ns::ObserverToken> lifeObservers_, addObservers_;
};

}  // namespace qv::sidebar

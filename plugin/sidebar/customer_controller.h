#pragma once

// The person pane, runtime class "MRPCustomerController" (a view controller whose view comes from
// the interface "MRPCustomerView"): the CRM contact of the selected message. Its card shows the
// person's name, company and address, with links to the contact's page in the CRM's web
// application and to a map of the address, a copy command and an action menu; below it five
// section tables (person_sections.h), whose data source and delegate it is. The card and the
// headers follow the change notices of its key paths through the person ("customer.tasks"), so a
// new person refreshes them as a change of the person's own values does.
//
// Runtime interface: the view controller's, and
//   customer / setCustomer: (with change notices), customerInfusionsoftURLString (nil for a person
//   who is not a CRM contact, or for an account name that is not one host label),
//   imageToolTip, googleMapsToolTip → text or nil
//   outlets: findPersonButton, hideableSectionView, scrollviewContainerBox, actionMenu, the five
//     tables (taskTableView, noteTableView, fileboxTableView, sequenceTableView, tagTableView)
//   openInfusionsoftPageForCustomer:, openGoogleMapsForCustomer:, copyUserContents:,
//   actionButtonPressed:, toggleAddressInfo:, keyDown:proxyResponder:
//   numberOfRowsInTableView:, tableView:objectValueForTableColumn:row:, tableView:heightOfRow:
// Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/view_controller.h"
#include "platform/objc/key_path.h"
#include "platform/objc/observing.h"
#include "plugin/sidebar/person_sections.h"

namespace qv::sidebar {

// How much the section box shrinks while the address section shows.
inline constexpr double kAddressSectionHeight = 65.0;

class CustomerController final : public ui::ViewController {
 public:
  explicit CustomerController(objc::Class* cls) noexcept : ViewController(cls) {}

  objc::Id customer() const { return customer_; }
  void setCustomer(const objc::Id& customer);

  // The contact's page in the CRM's web application; sets imageToolTip as it goes.
  std::optional<std::string> customerInfusionsoftURLString();
  const std::optional<std::string>& imageToolTip() const { return imageToolTip_; }
  std::optional<std::string> googleMapsToolTip() const;

  void openInfusionsoftPage();
  void openGoogleMaps();
  void copyUserContents();
  void actionButtonPressed(const objc::Id& button);
  void toggleAddressInfo(const objc::Id& toggle);
  void keyDown(const objc::Id& event, const objc::Id& proxy);

  // Data source and delegate of the section tables.
  long numberOfRows(const objc::Id& table) const;
  objc::Id objectValue(const objc::Id& table, long row) const;
  static double heightOfRow(const objc::Id& table);
  // The person's collection of the section.
  std::vector<objc::Id> collection(const PersonSection& section) const;

  // Wake-up: the address section clear, the tables' actions and header arrows, the card filled.
  void awakeFromNib();
  // Fills the card from the person.
  void showPerson();
  // One section's header title, then its rows again.
  void refreshSection(const PersonSection& section);

  std::shared_ptr<ui::TableView> table(const PersonSection& section) const;
  void setTable(std::string_view outlet, const objc::Id& table);

  // Outlets.
  std::shared_ptr<ui::Button> findPersonButton() const { return findPerson_.lock(); }
  void setFindPersonButton(const std::shared_ptr<ui::Button>& button) { findPerson_ = button; }
  std::shared_ptr<ui::View> hideableSectionView() const { return hideable_.lock(); }
  void setHideableSectionView(const objc::Id& view) { hideable_ = ui::as<ui::View>(view); }
  std::shared_ptr<ui::View> scrollviewContainerBox() const { return box_.lock(); }
  void setScrollviewContainerBox(const objc::Id& box) { box_ = ui::as<ui::View>(box); }
  std::shared_ptr<ui::Menu> actionMenu() const { return actionMenu_; }
  // Kept: the interface's menu belongs to no view.
  void setActionMenu(const objc::Id& menu) { actionMenu_ = ui::as<ui::Menu>(menu); }
  void setNameField(const std::shared_ptr<ui::TextField>& field) { name_ = field; }
  void setCompanyField(const std::shared_ptr<ui::TextField>& field) { company_ = field; }
  void setAddressField(const std::shared_ptr<ui::TextField>& field) { address_ = field; }
  std::shared_ptr<ui::TextField> nameField() const { return name_.lock(); }
  std::shared_ptr<ui::TextField> companyField() const { return company_.lock(); }
  std::shared_ptr<ui::TextField> addressField() const { return address_.lock(); }

 private:
  void observeCustomer();
  void announce(std::string_view key);

  objc::Id customer_;
  std::optional<std::string> imageToolTip_;
  std::vector<objc::KeyPathObservation> observations_;
  std::weak_ptr<ui::Button> findPerson_;
  std::weak_ptr<ui::View> hideable_;
  std::weak_ptr<ui::View> box_;
  std::shared_ptr<ui::Menu> actionMenu_;
  std::weak_ptr<ui::TextField> name_;
  std::weak_ptr<ui::TextField> company_;
  std::weak_ptr<ui::TextField> address_;
  std::array<std::weak_ptr<ui::TableView>, kPersonSections.size()> tables_;
};

}  // namespace qv::sidebar

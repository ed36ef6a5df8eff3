#pragma once

// The person pane, runtime class "MRPCustomerController" (a view controller whose view comes from
// the interface "MRPCustomerView"): the CRM contact of the selected message. This is its frame:
// the person it shows (customer), the person's name and address, and the find-person button the
// sidebar points at the viewer's person search; the sections, cells and actions come with the
// rest of the pane.
//
// Runtime interface: the view controller's, customer / setCustomer: (with key-value change
// notices), findPersonButton. Main thread only.

#include <memory>

#include "platform/appkit/control.h"
#include "platform/appkit/view_controller.h"

namespace qv::sidebar {

class CustomerController final : public ui::ViewController {
 public:
  explicit CustomerController(objc::Class* cls) noexcept : ViewController(cls) {}

  objc::Id customer() const { return customer_; }
  void setCustomer(const objc::Id& customer);

  std::shared_ptr<ui::Button> findPersonButton() const { return findPerson_.lock(); }
  void setFindPersonButton(const std::shared_ptr<ui::Button>& button) { findPerson_ = button; }
  void setNameField(const std::shared_ptr<ui::TextField>& field) { name_ = field; }
  void setAddressField(const std::shared_ptr<ui::TextField>& field) { address_ = field; }
  std::shared_ptr<ui::TextField> nameField() const { return name_.lock(); }
  std::shared_ptr<ui::TextField> addressField() const { return address_.lock(); }

  // Fills the name and address from the person.
  void showPerson();

 private:
  objc::Id customer_;
  std::weak_ptr<ui::Button> findPerson_;
  std::weak_ptr<ui::TextField> name_;
  std::weak_ptr<ui::TextField> address_;
};

}  // namespace qv::sidebar

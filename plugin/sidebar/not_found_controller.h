#pragma once

// The not-found pane, runtime class "MRPNotAvailableController" (a view controller whose view comes
// from the interface "MRPNotAvailableView"): what the sidebar shows when the selected message's
// person is not a CRM contact, or not yet known to be one, when no single message is selected,
// and when a connection or sign-in error is to be shown. The sidebar gives it the person and the
// errors; the pane holds them for its texts and fades its information area in over 0.2 seconds
// while an error is on display, and out when it is cleared (the person stays).
//
// Runtime interface: the view controller's, awakeFromNib, and accessors of customer,
// connectionError, messageError and displayError (errors as NSError objects), infoView,
// userImageButton. Each setter brackets its change with key-value change notices under the
// property's name. Main thread only.

#include <memory>

#include "platform/appkit/control.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "platform/objc/observing.h"

namespace qv::sidebar {

// The information area's fade each time the displayed error changes.
inline constexpr double kErrorFadeDuration = 0.2;

class NotFoundController final : public ui::ViewController {
 public:
  explicit NotFoundController(objc::Class* cls) noexcept : ViewController(cls) {}

  void awakeFromNib();
  void tearDown();

  objc::Id customer() const { return customer_; }
  void setCustomer(const objc::Id& customer);
  objc::Id connectionError() const { return connectionError_; }
  void setConnectionError(const objc::Id& error);
  objc::Id messageError() const { return messageError_; }
  void setMessageError(const objc::Id& error);
  objc::Id displayError() const { return displayError_; }
  void setDisplayError(const objc::Id& error);

  std::shared_ptr<ui::View> infoView() const { return infoView_.lock(); }
  void setInfoView(const std::shared_ptr<ui::View>& view) { infoView_ = view; }
  void setPersonField(const std::shared_ptr<ui::TextField>& field) { personField_ = field; }
  void setErrorTitleField(const std::shared_ptr<ui::TextField>& field) { titleField_ = field; }
  void setErrorTextField(const std::shared_ptr<ui::TextField>& field) { textField_ = field; }
  std::shared_ptr<ui::TextField> errorTextField() const { return textField_.lock(); }
  std::shared_ptr<ui::TextField> personField() const { return personField_.lock(); }

 private:
  void displayErrorChanged();
  void showPerson();

  objc::Id customer_;
  objc::Id connectionError_;
  objc::Id messageError_;
  objc::Id displayError_;
  std::weak_ptr<ui::View> infoView_;
  std::weak_ptr<ui::TextField> personField_;
  std::weak_ptr<ui::TextField> titleField_;
  std::weak_ptr<ui::TextField> textField_;
  objc::Observation displayObservation_;
};

}  // namespace qv::sidebar

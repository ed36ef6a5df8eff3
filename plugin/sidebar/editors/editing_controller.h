#pragma once

// The base of the sidebar's editors, runtime class "MRPEditingController" (a view controller): the
// contract between an editor pane and the sidebar. The sidebar makes each editor once with
// initWithNibName:bundle:sidebarController:, sets its record (`object`) before every push, shows
// the editor's busy view and calls updateRemoteController: when Add is clicked, and pops the editor
// on Cancel (goBack:).
//
// The overridable steps run in this order: viewWillShow, viewWillHide, loadViewContents,
// updateRemoteController:, validateAddButton. Each runtime method calls the C++ virtual, so an
// editor class derived in C++ is reached by name, and an override reaches its base by naming the
// base class.
//
// One save at a time: from updateRemoteController: until the editor is shown again, a save is in
// flight. When the CRM refuses it with a fault (the client's support-error notice naming the
// save's request), the save ends, the reason is shown under the form and what was typed stays.
// Add and Cancel stay off meanwhile, whatever validateAddButton is asked (typing during a
// save brings neither back), and isSaving answers YES so the sidebar's Add action does nothing.
// The save's request identifier (saveIdentifier) is what the editor's answers are matched by.
//
// Runtime interface: initWithNibName:bundle:sidebarController:, object, setObject: (with change
// notices for "object"), sidebarController, cancelButton, addButton, busyView and their setters,
// viewWillShow, viewWillHide, loadViewContents, updateRemoteController: (the CRM client → the
// request identifier, "" for none), validateAddButton, isSaving. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/view_controller.h"
#include "plugin/sidebar/editors/busy_view.h"

namespace qv::sidebar {

inline constexpr const char* kEditingControllerClass = "MRPEditingController";
// The tag of the popups' placeholder items.
inline constexpr long kMRPNotSelectedTag = -999;

class SidebarController;

class EditingController : public ui::ViewController {
 public:
  explicit EditingController(objc::Class* cls) noexcept : ViewController(cls) {}

  void setSidebarController(const objc::Id& sidebar) { sidebar_ = sidebar; }
  objc::Id sidebarController() const { return sidebar_.lock(); }
  std::shared_ptr<SidebarController> sidebar() const;

  const objc::Id& object() const { return object_; }
  void setObject(const objc::Id& object);

  std::shared_ptr<ui::Button> cancelButton() const { return cancel_.lock(); }
  void setCancelButton(const std::shared_ptr<ui::Button>& button) { cancel_ = button; }
  std::shared_ptr<ui::Button> addButton() const { return add_.lock(); }
  void setAddButton(const std::shared_ptr<ui::Button>& button) { add_ = button; }
  std::shared_ptr<BusyView> busyView() const { return busy_.lock(); }
  void setBusyView(const std::shared_ptr<BusyView>& view) { busy_ = view; }
  // The line that says why the CRM did not take the last save; empty otherwise.
  std::shared_ptr<ui::TextField> saveErrorField() const { return saveError_.lock(); }
  void setSaveErrorField(const std::shared_ptr<ui::TextField>& field) { saveError_ = field; }

  // Base: hide the busy view with the note text, load the contents, Cancel on, validate Add. A new
  // showing ends any save in flight.
  virtual void viewWillShow();
  virtual void viewWillHide() {}
  virtual void loadViewContents() {}
  // Base: Add and Cancel off, a save in flight; no request.
  virtual std::optional<std::string> updateRemoteController(const objc::Id& client);
  // Add off, titled by whether the record is saved; then on when no save is in flight and the
  // editor's rule holds.
  void validateAddButton();
  // The editor's own Add rule; never by default.
  virtual bool addRuleHolds() { return false; }

  bool isSaving() const { return saving_; }
  // The CRM refused the save in flight: the save ends, the busy view goes, Cancel comes back, the
  // reason is shown and Add is validated again; the form keeps what was typed.
  void saveFailed(const std::string& reason);
  const std::optional<std::string>& saveIdentifier() const { return saveIdentifier_; }

  virtual void tearDown();

 protected:
  void setSaveIdentifier(std::optional<std::string> identifier) {
    saveIdentifier_ = std::move(identifier);
  }
  // The bundle's string-table text of the key.
  static std::string localized(std::string_view key);

 private:
  objc::WeakId sidebar_;
  objc::Id object_;
  std::weak_ptr<ui::Button> cancel_;
  std::weak_ptr<ui::Button> add_;
  std::weak_ptr<BusyView> busy_;
  std::weak_ptr<ui::TextField> saveError_;
  bool saving_ = false;
  std::optional<std::string> saveIdentifier_;
};

}  // namespace qv::sidebar

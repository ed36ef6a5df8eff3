/*
 * Registers the base class of the editors with the Objective-C runtime and gives each selector a
 * thin wrapper around a C++ method, so a send by name and a C++ call end in the same code. The
 * methods share the state of the save: updateRemoteController raises saving_, while viewWillShow
 * and saveFailed lower it and drop saveIdentifier_. validateAddButton reads that flag and the
 * editor's own rule, so it has to run again after either may have changed. The views are held
 * weakly and may be absent, so each is locked and tested before use.
 */
#include "plugin/sidebar/editors/editing_controller.h"

#include <string>

#include "platform/objc/observing.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Editor = EditingController;

void addEditorMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  objc::Class* const base = cls.superclass();
  // The superclass's initialiser runs first and the sidebar is stored after it. The link is weak,
  // so an editor never keeps its sidebar alive.
  add("initWithNibName:bundle:sidebarController:",
      objc::imp([base](Editor& self, SEL, std::string nib, Id bundle, Id sidebar) -> Id {
        const Id me =
            objc::sendSuper<Id>(&self, base, objc::sel("initWithNibName:bundle:"), nib, bundle);
        self.setSidebarController(sidebar);
        return me;
      }));
  // tearDown is virtual, so this one entry also runs a derived editor's clean-up, and it does so
  // before the superclass's dealloc.
  add("dealloc", objc::imp([base](Editor& self, SEL cmd) {
        self.tearDown();
        objc::sendSuper<void>(&self, base, cmd);
      }));
  add("object", objc::imp([](Editor& self, SEL) { return self.object(); }));
  add("setObject:", objc::imp([](Editor& self, SEL, Id object) { self.setObject(object); }));
  objc::addProperty(&cls, "object", "T@\"MRPModelObject\",&,N,V_object");
  add("sidebarController", objc::imp([](Editor& self, SEL) { return self.sidebarController(); }));
  add("cancelButton", objc::imp([](Editor& self, SEL) -> Id { return self.cancelButton(); }));
  add("setCancelButton:", objc::imp([](Editor& self, SEL, Id button) {
        self.setCancelButton(ui::as<ui::Button>(button));
      }));
  add("addButton", objc::imp([](Editor& self, SEL) -> Id { return self.addButton(); }));
  add("setAddButton:", objc::imp([](Editor& self, SEL, Id button) {
        self.setAddButton(ui::as<ui::Button>(button));
      }));
  add("saveErrorField", objc::imp([](Editor& self, SEL) -> Id { return self.saveErrorField(); }));
  add("setSaveErrorField:", objc::imp([](Editor& self, SEL, Id field) {
        self.setSaveErrorField(ui::as<ui::TextField>(field));
      }));
  add("busyView", objc::imp([](Editor& self, SEL) -> Id { return self.busyView(); }));
  add("setBusyView:",
      objc::imp([](Editor& self, SEL, Id view) { self.setBusyView(ui::as<BusyView>(view)); }));
  add("viewWillShow", objc::imp([](Editor& self, SEL) { self.viewWillShow(); }));
  add("viewWillHide", objc::imp([](Editor& self, SEL) { self.viewWillHide(); }));
  add("loadViewContents", objc::imp([](Editor& self, SEL) { self.loadViewContents(); }));
  // A missing request identifier crosses to the runtime side as the empty string.
  add("updateRemoteController:", objc::imp([](Editor& self, SEL, Id client) {
        return self.updateRemoteController(client).value_or(std::string());
      }));
  // The C++ method is not virtual. A subclass changes it by adding its own method under this
  // selector, and only a send reaches that one.
  add("validateAddButton", objc::imp([](Editor& self, SEL) { self.validateAddButton(); }));
  add("isSaving", objc::imp([](Editor& self, SEL) { return self.isSaving(); }));
}

const objc::ClassRegistrar kEditorRegistrar{{.name = kEditingControllerClass,
                                             .superclass = ui::kViewControllerClass,
                                             .factory = objc::instanceFactory<Editor>(),
                                             .setup = &addEditorMethods}};

}  // namespace

// Null when no sidebar was set, when it is gone, or when the object is of another class.
std::shared_ptr<SidebarController> EditingController::sidebar() const {
  return std::dynamic_pointer_cast<SidebarController>(sidebar_.lock());
}

// The notices must bracket the assignment: key-value observing takes the old value at the first
// and the new one at the second.
void EditingController::setObject(const Id& object) {
  objc::willChangeValueForKey(*this, "object");
  object_ = object;
  objc::didChangeValueForKey(*this, "object");
}

std::string EditingController::localized(std::string_view key) {
  return core::localizedOrKey(key);
}

// The save state is cleared and the contents are loaded before the validation, because Add stays
// off while saving_ is set and addRuleHolds may read the form.
void EditingController::viewWillShow() {
  saving_ = false;
  saveIdentifier_.reset();
  if (const auto error = saveErrorField()) error->setStringValue("");
  if (const auto busy = busyView()) {
    busy->setHidden(true);
    busy->setDescriptionString(localized("Please wait while I add the Note to Infusionsoft."));
  }
  loadViewContents();
  if (const auto cancel = cancelButton()) cancel->setEnabled(true);
  validateAddButton();
}

std::optional<std::string> EditingController::updateRemoteController(const Id&) {
  saving_ = true;
  if (const auto cancel = cancelButton()) cancel->setEnabled(false);
  if (const auto add = addButton()) add->setEnabled(false);
  return std::nullopt;
}

// Add goes off first and comes back only when both tests pass. Identifier 0 means a record not yet
// saved: 0 gives the title "Add to Infusionsoft", 57 gives "Set in Infusionsoft".
void EditingController::validateAddButton() {
  const auto add = addButton();
  if (!add) return;
  add->setEnabled(false);
  add->setTitle(integerValue(object_, "identifier") != 0 ? localized("Set in Infusionsoft")
                                                         : localized("Add to Infusionsoft"));
  if (!saving_ && addRuleHolds()) add->setEnabled(true);
}

void EditingController::saveFailed(const std::string& reason) {
  saving_ = false;
  saveIdentifier_.reset();
  if (const auto busy = busyView()) busy->setHidden(true);
  if (const auto cancel = cancelButton()) cancel->setEnabled(true);
  if (const auto error = saveErrorField()) {
    error->setStringValue(localized("Infusionsoft did not take this:") + " " + reason);
  }
  // Sent by name so that a class with its own validateAddButton, such as the tag picker, is
  // reached. saving_ is already false here, so Add can come back.
  objc::send<void>(self(), "validateAddButton");
}

// The record is the only strong reference held here; the sidebar and the views are weak.
void EditingController::tearDown() {
  object_ = nullptr;
}

}  // namespace qv::sidebar

#pragma once

// The note editor, runtime class "MRPNoteController" (an MRPEditingController, interface
// "MRPNoteView"): the pane in which the user writes a note for the shown person, a row of the CRM
// table "ContactAction" (record class MRPNote). It holds the title, the body, the action type and
// the CRM user the note belongs to, and saves through the CRM client's addOrUpdateAction:followUp:.
//
// While shown it watches the sidebar's user list, the CRM's answers to adds and updates and the
// arrival of the action types. Only the answer to its own save (the notice whose request
// identifier is the save's) takes it back and reloads the person's notes and tasks; the answer to
// another window's save changes nothing here.
//
// Wiring: the action popup sends changeAction: (which then sends elementChanged:), the user popup
// sends elementChanged:, which keeps selectedUser equal to the user popup's selected tag. A user
// whose full name is empty gets no item; two users of one name get one item each, each tagged with
// its own user's identifier.
//
// Runtime interface: the base's, awakeFromNib, outlets descriptionSectionView, menuSectionView,
// descriptionField, notesView, actionPopup, userPopup; selectedUser (long long),
// lastSelectedAction, note, reloadUserMenu, reloadActionMenu, fillObjectFromForm, hasChanges,
// changeAction:, elementChanged:, validateMenuItem:, addObjectCompleted:, appSettingsChanged:,
// updateRemoteController:withFollowupBlock:. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/popup_button.h"
#include "platform/appkit/text_view.h"
#include "platform/foundation/notification_center.h"
#include "platform/objc/observing.h"
#include "platform/xmlrpc/response.h"
#include "plugin/sidebar/editors/editing_controller.h"

namespace qv::sidebar {

inline constexpr const char* kNoteControllerClass = "MRPNoteController";
inline constexpr const char* kNoteInterface = "MRPNoteView";
inline constexpr const char* kNotSelectedTitle = "Not Selected";

// What the CRM client runs with the answer to a save (its follow-up block).
using SaveFollowUp = std::function<void(const xmlrpc::Response&)>;

class NoteController : public EditingController {
 public:
  explicit NoteController(objc::Class* cls) noexcept : EditingController(cls) {}

  struct Outlets {
    std::weak_ptr<ui::View> descriptionSection, menuSection;
    std::weak_ptr<ui::TextField> descriptionField;
    std::weak_ptr<ui::TextView> notesView;
    std::weak_ptr<ui::PopUpButton> actionPopup, userPopup;
  };
  Outlets& outlets() { return outlets_; }
  std::shared_ptr<ui::TextField> descriptionField() const {
    return outlets_.descriptionField.lock();
  }
  std::shared_ptr<ui::TextView> notesView() const { return outlets_.notesView.lock(); }
  std::shared_ptr<ui::PopUpButton> actionPopup() const { return outlets_.actionPopup.lock(); }
  std::shared_ptr<ui::PopUpButton> userPopup() const { return outlets_.userPopup.lock(); }

  long long selectedUser() const { return selectedUser_; }
  void setSelectedUser(long long user) { selectedUser_ = user; }
  const std::string& lastSelectedAction() const { return lastSelectedAction_; }

  virtual void awakeFromNib();
  void viewWillShow() override;
  void viewWillHide() override;
  void loadViewContents() override;
  std::optional<std::string> updateRemoteController(const objc::Id& client) override;
  bool addRuleHolds() override;

  // Base (both buttons off), the form into the record, then the record's cache form to the
  // client with the follow-up; the client's request identifier, kept as the save's.
  std::optional<std::string> updateRemoteController(const objc::Id& client, SaveFollowUp followUp);
  virtual void fillObjectFromForm();
  virtual bool hasChanges();
  void reloadUserMenu();
  void reloadActionMenu();

  void changeAction(const objc::Id& sender);
  void elementChanged(const objc::Id& sender);
  bool validateMenuItem(const objc::Id& item);
  void addObjectCompleted(const ns::Notification& notification);
  void appSettingsChanged(const ns::Notification& notification);

  void tearDown() override;

 protected:
  // The selected action item's title; empty without a selection.
  std::string selectedActionTitle() const;
  long selectedActionTag() const;

 private:
  Outlets outlets_;
  long long selectedUser_ = 0;
  std::string lastSelectedAction_;
  ns::ObserverToken descriptionObserver_, noteObserver_;
  std::vector<ns::ObserverToken> showingObservers_;
  objc::Observation usersObservation_;
};

}  // namespace qv::sidebar

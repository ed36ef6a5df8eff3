#pragma once

// The sequence editor, runtime class "MRPSequenceController" (an MRPEditingController, interface
// "MRPSequenceView"): the pane for the shown person's campaign sequences. Its record is an
// MRPSequence whose contactId is the person's.
//
// Two layouts. A new sequence (identifier 0): the account's campaigns in sequenceMenu (each item
// tagged with its campaign's identifier as it is added, so two campaigns of one name keep their
// own items), the chosen campaign's steps and Add ("Start Sequence") to start it for the person.
// A sequence the person is in: name and status, Pause or Restart by status (hidden when
// "Completed"), Remove (after the user confirms with "REMOVE"), the steps with an action column
// whose click reschedules that step, the next step marked with an arrow, and a link to the
// campaign's page in the CRM's web application (opened only when the account name is one host
// label; otherwise nothing opens and one line is logged).
//
// `action` is the request in flight (0 none, 1 start, 2 pause, 3 restart, 4 remove, 5 reschedule)
// and decides what a success means: a start or removal goes back, a pause or restart reloads the
// membership and stays, a reschedule reloads the next step and stays. Only the answers to the
// requests this editor started in this showing count (matched by the client's request
// identifier); the answers to another window's requests change nothing here.
//
// Runtime interface: the base's, awakeFromNib, the outlets sequenceMenu, detailsButton,
// editingView, sequenceNameField, sequenceStatusField, pauseRestartButton, removeButton,
// stepsContainer, stepsTableView; stepTextColumn, stepActionColumn, stepActionImage, action,
// setAction:, sequence, reloadSequenceMenu, insertNotSelectedItem, updatePauseRestartButton,
// updateDetailsLink, startStepsLoading, chooseSequence:, addSequence:, pauseRestartSequence:,
// removeSequence:, rescheduleSequenceStep:, showSequenceDetails:, validateMenuItem:,
// stepsUpdated:, stepRescheduled:, nextStepLoaded:, sequenceDataChanged:, sequenceUpdateFailed:,
// numberOfRowsInTableView:, tableView:objectValueForTableColumn:row:. Main thread only.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/cell.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/table_view.h"
#include "platform/foundation/notification_center.h"
#include "platform/objc/observing.h"
#include "plugin/sidebar/editors/editing_controller.h"

namespace qv::sidebar {

inline constexpr const char* kSequenceControllerClass = "MRPSequenceController";
inline constexpr const char* kSequenceInterface = "MRPSequenceView";
inline constexpr const char* kLoadingSequencesTitle = "Loading Sequences\u2026";
inline constexpr const char* kNextStepPrefix = "\u27A4 ";
inline constexpr const char* kOtherStepPrefix = "    ";
inline constexpr const char* kDetailsArrow = "\u279C";
inline constexpr double kActionColumnGap = 6.0;
// The Remove button's red, and the details link's sizes (the arrow's larger).
inline constexpr ui::RgbColor kRemoveTitleColor{0.679, 0.104, 0.048, 1.0};
inline constexpr double kDetailsFontSize = 11.0;
inline constexpr double kDetailsArrowFontSize = 14.0;

class SequenceController : public EditingController {
 public:
  explicit SequenceController(objc::Class* cls) noexcept : EditingController(cls) {}

  enum Action : int {
    kNone = 0,
    kStart = 1,
    kPause = 2,
    kRestart = 3,
    kRemove = 4,
    kReschedule = 5
  };

  struct Outlets {
    std::weak_ptr<ui::PopUpButton> sequenceMenu;
    std::weak_ptr<ui::Button> detailsButton, pauseRestartButton, removeButton;
    std::weak_ptr<ui::View> editingView, stepsContainer;
    std::weak_ptr<ui::TextField> sequenceNameField, sequenceStatusField;
    std::weak_ptr<ui::TableView> stepsTableView;
  };
  Outlets& outlets() { return outlets_; }
  std::shared_ptr<ui::PopUpButton> sequenceMenu() const { return outlets_.sequenceMenu.lock(); }
  std::shared_ptr<ui::Button> detailsButton() const { return outlets_.detailsButton.lock(); }
  std::shared_ptr<ui::Button> pauseRestartButton() const {
    return outlets_.pauseRestartButton.lock();
  }
  std::shared_ptr<ui::Button> removeButton() const { return outlets_.removeButton.lock(); }
  std::shared_ptr<ui::View> editingView() const { return outlets_.editingView.lock(); }
  std::shared_ptr<ui::View> stepsContainer() const { return outlets_.stepsContainer.lock(); }
  std::shared_ptr<ui::TextField> sequenceNameField() const {
    return outlets_.sequenceNameField.lock();
  }
  std::shared_ptr<ui::TextField> sequenceStatusField() const {
    return outlets_.sequenceStatusField.lock();
  }
  std::shared_ptr<ui::TableView> stepsTableView() const { return outlets_.stepsTableView.lock(); }
  const std::shared_ptr<ui::TableColumn>& stepTextColumn() const { return textColumn_; }
  const std::shared_ptr<ui::TableColumn>& stepActionColumn() const { return actionColumn_; }
  const objc::Id& stepActionImage() const { return actionImage_; }

  int action() const { return action_; }
  void setAction(int action) { action_ = action; }
  // The record as a sequence; nil when it is none.
  objc::Id sequence() const;

  virtual void awakeFromNib();
  void viewWillShow() override;
  void viewWillHide() override;
  void loadViewContents() override;
  std::optional<std::string> updateRemoteController(const objc::Id& client) override;
  bool addRuleHolds() override;
  // The base's, then titled "Start Sequence".
  void validateSequenceAddButton();

  void reloadSequenceMenu();
  void insertNotSelectedItem();
  void updatePauseRestartButton();
  void updateDetailsLink();
  void startStepsLoading();

  void chooseSequence(const objc::Id& sender);
  void addSequence(const objc::Id& sender);
  void pauseRestartSequence(const objc::Id& sender);
  void removeSequence(const objc::Id& sender);
  void rescheduleSequenceStep(const objc::Id& sender);
  void showSequenceDetails(const objc::Id& sender);
  bool validateMenuItem(const objc::Id& item);

  void stepsUpdated(const ns::Notification& notification);
  void stepRescheduled(const ns::Notification& notification);
  void nextStepLoaded(const ns::Notification& notification);
  void sequenceDataChanged(const ns::Notification& notification);
  void sequenceUpdateFailed(const ns::Notification& notification);

  long numberOfSteps() const;
  objc::Id stepValue(const objc::Id& column, long row) const;

  // The campaign's page in the CRM's web application; none (logged) when the account name is not
  // one host label, the CRM's web domain is unknown or the sequence has no identifier.
  std::optional<std::string> campaignPageAddress() const;

  void tearDown() override;

 private:
  // Sends the request to the client with the identifiers as numbers and keeps its identifier as
  // one of this showing's; false when the client took nothing.
  bool ask(const char* selector, long long first, std::optional<long long> second = std::nullopt);
  bool isMine(const ns::Notification& notification) const;
  void showBusy(bool shown);
  void enable(const std::shared_ptr<ui::Button>& button, bool enabled);
  bool hasActionColumn() const;

  Outlets outlets_;
  std::shared_ptr<ui::TableColumn> textColumn_, actionColumn_;
  objc::Id actionImage_;
  int action_ = kNone;
  std::set<std::string> requests_;
  std::vector<ns::ObserverToken> showingObservers_;
  objc::Observation sequencesObservation_;
};

}  // namespace qv::sidebar

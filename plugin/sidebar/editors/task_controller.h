#pragma once

// The task and appointment editor, runtime class "MRPTaskAppointmentController" (an
// MRPNoteController, interface "MRPTaskAppointmentView"): the note editor's title, body, action
// type and user, plus the kind (radio cell 100 task, 200 appointment), a priority and the dates:
// a task's start and completion, an appointment's start and end. One date section shows at a time;
// the other is transparent and parked at x = 300, and the popup section below moves by the
// difference of the two sections' heights. A saved item's kind is fixed.
//
// The pickers use the cell "MRPDatePickerCell", which can hold no date: any date before one second
// after 2001-01-01 00:00:00 UTC is stored as kMRPNoDate (that reference date) with hasNilValue set.
//
// A new task saved with a completion date goes out in two steps: first added without it, then,
// when the CRM answers the add with the new row's number, updated with it. The second step keeps
// the record and the date of the first: while that record is still the editor's, the picker gets
// the date back and the editor saves again as usual; when the user has since opened another item,
// only the first record is updated, with its own date, and the form is left alone.
//
// Runtime interface: the note editor's, outlets typeChoiceMatrix, taskDatesSectionView,
// apptDatesSectionView, priorityPopup, taskStartDate, taskCompletedDate, apptStartDate,
// apptEndDate; task, changeType:, changeType:withAnimation:, animationDidStop:finished:,
// removeCompletedDate:. Main thread only.

#include <memory>
#include <optional>

#include "platform/appkit/basic_animation.h"
#include "platform/appkit/date_picker.h"
#include "platform/appkit/matrix.h"
#include "plugin/sidebar/editors/note_controller.h"

namespace qv::sidebar {

inline constexpr const char* kTaskControllerClass = "MRPTaskAppointmentController";
inline constexpr const char* kTaskInterface = "MRPTaskAppointmentView";
inline constexpr const char* kDatePickerCellClass = "MRPDatePickerCell";
inline constexpr long kTaskCellTag = 100;
inline constexpr long kAppointmentCellTag = 200;
inline constexpr double kParkedSectionX = 300.0;
inline constexpr double kDateFadeDuration = 0.175;
inline constexpr double kSectionAdjustDuration = 0.4;
// The no-date sentinel: 2001-01-01 00:00:00 UTC.
inline constexpr ns::Date kMRPNoDate{978307200.0};

// A date picker cell that can show no date.
class NoDatePickerCell final : public ui::DatePickerCell {
 public:
  explicit NoDatePickerCell(objc::Class* cls) noexcept : DatePickerCell(cls) {}

  bool hasNilValue() const { return hasNilValue_; }
  bool shouldSendQuorvellaActionOnFocus() const { return sendsOnFocus_; }
  void setShouldSendQuorvellaActionOnFocus(bool sends) { sendsOnFocus_ = sends; }

  void setDateValue(const std::optional<ns::Date>& date);
  objc::Id textColor();

 private:
  bool hasNilValue_ = true;
  bool sendsOnFocus_ = false;
};

class TaskAppointmentController final : public NoteController {
 public:
  explicit TaskAppointmentController(objc::Class* cls) noexcept : NoteController(cls) {}

  struct DateOutlets {
    std::weak_ptr<ui::Matrix> typeChoice;
    std::weak_ptr<ui::View> taskSection, apptSection;
    std::weak_ptr<ui::PopUpButton> priority;
    std::weak_ptr<ui::DatePicker> taskStart, taskCompleted, apptStart, apptEnd;
  };
  DateOutlets& dateOutlets() { return dates_; }

  void awakeFromNib() override;
  void viewWillShow() override;
  void loadViewContents() override;
  void fillObjectFromForm() override;
  bool hasChanges() override;
  bool addRuleHolds() override;
  std::optional<std::string> updateRemoteController(const objc::Id& client) override;

  void changeType(const objc::Id& matrix, bool animate);
  void animationDidStop(const objc::Id& animation, bool finished);
  void removeCompletedDate();

 private:
  // The picker's date; kMRPNoDate when it has none.
  static ns::Date pickerDate(const std::shared_ptr<ui::DatePicker>& picker);
  static void setPickerDate(const std::shared_ptr<ui::DatePicker>& picker,
                            const std::optional<ns::Date>& date);
  // What the add's answer does for the record it was sent for.
  static void completeFollowUp(const std::weak_ptr<TaskAppointmentController>& editor,
                               const objc::Id& record, ns::Date completed, const objc::Id& client,
                               const xmlrpc::Response& answer);

  DateOutlets dates_;
};

}  // namespace qv::sidebar

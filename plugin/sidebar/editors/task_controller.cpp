/*
 * Runs the editor in which the user adds or changes a task or an appointment, and builds its
 * views. One record backs both kinds: its "appointment" flag decides which of two date sections is
 * on screen and which pickers are read. Values go from the record to the controls when the form
 * loads and back when it is filled; change detection and the Add rule compare the two. An empty
 * date is held as kMRPNoDate in the pickers, and a custom date cell hides it and replaces it with
 * the current time on focus. A new item with a completion date is saved in two steps, the second
 * needing the identifier returned by the first.
 */
#include "plugin/sidebar/editors/task_controller.h"

#include <string>

#include "platform/appkit/application.h"
#include "platform/appkit/color.h"
#include "platform/appkit/window.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "plugin/sidebar/editors/editor_views.h"
#include "plugin/sidebar/editors/record_values.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Task = TaskAppointmentController;
using Cell = NoDatePickerCell;

// Packs a point as a two-number array, x first, so that it can travel as a value on an animation;
// pointOf unpacks it in the same order.
Id pointObject(ui::Point point) {
  return ns::ValueObject::make(ns::Value(ns::Array{point.x, point.y}));
}

// Gives nothing unless the value is an array of exactly two elements, so a caller can leave a view
// where it is when no point was attached. Integers are accepted beside reals.
std::optional<ui::Point> pointOf(const Id& object) {
  const ns::Value value = ns::valueOf(object);
  const auto* pair = value.as<ns::Array>();
  if (!pair || pair->size() != 2) return std::nullopt;
  const auto number = [](const ns::Value& v) {
    if (const auto* real = v.as<double>()) return *real;
    return static_cast<double>(v.integerValue());
  };
  return ui::Point{number((*pair)[0]), number((*pair)[1])};
}

// Adds a getter and a setter for one weakly held view. The member pointer is captured by value, so
// the methods outlive this call; the getter answers null once the view is gone.
template <class T>
void outlet(objc::Class& cls, const char* getter, const char* setter,
            std::weak_ptr<T> Task::DateOutlets::*member) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([member](Task& self, SEL) -> Id {
    return (self.dateOutlets().*member).lock();
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([member](Task& self, SEL, Id view) {
    self.dateOutlets().*member = ui::as<T>(view);
  }));
}

void addTaskMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using O = Task::DateOutlets;
  // These eight names are the ones under which buildTaskView connects its views, so a rename has
  // to be made in both places.
  outlet<ui::Matrix>(cls, "typeChoiceMatrix", "setTypeChoiceMatrix:", &O::typeChoice);
  outlet<ui::View>(cls, "taskDatesSectionView", "setTaskDatesSectionView:", &O::taskSection);
  outlet<ui::View>(cls, "apptDatesSectionView", "setApptDatesSectionView:", &O::apptSection);
  outlet<ui::PopUpButton>(cls, "priorityPopup", "setPriorityPopup:", &O::priority);
  outlet<ui::DatePicker>(cls, "taskStartDate", "setTaskStartDate:", &O::taskStart);
  outlet<ui::DatePicker>(cls, "taskCompletedDate", "setTaskCompletedDate:", &O::taskCompleted);
  outlet<ui::DatePicker>(cls, "apptStartDate", "setApptStartDate:", &O::apptStart);
  outlet<ui::DatePicker>(cls, "apptEndDate", "setApptEndDate:", &O::apptEnd);
  add("task", objc::imp([](Task& self, SEL) { return self.object(); }));
  // A click on the type matrix takes this form and animates; the form with a flag lets the caller
  // choose.
  add("changeType:", objc::imp([](Task& self, SEL, Id matrix) { self.changeType(matrix, true); }));
  add("changeType:withAnimation:", objc::imp([](Task& self, SEL, Id matrix, bool animate) {
        self.changeType(matrix, animate);
      }));
  add("animationDidStop:finished:", objc::imp([](Task& self, SEL, Id animation, bool finished) {
        self.animationDidStop(animation, finished);
      }));
  add("removeCompletedDate:", objc::imp([](Task& self, SEL, Id) { self.removeCompletedDate(); }));
}

void addCellMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // NoDatePickerCell::textColor sends this message to itself to fill an empty cell, so it must
  // stay registered.
  add("setDateValue:",
      objc::imp([](Cell& self, SEL, Id date) { self.setDateValue(ui::dateOf(date)); }));
  add("textColor", objc::imp([](Cell& self, SEL) { return self.textColor(); }));
  add("hasNilValue", objc::imp([](Cell& self, SEL) { return self.hasNilValue(); }));
  add("shouldSendQuorvellaActionOnFocus",
      objc::imp([](Cell& self, SEL) { return self.shouldSendQuorvellaActionOnFocus(); }));
  add("setShouldSendQuorvellaActionOnFocus:", objc::imp([](Cell& self, SEL, bool sends) {
        self.setShouldSendQuorvellaActionOnFocus(sends);
      }));
}

// Placed under the note editor's class, so a message with no method added here falls through to
// the note editor's.
const objc::ClassRegistrar kTaskRegistrar{{.name = kTaskControllerClass,
                                           .superclass = kNoteControllerClass,
                                           .factory = objc::instanceFactory<Task>(),
                                           .setup = &addTaskMethods}};
const objc::ClassRegistrar kCellRegistrar{{.name = kDatePickerCellClass,
                                           .superclass = ui::kDatePickerCellClass,
                                           .factory = objc::instanceFactory<Cell>(),
                                           .setup = &addCellMethods}};

// The comparison is exact, which works because the date cell stores precisely kMRPNoDate for
// anything it treats as empty.
bool isNoDate(ns::Date date) {
  return date == kMRPNoDate;
}

// A record without a date differs from whatever is shown, even from kMRPNoDate, so callers also
// test isNoDate to keep "none against none" from counting as a change.
bool differs(const std::optional<ns::Date>& stored, ns::Date shown) {
  return !stored || *stored != shown;
}

}  // namespace

// --- The date cell

void NoDatePickerCell::setDateValue(const std::optional<ns::Date>& date) {
  // Remembered before the flag is overwritten: the action below is sent only on the step from no
  // date to a real one, not when one real date replaces another.
  const bool heldNone = hasNilValue_;
  // A missing date and one less than a second after kMRPNoDate both become exactly kMRPNoDate: 0.5
  // s after it is stored as none, 1.0 s after it is kept as a real date.
  if (!date || date->secondsSince1970 < kMRPNoDate.secondsSince1970 + 1.0) {
    hasNilValue_ = true;
    storeDate(kMRPNoDate);
    return;
  }
  hasNilValue_ = false;
  storeDate(date);
  if (!sendsOnFocus_ || !heldNone) return;
  const auto control = ui::as<ui::Control>(controlView());
  // The cell's own action goes with the cell's target; without one, the control's action goes with
  // the control's target. The two sources are not mixed, and with neither action nothing is sent.
  const SEL action = this->action() ? this->action() : control ? control->action() : SEL();
  if (!action) return;
  const Id target = this->action() ? this->target() : control ? control->target() : nullptr;
  ui::Application::shared().sendAction(action, target, control ? Id(control) : self());
}

// Asking for the colour can change the cell. An empty cell whose control has the focus sets itself
// to the current time, which clears hasNilValue_ and, if sending on focus is on, fires the action.
// An empty cell without focus answers its background colour, so the placeholder date cannot be
// seen. The clock-and-calendar style returns before all this and is never filled here.
Id NoDatePickerCell::textColor() {
  if (datePickerStyle() == ui::kClockAndCalendarDatePickerStyle) {
    return ui::ColorObject::controlTextColor();
  }
  const auto control = ui::as<ui::View>(controlView());
  const auto window = control ? control->window() : nullptr;
  if (hasNilValue_ && window && window->firstResponder() == Id(control)) {
    objc::send<void(Id)>(self(), "setDateValue:", ui::dateObject(now()));
  }
  if (hasNilValue_) return objc::send<Id>(self(), "backgroundColor");
  return ui::ColorObject::controlTextColor();
}

// --- The editor

ns::Date TaskAppointmentController::pickerDate(const std::shared_ptr<ui::DatePicker>& picker) {
  // A missing picker reads the same as an empty one, so callers can pass an expired outlet without
  // a check of their own.
  const auto date = picker ? picker->date() : std::nullopt;
  return date ? *date : kMRPNoDate;
}

void TaskAppointmentController::setPickerDate(const std::shared_ptr<ui::DatePicker>& picker,
                                              const std::optional<ns::Date>& date) {
  if (picker) picker->setDateValue(ui::dateObject(date ? *date : kMRPNoDate));
}

void TaskAppointmentController::awakeFromNib() {
  NoteController::awakeFromNib();
  // The task section starts as the visible one. The appointment section is moved aside in x but
  // keeps its y, because changeType reads that y as the height at which to show it.
  if (const auto appt = dates_.apptSection.lock()) {
    appt->setAlphaValue(0);
    appt->setFrameOrigin({kParkedSectionX, appt->frame().minY()});
  }
}

void TaskAppointmentController::viewWillShow() {
  NoteController::viewWillShow();
  const Id record = object();
  const bool appointment = boolValue(record, "appointment");
  if (const auto matrix = dates_.typeChoice.lock()) {
    matrix->selectCellWithTag(appointment ? kAppointmentCellTag : kTaskCellTag);
    // Enabled first because an earlier showing may have left the matrix disabled; a record that
    // already has an identifier then locks it, so the type can be chosen only for new items.
    matrix->setEnabled(true);
    if (integerValue(record, "identifier") != 0) matrix->setEnabled(false);
    const auto section = appointment ? dates_.apptSection.lock() : dates_.taskSection.lock();
    // Switches without animation, and only if the wanted section is hidden. changeType takes the x
    // position from the section it hides, which is in place only while the wanted one is not.
    if (section && section->alphaValue() < 0.1) changeType(matrix, false);
  }
  if (const auto busy = busyView()) {
    std::string text = localized("Please wait while I add the %@ to Infusionsoft.");
    const std::string kind = localized(appointment ? "Appointment" : "Task");
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, kind);
    busy->setDescriptionString(text);
  }
}

void TaskAppointmentController::loadViewContents() {
  NoteController::loadViewContents();
  const Id record = object();
  const auto priority = dates_.priority.lock();
  // A saved record fills both sections from its one startDate. A new one starts with empty pickers
  // and the first priority, which is also written to the record so that the two agree: with the
  // menu built below, that is "High", tag 1.
  if (integerValue(record, "identifier") != 0) {
    if (priority) priority->selectItemWithTag(static_cast<long>(integerValue(record, "priority")));
    setPickerDate(dates_.taskStart.lock(), dateValue(record, "startDate"));
    setPickerDate(dates_.taskCompleted.lock(), dateValue(record, "completionDate"));
    setPickerDate(dates_.apptStart.lock(), dateValue(record, "startDate"));
    setPickerDate(dates_.apptEnd.lock(), dateValue(record, "endDate"));
  } else {
    if (priority) {
      priority->selectItemAtIndex(0);
      setIntegerValue(record, "setPriority:", priority->selectedTag());
    }
    for (const auto& picker :
         {dates_.taskStart, dates_.taskCompleted, dates_.apptStart, dates_.apptEnd}) {
      setPickerDate(picker.lock(), kMRPNoDate);
    }
  }
}

void TaskAppointmentController::fillObjectFromForm() {
  NoteController::fillObjectFromForm();
  const Id record = object();
  // Cleared before the pickers are read, so a removed completion date does not survive in the
  // record and an appointment ends up with none. The task branch below puts it back if the picker
  // holds one.
  setDateValue(record, "setCompletionDate:", std::nullopt);
  if (const auto priority = dates_.priority.lock()) {
    setIntegerValue(record, "setPriority:", priority->selectedTag());
  }
  // Writes a date only if one is chosen; an empty start or end picker leaves the record's date as
  // it was.
  const auto keep = [&](const std::weak_ptr<ui::DatePicker>& picker, const char* setter) {
    const ns::Date date = pickerDate(picker.lock());
    if (!isNoDate(date)) setDateValue(record, setter, date);
  };
  if (boolValue(record, "appointment")) {
    keep(dates_.apptStart, "setStartDate:");
    keep(dates_.apptEnd, "setEndDate:");
  } else {
    keep(dates_.taskStart, "setStartDate:");
    keep(dates_.taskCompleted, "setCompletionDate:");
  }
}

bool TaskAppointmentController::hasChanges() {
  bool changed = NoteController::hasChanges();
  const Id record = object();
  // An emptied picker is not a change here, even if the record has a date, which matches
  // fillObjectFromForm: it would not write the empty value either.
  const auto changedFrom = [&](const char* getter, const std::weak_ptr<ui::DatePicker>& picker) {
    const ns::Date shown = pickerDate(picker.lock());
    return differs(dateValue(record, getter), shown) && !isNoDate(shown);
  };
  if (boolValue(record, "appointment")) {
    if (changedFrom("startDate", dates_.apptStart)) changed = true;
    if (changedFrom("endDate", dates_.apptEnd)) changed = true;
    return changed;
  }
  if (changedFrom("startDate", dates_.taskStart)) changed = true;
  const auto completed = dates_.taskCompleted.lock();
  const auto cell = completed ? ui::as<NoDatePickerCell>(completed->cell()) : nullptr;
  const auto stored = dateValue(record, "completionDate");
  const ns::Date shown = pickerDate(completed);
  // Completion is the one date that may be removed, so an empty cell counts as a change when the
  // record holds a date. With nothing stored, the other branch applies and an empty picker changes
  // nothing.
  if (stored && cell && cell->hasNilValue()) {
    if (differs(stored, shown)) changed = true;
  } else if (differs(stored, shown) && !isNoDate(shown)) {
    changed = true;
  }
  return changed;
}

// On top of the note editor's rule, an appointment needs both a start and an end, while a task
// needs just a start; its completion date is optional.
bool TaskAppointmentController::addRuleHolds() {
  if (!NoteController::addRuleHolds()) return false;
  if (boolValue(object(), "appointment")) {
    return !isNoDate(pickerDate(dates_.apptStart.lock())) &&
           !isNoDate(pickerDate(dates_.apptEnd.lock()));
  }
  return !isNoDate(pickerDate(dates_.taskStart.lock()));
}

std::optional<std::string> TaskAppointmentController::updateRemoteController(const Id& client) {
  const Id record = object();
  const auto completed = dates_.taskCompleted.lock();
  const ns::Date date = pickerDate(completed);
  // An existing record, or a new one without a completion date, is saved in one step. This is also
  // the path taken by the second save that completeFollowUp starts, since the record has its
  // identifier by then.
  if (integerValue(record, "identifier") != 0 || isNoDate(date)) {
    return NoteController::updateRemoteController(client, SaveFollowUp{});
  }
  // The picker is emptied for the time of the add; the chosen date lives on in the follow-up,
  // which puts it back before the second save.
  setPickerDate(completed, kMRPNoDate);
  // Editor and client are held weakly, so a pending answer keeps neither alive. The record is held
  // strongly, because its date must still be sent if the editor has moved on.
  const std::weak_ptr<Task> weakSelf = std::static_pointer_cast<Task>(self());
  const objc::WeakId weakClient = client;
  return NoteController::updateRemoteController(
      client, [weakSelf, record, date, weakClient](const xmlrpc::Response& answer) {
        completeFollowUp(weakSelf, record, date, weakClient.lock(), answer);
      });
}

void TaskAppointmentController::completeFollowUp(const std::weak_ptr<Task>& editor,
                                                 const Id& record, ns::Date completed,
                                                 const Id& client, const xmlrpc::Response& answer) {
  const auto kind = answer.object.kind();
  if (kind != ns::Value::Kind::kInteger && kind != ns::Value::Kind::kReal) {
    ns::logLine("Task editor: the add was answered without a number; no completion date is sent");
    return;
  }
  // Has to come before the second save: with an identifier of 0, updateRemoteController would
  // treat the record as new again and add it once more.
  setIntegerValue(record, "setIdentifier:", answer.object.integerValue());
  const auto me = editor.lock();
  // The same editor object may be showing a different record by now, so being alive is not enough;
  // putting the date into its picker would then change the wrong item.
  if (me && me->object() == record) {
    setPickerDate(me->dates_.taskCompleted.lock(), completed);
    objc::send<std::string(Id)>(me, "updateRemoteController:", client);
    return;
  }
  // Another item is in the editor now: only this record is updated, with its own date.
  setDateValue(record, "setCompletionDate:", completed);
  if (!client || !ui::respondsTo(record, objc::sel("managedObject"))) return;
  // A typed null pointer, to match the argument type named in the send; this update has no further
  // step.
  const SaveFollowUp* none = nullptr;
  objc::send<std::string(Id, const SaveFollowUp*)>(
      client, "addOrUpdateAction:followUp:", objc::send<Id>(record, "managedObject"), none);
}

// Needs the matrix, both date sections and the menu section; if one is missing, nothing happens
// and the record's type stays as it was. A selected tag other than kTaskCellTag means an
// appointment.
void TaskAppointmentController::changeType(const Id& sender, bool animate) {
  const auto matrix = ui::as<ui::Matrix>(sender);
  const auto taskSection = dates_.taskSection.lock();
  const auto apptSection = dates_.apptSection.lock();
  const auto menu = outlets().menuSection.lock();
  if (!matrix || !taskSection || !apptSection || !menu) return;
  const bool appointment = matrix->selectedTag() != kTaskCellTag;
  setBoolValue(object(), "setAppointment:", appointment);
  const auto& showing = appointment ? apptSection : taskSection;
  const auto& hiding = appointment ? taskSection : apptSection;
  const double hShow = showing->bounds().height();
  const double hHide = hiding->bounds().height();
  // The hiding section gives its x to the showing one, while each keeps its own y. All positions
  // are read before anything moves.
  const double x0 = hiding->frame().minX();
  const double yHide = hiding->frame().minY();
  const double yShow = showing->frame().minY();
  const ui::Point menuAt = menu->frame().origin;
  // The menu section shifts by the difference in height so that it stays just below the dates.
  // With the sections built here, going from task (72) to appointment (92) moves it from y 148 to
  // 128, and going back moves it up by 20.
  const ui::Point menuTo{menuAt.x, menuAt.y - (hShow - hHide)};
  if (!animate) {
    hiding->setAlphaValue(0);
    showing->setAlphaValue(1);
    showing->setFrameOrigin({x0, yShow});
    hiding->setFrameOrigin({kParkedSectionX, yHide});
    menu->setFrameOrigin(menuTo);
  } else {
    const auto fade = ui::BasicAnimation::make("alphaValue", kDateFadeDuration);
    fade->setValue(ns::ValueObject::make(ns::Value(std::string("fadeOut-dates"))), "name");
    fade->setDelegate(self());
    fade->setFromValue(ns::ValueObject::make(ns::Value(1.0)));
    fade->setToValue(ns::ValueObject::make(ns::Value(0.0)));
    // The animation carries both views and their final positions to animationDidStop, which does
    // the second half of the switch. Until then both sections stay where they are and only the
    // opacity of the hiding one changes.
    fade->setValue(showing, "showingView");
    fade->setValue(hiding, "hidingView");
    fade->setValue(pointObject({kParkedSectionX, yHide}), "hidingPoint");
    fade->setValue(pointObject({x0, yShow}), "showingPoint");
    ui::runAnimation(*hiding, fade, [&] { hiding->setAlphaValue(0); });
    // Runs beside the fade and has no delegate, so its end is not reported to this editor.
    const auto adjust = ui::BasicAnimation::make("frameOrigin", kSectionAdjustDuration);
    adjust->setValue(ns::ValueObject::make(ns::Value(std::string("sectionAdjust"))), "name");
    adjust->setFromValue(pointObject(menuAt));
    adjust->setToValue(pointObject(menuTo));
    ui::runAnimation(*menu, adjust, [&] { menu->setFrameOrigin(menuTo); });
  }
  // The two types require different dates, so the Add button may have to change even though no
  // field was edited.
  objc::send<void>(self(), "validateAddButton");
}

// Second half of an animated switch: once the fade-out has run to its end, the new section fades
// in at its place and the old one is parked. Animations with another name, or without both views
// attached, are ignored. The fade-in gets no delegate and so does not come back here.
void TaskAppointmentController::animationDidStop(const Id& animation, bool finished) {
  const auto fade = ui::as<ui::BasicAnimation>(animation);
  if (!fade || !finished) return;
  if (ns::valueOf(fade->valueForKey("name")) != ns::Value(std::string("fadeOut-dates"))) return;
  const auto showing = ui::as<ui::View>(fade->valueForKey("showingView"));
  const auto hiding = ui::as<ui::View>(fade->valueForKey("hidingView"));
  if (!showing || !hiding) return;
  const auto fadeIn = ui::BasicAnimation::make("alphaValue", kDateFadeDuration);
  ui::runAnimation(*showing, fadeIn, [&] { showing->setAlphaValue(1.0); });
  if (const auto at = pointOf(fade->valueForKey("showingPoint"))) showing->setFrameOrigin(*at);
  if (const auto at = pointOf(fade->valueForKey("hidingPoint"))) hiding->setFrameOrigin(*at);
}

void TaskAppointmentController::removeCompletedDate() {
  const auto start = dates_.taskStart.lock();
  // Focus leaves the completion picker before it is emptied. A focused empty cell fills itself
  // with the current time when asked for its text colour, which would undo the removal.
  if (const auto window = start ? start->window() : nullptr) window->makeFirstResponder(start);
  setPickerDate(dates_.taskCompleted.lock(), kMRPNoDate);
  // Asked for explicitly, because a cell that is set to no date returns before it sends its
  // action.
  objc::send<void>(self(), "validateAddButton");
}

// --- The interface

namespace {

// Makes one date field with the custom cell class, reporting edits to the owner through
// elementChanged:. Sending on focus is turned on so that the time filled in when an empty field
// gains focus is reported like an edit by hand.
std::shared_ptr<ui::DatePicker> picker(ui::InterfaceBuilder& builder, ui::View& section,
                                       const char* name, ui::Rect frame) {
  const auto date = ui::DatePicker::make(frame, kDatePickerCellClass);
  date->setIdentifier(name);
  date->setDatePickerStyle(ui::kTextFieldAndStepperDatePickerStyle);
  date->setAction(objc::sel("elementChanged:"));
  date->setTarget(builder.owner());
  if (const auto cell = ui::as<NoDatePickerCell>(date->cell())) {
    cell->setShouldSendQuorvellaActionOnFocus(true);
  }
  section.addSubview(date);
  builder.connect(name, date);
  return date;
}

void buildTaskView(ui::InterfaceBuilder& builder) {
  const auto root = editorRoot(builder);
  root->setIdentifier("TaskEditor");
  const auto matrix =
      ui::Matrix::make({{"Task", kTaskCellTag}, {"Appointment", kAppointmentCellTag}},
                       {8, 504, kEditorWidth - 16, 24}, objc::sel("changeType:"), builder.owner());
  matrix->setIdentifier("typeChoiceMatrix");
  root->addSubview(matrix);
  builder.connect("typeChoiceMatrix", matrix);
  addDescriptionSection(builder, *root, 320);

  // Both sections end at the same upper edge, y 316 (244 + 72 and 224 + 92), so a switch changes
  // only how far down the dates reach. A new height needs a matching y, or the section will not
  // line up with the description above.
  const auto task = ui::View::make({0, 244, kEditorWidth, 72});
  task->setIdentifier("taskDatesSectionView");
  picker(builder, *task, "taskStartDate", {8, 40, kEditorWidth - 16, 24});
  picker(builder, *task, "taskCompletedDate", {8, 8, kEditorWidth - 56, 24});
  const auto remove = ui::Button::make("x", objc::sel("removeCompletedDate:"), builder.owner(),
                                       {kEditorWidth - 40, 8, 32, 24});
  remove->setIdentifier("removeCompletedDateButton");
  task->addSubview(remove);
  const auto appt = ui::View::make({0, 224, kEditorWidth, 92});
  appt->setIdentifier("apptDatesSectionView");
  picker(builder, *appt, "apptStartDate", {8, 60, kEditorWidth - 16, 24});
  picker(builder, *appt, "apptEndDate", {8, 28, kEditorWidth - 16, 24});
  root->addSubview(task);
  root->addSubview(appt);
  builder.connect("taskDatesSectionView", task);
  builder.connect("apptDatesSectionView", appt);

  const auto menu = addMenuSection(builder, *root, 148);
  // The section is made 92 high to hold the priority popup in its upper part. Its top edge, 240,
  // lies 4 below the task section; after the shift by 20 for an appointment it is 220, again 4
  // below.
  menu->setFrame({0, 148, kEditorWidth, 92});
  const auto priority = ui::PopUpButton::make({8, 60, kEditorWidth - 16, 24},
                                              objc::sel("elementChanged:"), builder.owner());
  priority->setIdentifier("priorityPopup");
  // The tag, not the title or the position, is what is written to the record and used to select
  // the item again, so tags must stay stable if titles or order change.
  for (const auto& [title, tag] : {std::pair{"High", 1L}, {"Medium", 2L}, {"Low", 3L}}) {
    priority->addItemWithTitle(title)->setTag(tag);
  }
  menu->addSubview(priority);
  builder.connect("priorityPopup", priority);
  addButtonsAndBusyView(builder, *root);
}

const ui::InterfaceRegistrar kTaskInterfaceRegistrar{kTaskInterface, &buildTaskView};

}  // namespace
}  // namespace qv::sidebar

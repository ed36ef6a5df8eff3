// The task and appointment editor: the date cell that can hold no date, the Add rule, the two-step
// save of a new completed task (and its follow-up when another item has been opened since), and
// the swap of the date sections.

#include <gtest/gtest.h>

#include <ostream>

#include "tests/plugin/sidebar/editor_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using qv::sidebar::kMRPNoDate;
using qv::sidebar::NoDatePickerCell;

// --- The date cell

struct CellCase {
  // Becomes the name of the case in failure output, through PrintTo below.
  const char* label;
  std::optional<double> since2001;  // the value set, in seconds after the reference date
  // Whether the cell should report no date afterwards. True also means that the stored date has to
  // read back as exactly kMRPNoDate.
  bool hasNil;
};
// GoogleTest finds PrintTo by argument-dependent lookup and prints the label instead of the raw
// bytes of the struct, so the function has to stay in the namespace of CellCase.
void PrintTo(const CellCase& c, std::ostream* out) {
  *out << c.label;
}
// Puts one picker with the plug-in's cell class into the test window and counts the actions it
// sends. DateCellFocus reuses the set-up for tests that have no parameter, so nothing in the
// fixture itself may call GetParam.
class DateCell : public EditorTest, public ::testing::WithParamInterface<CellCase> {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    picker = ui::DatePicker::make({0, 0, 100, 24}, qv::sidebar::kDatePickerCellClass);
    picker->setAction(objc::sel("pickerAction:"));
    // The class is looked up by name first, so a later test in the same process reuses the one
    // already defined instead of defining it again.
    if (objc::getClass("DateCellTestTarget") == nullptr) {
      objc::defineClass({.name = "DateCellTestTarget", .setup = [](objc::Class& cls) {
                           // The method body captures nothing, so it reaches the count through a
                           // static function and not through a fixture member.
                           objc::addMethod(
                               &cls, objc::sel("pickerAction:"),
                               objc::imp([](objc::Object&, objc::SEL, Id) { ++focusActions(); }));
                         }});
    }
    target = objc::make(objc::getClass("DateCellTestTarget"));
    picker->setTarget(target);
    // The count outlives the fixture, so each test has to start it again from zero.
    focusActions() = 0;
    cell = ui::as<NoDatePickerCell>(picker->cell());
    window->contentView()->addSubview(picker);
  }
  // Returns a reference, so that one function serves to reset, raise and read the count.
  static int& focusActions() {
    static int count = 0;
    return count;
  }
  // Held here so that the target lives as long as the test, whatever kind of reference the picker
  // keeps to it.
  Id target;
  std::shared_ptr<ui::DatePicker> picker;
  std::shared_ptr<NoDatePickerCell> cell;
};

// The date goes in through the picker; the cell's answer and the date the picker then holds are
// checked separately. The limit lies between 0.5 and 1.0 seconds after kMRPNoDate: 0.5 is turned
// into kMRPNoDate, 1.0 is kept as given.
TEST_P(DateCell, EarlyDatesReadAsNoDate) {
  const auto& c = GetParam();
  // The seconds of the case count from kMRPNoDate, so 86400 becomes the date one day after it. A
  // case without a value passes a null object.
  picker->setDateValue(
      c.since2001 ? ui::dateObject(ns::Date{kMRPNoDate.secondsSince1970 + *c.since2001}) : nullptr);
  EXPECT_EQ(cell->hasNilValue(), c.hasNil);
  const auto stored = picker->date();
  ASSERT_TRUE(stored);
  if (c.hasNil) {
    // An early date is replaced, not only flagged: a day before the limit (-86400) reads back as
    // kMRPNoDate itself.
    EXPECT_EQ(*stored, kMRPNoDate);
  } else {
    EXPECT_DOUBLE_EQ(stored->secondsSince1970 - kMRPNoDate.secondsSince1970, *c.since2001);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, DateCell,
                         ::testing::Values(CellCase{"None", std::nullopt, true},
                                           CellCase{"The2000NewYearsEve", -86400.0, true},
                                           CellCase{"HalfASecondAfter", 0.5, true},
                                           CellCase{"OneSecondAfter", 1.0, false},
                                           CellCase{"ADayAfter", 86400.0, false}));

// The focus tests need the picker but no parameter, so they run as plain tests under a suite name
// of their own.
class DateCellFocus : public DateCell {};

// The cell has to be empty and in the text-field style before the focus arrives, because gaining
// focus is what fills in the current time.
TEST_F(DateCellFocus, AnEmptyFocusedTextFieldCellTakesNowAndSendsItsActionOnce) {
  cell->setShouldSendQuorvellaActionOnFocus(true);
  picker->setDateValue(nullptr);
  picker->setDatePickerStyle(ui::kTextFieldDatePickerStyle);
  // Unfocused, an empty cell's text has the background colour.
  EXPECT_DOUBLE_EQ(picker->drawnTextColor().grey, 1.0);
  ASSERT_TRUE(picker->focus());
  EXPECT_FALSE(cell->hasNilValue());
  // Exact equality holds because the fixture's clock does not advance between the focus and this
  // reading.
  EXPECT_EQ(picker->date(), ns::Date{clock.now()});
  EXPECT_DOUBLE_EQ(picker->drawnTextColor().grey, 0.0);
  // The fill-in sent the picker's action once; a later date is no fill-in.
  EXPECT_EQ(focusActions(), 1);
  picker->setDateValue(ui::dateObject(ns::Date{clock.now() + 60}));
  EXPECT_EQ(focusActions(), 1);
}

// The flag for sending on focus is left alone here, which pins its default: the cell still takes
// the current time, but the target hears nothing of it.
TEST_F(DateCellFocus, WithoutActionOnFocusTheFillInSendsNothing) {
  picker->setDateValue(nullptr);
  ASSERT_TRUE(picker->focus());
  EXPECT_FALSE(cell->hasNilValue());
  EXPECT_EQ(focusActions(), 0);
}

// In this style the focus leaves the cell empty, and an empty cell does not hide its text either:
// the grey is 0 although there is no date.
TEST_F(DateCellFocus, TheCalendarStyleNeverFillsIn) {
  picker->setDateValue(nullptr);
  picker->setDatePickerStyle(ui::kClockAndCalendarDatePickerStyle);
  ASSERT_TRUE(picker->focus());
  EXPECT_TRUE(cell->hasNilValue());
  EXPECT_DOUBLE_EQ(picker->drawnTextColor().grey, 0.0);
}

// --- The editor

class TaskEditor : public EditorTest {
 protected:
  // Provides one action type and user 7 as the signed-in user. The rows savedTask makes use the
  // same type and user id, so a saved item matches entries of these lists.
  void SetUp() override {
    EditorTest::SetUp();
    actionTypes({"Call"});
    const Id me = user(7, "Ada", "Lovelace");
    users({me});
    sidebar->setAuthenticatedUser(me);
  }
  // Supplies what a new item needs besides its dates, so that afterwards the Add button depends on
  // the dates alone. The ASSERT leaves only this helper; the calling test goes on.
  void fill(const char* title) {
    ui::typeText(*taskEditor()->descriptionField(), title);
    ASSERT_TRUE(taskEditor()->actionPopup()->choose("Call"));
  }
  // Sends the name to the editor as a message and casts the answer, so a test can choose its
  // picker by a string, as TaskAddRule does.
  std::shared_ptr<ui::DatePicker> picker(const char* name) {
    return ui::as<ui::DatePicker>(objc::send<Id>(taskEditor(), name));
  }
  // Fractions of a day work too: 1.1 is 95040 seconds from now, which is 2.4 hours after date(1).
  Id date(double daysFromNow) {
    return ui::dateObject(ns::Date{clock.now() + daysFromNow * 86400});
  }
  // An item with Id 600 that started 86400 and ended 80000 seconds before kEditorEpoch, so it
  // lasts 6400 seconds. It has no completion date; a test that needs one sets it before opening
  // the editor. Saving it leads to an update, not an add.
  Id savedTask(bool appointment) {
    auto row = cache->insert("ContactAction");
    row->setValue("Id", std::int64_t{600});
    row->setValue("ActionDescription", std::string("Visit"));
    row->setValue("ActionType", std::string("Call"));
    row->setValue("UserID", std::int64_t{7});
    row->setValue("ActionDate", ns::Date{kEditorEpoch - 86400});
    row->setValue("EndDate", ns::Date{kEditorEpoch - 80000});
    row->setValue("CreationDate", ns::Date{kEditorEpoch - 90000});
    row->setValue("IsAppointment", std::int64_t{appointment ? 1 : 0});
    return qv::crm::TaskAppointment::make(row);
  }
};

TEST_F(TaskEditor, ANewTaskStartsNowAndAnAppointmentNeedsAnEnd) {
  const double openedAt = clock.now();
  send("addNewTask:");
  ASSERT_TRUE(taskEditor());
  const Id task = taskEditor()->object();
  // The object gets the current time as its start, yet the start picker stays empty until the user
  // sets it. Add goes by the picker, so it is still off after fill.
  EXPECT_EQ(qv::sidebar::dateValue(task, "startDate"), ns::Date{openedAt});
  EXPECT_FALSE(objc::send<bool>(task, "appointment"));
  fill("Call back");
  EXPECT_FALSE(addEnabled(*taskEditor()));  // the start picker holds no date yet
  picker("taskStartDate")->userSetDate(date(1));
  EXPECT_TRUE(addEnabled(*taskEditor()));

  send("goBack:");
  send("addNewAppointment:");
  EXPECT_TRUE(objc::send<bool>(taskEditor()->object(), "appointment"));
  fill("Lunch");
  picker("apptStartDate")->userSetDate(date(1));
  EXPECT_FALSE(addEnabled(*taskEditor()));
  picker("apptEndDate")->userSetDate(date(1.1));
  EXPECT_TRUE(addEnabled(*taskEditor()));
}

// The dates are strings because three states are needed. A saved task whose start is left alone
// and one whose start is cleared both keep Add off, the first because nothing changed, the second
// because a required date is missing.
struct TaskAddCase {
  const char* label;
  bool saved;
  bool appointment;
  const char* start;  // "set" a new start, "none" to clear it, null to leave it
  // Read only when appointment is true; the task cases pass null.
  const char* end;    // likewise for the appointment's end
  bool addOn;
};
void PrintTo(const TaskAddCase& c, std::ostream* out) {
  *out << c.label;
}
class TaskAddRule : public TaskEditor, public ::testing::WithParamInterface<TaskAddCase> {};

// A saved item brings its description, type and dates along, so only a new one is filled in. For a
// saved item Add also needs a change: opened and left alone it stays off.
TEST_P(TaskAddRule, TheKindsDatesDecide) {
  const auto& c = GetParam();
  if (c.saved) {
    send("editTask:", savedTask(c.appointment));
  } else {
    send(c.appointment ? "addNewAppointment:" : "addNewTask:");
    fill("Call back");
  }
  // Clearing takes the same path as setting: the picker is handed kMRPNoDate, which its cell reads
  // as no date.
  const auto set = [&](const char* which, const char* name) {
    if (!which) return;
    picker(name)->userSetDate(std::string(which) == "set" ? date(3) : ui::dateObject(kMRPNoDate));
  };
  set(c.start, c.appointment ? "apptStartDate" : "taskStartDate");
  if (c.appointment) set(c.end, "apptEndDate");
  EXPECT_EQ(addEnabled(*taskEditor()), c.addOn);
}

// In SavedAppointmentNewEnd the stored start stays and the end moves to three days from now, so
// there is a change and both dates are present: Add is on. SavedAppointmentEndCleared is a change
// as well, but the end is missing, so Add stays off.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskAddRule,
    ::testing::Values(TaskAddCase{"NewTaskWithoutStart", false, false, nullptr, nullptr, false},
                      TaskAddCase{"NewTaskWithStart", false, false, "set", nullptr, true},
                      TaskAddCase{"NewAppointmentWithoutEnd", false, true, "set", nullptr, false},
                      TaskAddCase{"NewAppointmentWithBoth", false, true, "set", "set", true},
                      TaskAddCase{"SavedTaskUnchanged", true, false, nullptr, nullptr, false},
                      TaskAddCase{"SavedTaskNewStart", true, false, "set", nullptr, true},
                      TaskAddCase{"SavedTaskStartCleared", true, false, "none", nullptr, false},
                      TaskAddCase{"SavedAppointmentNewEnd", true, true, nullptr, "set", true},
                      TaskAddCase{"SavedAppointmentEndCleared", true, true, nullptr, "none",
                                  false}));

// The answer 77 to the add becomes the Id of the update. The second save cannot go out earlier,
// because until then there is no id to name the record by.
TEST_F(TaskEditor, ANewCompletedTaskIsAddedWithoutItsDateThenUpdatedWithIt) {
  send("addNewTask:");
  fill("Call back");
  const Id start = date(1), done = date(2);
  picker("taskStartDate")->userSetDate(start);
  picker("taskCompletedDate")->userSetDate(done);
  send("addAndWaitforUpdate:");
  ASSERT_EQ(editorCrm().saves.size(), 1u);
  EXPECT_EQ(editorCrm().calls.back(), "add");
  EXPECT_TRUE(editorCrm().saves[0].row->value("CompletionDate").isNull());
  EXPECT_EQ(editorCrm().saves[0].row->value("ActionDate"), ns::Value(*ui::dateOf(start)));
  // The follow-up has been sent by the time this call returns, so the next line can count it.
  answer(editorCrm().saves[0], ns::Value(std::int64_t{77}));
  ASSERT_EQ(editorCrm().saves.size(), 2u);
  EXPECT_EQ(editorCrm().calls.back(), "update");
  const auto& update = *editorCrm().saves[1].row;
  EXPECT_EQ(update.value("Id").integerValue(), 77);
  EXPECT_EQ(update.value("CompletionDate"), ns::Value(*ui::dateOf(done)));
  // Holding the date back from the add must not empty the picker: the form still shows it after
  // both saves.
  EXPECT_EQ(picker("taskCompletedDate")->date(), ui::dateOf(done));
}

// A text answer yields no id, so no update can follow and the completion date is not sent. The
// editor stays open with its busy view showing.
TEST_F(TaskEditor, AFirstAnswerThatIsNotANumberStopsThere) {
  send("addNewTask:");
  fill("Call back");
  picker("taskStartDate")->userSetDate(date(1));
  picker("taskCompletedDate")->userSetDate(date(2));
  send("addAndWaitforUpdate:");
  answer(editorCrm().saves[0], ns::Value(std::string("no")));
  EXPECT_EQ(editorCrm().saves.size(), 1u);
  EXPECT_EQ(sidebar->currentController(), Id(taskEditor()));
  EXPECT_FALSE(taskEditor()->busyView()->isHidden());
}

// The pending save belongs to the object that was sent, not to the form. The update therefore
// takes its description and completion date from the first object, although the form displays
// Visit by then.
TEST_F(TaskEditor, TheFollowUpUpdatesItsOwnRecordWhenAnotherItemWasOpenedSince) {
  send("addNewTask:");
  fill("Call back");
  // Kept by the test because the editor holds another object once the saved appointment is open.
  const Id first = taskEditor()->object();
  const Id done = date(2);
  picker("taskStartDate")->userSetDate(date(1));
  picker("taskCompletedDate")->userSetDate(done);
  send("addAndWaitforUpdate:");
  // Kept as a copy so that this very save can be answered later, after the user has moved on.
  const EditorSave add = editorCrm().saves[0];
  // The user leaves and opens a saved appointment before the CRM answers.
  send("goBack:");
  send("editTask:", savedTask(true));
  answer(add, ns::Value(std::int64_t{78}));
  ASSERT_EQ(editorCrm().saves.size(), 2u);
  const auto& update = *editorCrm().saves[1].row;
  EXPECT_EQ(update.value("Id").integerValue(), 78);
  EXPECT_EQ(update.value("ActionDescription"), ns::Value(std::string("Call back")));
  EXPECT_EQ(update.value("CompletionDate"), ns::Value(*ui::dateOf(done)));
  EXPECT_EQ(objc::send<long long>(first, "identifier"), 78);
  // The appointment on display kept its form.
  EXPECT_EQ(taskEditor()->descriptionField()->stringValue(), "Visit");
  EXPECT_EQ(sidebar->currentController(), Id(taskEditor()));
}

// The record already has an Id, so the change goes out as a single update and the two-step path of
// a new task is not taken.
TEST_F(TaskEditor, RemovingTheCompletionDateOfASavedTaskIsAChangeSentAsEmpty) {
  const Id task = savedTask(false);
  // Set before the editor opens, so the date belongs to the starting state and does not itself
  // count as a change.
  objc::send<void(Id)>(task, "setCompletionDate:", ui::dateObject(ns::Date{kEditorEpoch - 3600}));
  send("editTask:", task);
  EXPECT_FALSE(addEnabled(*taskEditor()));
  objc::send<void(Id)>(taskEditor(), "removeCompletedDate:", nullptr);
  EXPECT_TRUE(addEnabled(*taskEditor()));
  send("addAndWaitforUpdate:");
  ASSERT_EQ(editorCrm().saves.size(), 1u);
  EXPECT_TRUE(editorCrm().saves[0].row->value("CompletionDate").isNull());
  EXPECT_EQ(editorCrm().calls.back(), "update");
}

// --- The date sections

TEST_F(TaskEditor, ASavedAppointmentShowsItsSectionAndFixesTheKind) {
  // A new task is opened first to get the positions of the task layout, against which the
  // appointment's are measured.
  send("addNewTask:");
  // The views are fetched once and checked again after the saved appointment opens, so the test
  // relies on the editor keeping its views from one item to the next.
  const auto task = ui::as<ui::View>(objc::send<Id>(taskEditor(), "taskDatesSectionView"));
  const auto appt = ui::as<ui::View>(objc::send<Id>(taskEditor(), "apptDatesSectionView"));
  const auto menu = ui::as<ui::View>(objc::send<Id>(taskEditor(), "menuSectionView"));
  const double menuY = menu->frame().minY();
  EXPECT_DOUBLE_EQ(appt->alphaValue(), 0);
  // A section that is not shown is moved aside to x 300 as well as made transparent.
  EXPECT_DOUBLE_EQ(appt->frame().minX(), 300);
  send("goBack:");
  send("editTask:", savedTask(true));
  const auto matrix = ui::as<ui::Matrix>(objc::send<Id>(taskEditor(), "typeChoiceMatrix"));
  EXPECT_EQ(matrix->selectedTag(), qv::sidebar::kAppointmentCellTag);
  EXPECT_FALSE(matrix->isEnabled());
  EXPECT_DOUBLE_EQ(appt->alphaValue(), 1);
  EXPECT_DOUBLE_EQ(appt->frame().minX(), 0);
  EXPECT_DOUBLE_EQ(task->alphaValue(), 0);
  EXPECT_DOUBLE_EQ(task->frame().minX(), 300);
  // The appointment section is 20 higher: the popups move down by 20.
  EXPECT_DOUBLE_EQ(menu->frame().minY(), menuY - 20);
}

// Both directions run with and without animation, and all four have to end in the same layout for
// their direction.
struct SwapCase {
  const char* label;
  bool toAppointment;
  bool animate;
};
void PrintTo(const SwapCase& c, std::ostream* out) {
  *out << c.label;
}
class SectionSwap : public TaskEditor, public ::testing::WithParamInterface<SwapCase> {};

// The task section is 72 high at y 244, the appointment section 92 high at y 224; the popups'
// section moves by the difference of the two heights, down for the appointment's.
TEST_P(SectionSwap, TheShownSectionTakesTheOtherOnesPlaceAndThePopupsMoveByTheHeights) {
  const auto& c = GetParam();
  // Starts with the opposite kind, so that there is something to swap.
  send(c.toAppointment ? "addNewTask:" : "addNewAppointment:");
  const auto task = ui::as<ui::View>(objc::send<Id>(taskEditor(), "taskDatesSectionView"));
  const auto appt = ui::as<ui::View>(objc::send<Id>(taskEditor(), "apptDatesSectionView"));
  const auto menu = ui::as<ui::View>(objc::send<Id>(taskEditor(), "menuSectionView"));
  const auto matrix = ui::as<ui::Matrix>(objc::send<Id>(taskEditor(), "typeChoiceMatrix"));
  // Names the two sections by their role, so that one set of checks serves both directions.
  const auto& showing = c.toAppointment ? appt : task;
  const auto& hiding = c.toAppointment ? task : appt;
  const double menuY = menu->frame().minY();
  ASSERT_DOUBLE_EQ(hiding->frame().minX(), 0);
  // Selecting only marks the cell. The action is sent by hand below, because a click would not let
  // the test choose the animation argument.
  ASSERT_TRUE(matrix->selectCellWithTag(c.toAppointment ? qv::sidebar::kAppointmentCellTag
                                                        : qv::sidebar::kTaskCellTag));
  objc::send<void(Id, bool)>(taskEditor(), "changeType:withAnimation:", Id(matrix), c.animate);
  // Half a second is well past the 0.175 s fade, so the animated cases have reached their end
  // state as well.
  loop.runFor(0.5);
  EXPECT_EQ(objc::send<bool>(taskEditor()->object(), "appointment"), c.toAppointment);
  EXPECT_DOUBLE_EQ(showing->frame().minX(), 0);
  EXPECT_DOUBLE_EQ(showing->alphaValue(), 1);
  EXPECT_DOUBLE_EQ(hiding->frame().minX(), 300);
  EXPECT_DOUBLE_EQ(hiding->alphaValue(), 0);
  // Both sections end at the same height, 244 + 72 = 224 + 92 = 316, so the taller one starts 20
  // lower.
  EXPECT_DOUBLE_EQ(showing->frame().minY(), c.toAppointment ? 224 : 244);
  EXPECT_DOUBLE_EQ(hiding->frame().minY(), c.toAppointment ? 244 : 224);
  EXPECT_DOUBLE_EQ(menu->frame().minY(), menuY + (c.toAppointment ? -20 : 20));
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionSwap,
                         ::testing::Values(SwapCase{"ToTheAppointmentAtOnce", true, false},
                                           SwapCase{"ToTheAppointmentAnimated", true, true},
                                           SwapCase{"ToTheTaskAtOnce", false, false},
                                           SwapCase{"ToTheTaskAnimated", false, true}));

TEST_F(TaskEditor, TheAnimatedSwapMovesTheSectionsWhenTheFadeEndsAndAReplacedFadeMovesNothing) {
  send("addNewTask:");
  const auto task = ui::as<ui::View>(objc::send<Id>(taskEditor(), "taskDatesSectionView"));
  const auto appt = ui::as<ui::View>(objc::send<Id>(taskEditor(), "apptDatesSectionView"));
  const auto matrix = ui::as<ui::Matrix>(objc::send<Id>(taskEditor(), "typeChoiceMatrix"));
  // A click, unlike selectCellWithTag, also sends the matrix's action, and on that path the change
  // is animated.
  ASSERT_TRUE(matrix->clickCellWithTag(qv::sidebar::kAppointmentCellTag));
  // The object changes at once; only the frames wait for the end of the fade.
  EXPECT_TRUE(objc::send<bool>(taskEditor()->object(), "appointment"));
  EXPECT_DOUBLE_EQ(task->alphaValue(), 0);
  EXPECT_DOUBLE_EQ(appt->frame().minX(), 300);  // not yet
  loop.runFor(0.1);
  EXPECT_DOUBLE_EQ(appt->frame().minX(), 300);
  loop.runFor(0.1);  // the 0.175 s fade has ended
  EXPECT_DOUBLE_EQ(appt->frame().minX(), 0);
  EXPECT_DOUBLE_EQ(appt->alphaValue(), 1);
  EXPECT_DOUBLE_EQ(task->frame().minX(), 300);

  // Back to the task, twice: the second fade of the appointment section replaces the first, which
  // then moves nothing; the sections move when the second one ends.
  ASSERT_TRUE(matrix->clickCellWithTag(qv::sidebar::kTaskCellTag));
  // Counted from the first click, the second comes at 0.1 s. The first fade would end at 0.175 s
  // and the second ends at 0.275 s, so the checks at 0.2 s and 0.3 s lie on either side of the
  // second end.
  loop.runFor(0.1);
  ASSERT_TRUE(matrix->clickCellWithTag(qv::sidebar::kTaskCellTag));
  loop.runFor(0.1);  // past the first fade's end
  EXPECT_DOUBLE_EQ(task->frame().minX(), 300);
  EXPECT_DOUBLE_EQ(appt->frame().minX(), 0);
  loop.runFor(0.1);  // past the second's
  EXPECT_DOUBLE_EQ(task->frame().minX(), 0);
  EXPECT_DOUBLE_EQ(task->alphaValue(), 1);
  EXPECT_DOUBLE_EQ(appt->frame().minX(), 300);
}

}  // namespace
}  // namespace qvtest

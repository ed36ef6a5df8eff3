// The list pane: a section of the person opened from its header as a full list, its rows by what
// each record answers, its header and Add button, and what it follows while shown.

#include <gtest/gtest.h>

#include "platform/appkit/pointer.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/editors/note_controller.h"
#include "plugin/sidebar/list_controller.h"
#include "tests/plugin/sidebar/person_pane_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using qv::sidebar::ListController;

// A sequence: a named record that also answers steps.
void defineSequenceClass() {
  // Class definitions last for the whole process while SetUp calls this before each test, so a
  // second definition is skipped. Finding ListTestSequence is enough for both classes, because one
  // call defines the two together.
  if (objc::getClass("ListTestSequence") != nullptr) return;
  objc::defineClass(
      {.name = "ListTestSequence",
       .factory = objc::instanceFactory<PaneRecord>(),
       .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("name"), objc::imp([](PaneRecord& self, objc::SEL) {
           return textObject(self.title);
         }));
         // name and steps are the only methods added here, so the "sequence" type expected below
         // has to follow from these answers. The array can stay empty: no row shows its contents.
         objc::addMethod(&cls, objc::sel("steps"), objc::imp([](PaneRecord&, objc::SEL) {
           return Id(ns::ArrayObject::make({}));
         }));
       }});
  // Without a setup step the class adds no methods of its own, which is how the "record answering
  // none" case gets an empty row.
  objc::defineClass({.name = "ListTestBare", .factory = objc::instanceFactory<PaneRecord>()});
}

// Starts each test with two notes and one tag on the person shown in the sidebar. The expected
// counts below, such as "Notes (2)", rest on these lists.
class ListPane : public PersonPaneTest {
 protected:
  void SetUp() override {
    PersonPaneTest::SetUp();
    defineSequenceClass();
    sidebar->setCustomer(person);
    person->setList("notes", {made("PaneTestNote", "Met"), made("PaneTestNote", "Wrote")});
    person->setList("tags", {made("PaneTestTag", "VIP")});
  }

  // A click in the section's header, with the pointer over it.
  void openFromHeader(long tag) {
    // Takes the section's table tag: 101 opens the notes, 103 the follow-up sequences.
    const auto shown = table(tag);
    ui::setPointerLocation({0, 0});
    const ui::Point origin = ui::convertFromWindow(*shown, {0, 0});
    const ui::Point unit = ui::convertFromWindow(*shown, {1, 1});
    // Finds the window point that lies at (10, -5) in the table, just above its first row. Two
    // converted points give offset and scale on each axis, whichever way y runs: if window (0, 0)
    // is (-20, 300) in the table and (1, 1) is (-19, 299), the pointer goes to (30, 305).
    ui::setPointerLocation(
        {(10 - origin.x) / (unit.x - origin.x), (-5 - origin.y) / (unit.y - origin.y)});
    shown->setTarget(sidebar);  // as the chain would bring it there
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_TRUE(shown->clickHeader());
  }

  // Null when the sidebar has no such controller or it is of another class.
  std::shared_ptr<ListController> list() {
    return std::dynamic_pointer_cast<ListController>(
        sidebar->editorController(qv::sidebar::kListControllerClass));
  }
  // Reads the text of the header cell itself, which carries the count that tableTitle() leaves
  // out.
  std::string listHeader() {
    return list()->listTableView()->tableColumns().front()->headerCell()->stringValue();
  }
};

struct RowCase {
  const char* label;
  const char* className;
  // No value stands for a record without a title, which is not the same as an empty one.
  std::optional<std::string> title;
  std::string due;
  bool appointment;
  // Compared as a whole, so a key left out here must also be missing from the answer: the task
  // without a due phrase has no "desc" at all, not an empty one.
  ns::Dictionary row;
};

// GoogleTest finds this by argument type and prints the label in place of the raw bytes.
void PrintTo(const RowCase& row, std::ostream* out) {
  *out << row.label;
}

ns::Dictionary row(std::initializer_list<std::pair<const char*, const char*>> fields) {
  ns::Dictionary made;
  for (const auto& [key, value] : fields)
    made[key] = ns::Value(std::string(value));
  return made;
}

class ListRows : public ListPane, public ::testing::WithParamInterface<RowCase> {};

// Each kind of record is put under "tasks", so the type in the row can only come from what the
// record answers, not from the section it is listed in. The controller is made by class name and
// driven by selectors, without the sidebar.
TEST_P(ListRows, TheRecordsAnswersPickTitleTypeAndDescription) {
  const RowCase& given = GetParam();
  person->setList("tasks", {made(given.className, given.title, given.due, given.appointment)});
  const Id list = objc::send<Id>(objc::createInstance(objc::getClass("MRPListController")),
                                 "initWithNibName:bundle:", std::string("MRPListView"), Id());
  objc::send<void(Id)>(list, "setCustomer:", Id(person));
  objc::send<void(std::string)>(list, "setItemsKey:", std::string("tasks"));
  ASSERT_EQ(objc::send<long>(list, "numberOfRowsInTableView:", Id()), 1);
  EXPECT_EQ(
      ns::valueOf(objc::send<Id>(list, "tableView:objectValueForTableColumn:row:", Id(), Id(), 0L)),
      ns::Value(given.row));
  // With one record only row 0 exists. 1 is the first index past it and -1 the one before; each
  // answers an empty string, not an empty dictionary.
  for (const long past : {1L, 7L, -1L}) {
    EXPECT_EQ(ns::valueOf(objc::send<Id>(list, "tableView:objectValueForTableColumn:row:", Id(),
                                         Id(), past)),
              ns::Value(std::string()))
        << past;
  }
}

// Two cases show what is dropped: the tag loses its due phrase "Never.", and the untitled task
// yields an empty row even though it has "Soon.".
INSTANTIATE_TEST_SUITE_P(
    ByRecordKind, ListRows,
    ::testing::Values(
        RowCase{"appointment", "PaneTestTask", "Visit", "Tomorrow.", true,
                row({{"title", "Visit"}, {"type", "appt"}, {"desc", "Tomorrow."}})},
        RowCase{"task without due phrase", "PaneTestTask", "Call", "", false,
                row({{"title", "Call"}, {"type", "task"}})},
        RowCase{"note", "PaneTestNote", "Met", "Monday.", false,
                row({{"title", "Met"}, {"type", "note"}, {"desc", "Monday."}})},
        RowCase{"file", "PaneTestFile", "deck.pdf", "", false,
                row({{"title", "deck.pdf"}, {"type", "file"}})},
        RowCase{"tag with a due phrase", "PaneTestTag", "VIP", "Never.", false,
                row({{"title", "VIP"}, {"type", "tag"}})},
        RowCase{"sequence", "ListTestSequence", "Welcome", "", false,
                row({{"title", "Welcome"}, {"type", "sequence"}})},
        RowCase{"untitled task", "PaneTestTask", std::nullopt, "Soon.", false, row({})},
        RowCase{"record answering none", "ListTestBare", std::nullopt, "", false, row({})}),
    [](const auto& named) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "untitled
      // task" becomes "untitled_task". Labels must still differ after that.
      std::string name = named.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(ListPane, AHeaderClickPushesTheSectionAsAListWithItsCountAndAddAction) {
  openFromHeader(101);
  const auto shown = list();
  ASSERT_TRUE(shown);
  EXPECT_EQ(sidebar->currentController(), Id(shown));
  EXPECT_EQ(shown->itemsKey(), "notes");
  EXPECT_EQ(shown->customer(), Id(person));
  EXPECT_EQ(shown->tableTitle(), "Notes");
  EXPECT_EQ(shown->rowHeight(), 40.0);
  EXPECT_EQ(listHeader(), "Notes (2)");
  EXPECT_EQ(shown->listTableView()->numberOfRows(), 2);
  EXPECT_EQ(shown->listTableView()->rectOfRow(0).height(), 40.0);
  ASSERT_TRUE(shown->addButton()->isEnabled());
  EXPECT_EQ(shown->addButton()->action(), objc::sel("addNewNote:"));
  EXPECT_EQ(shown->listTableView()->doubleAction(), objc::sel("showItem:"));
  // The same pane, configured anew, lists an empty section under its bare title.
  sidebar->popController();
  // The pane still holds the values set for the notes, so title, row height and add action must
  // each be replaced: 40 becomes 20 and addNewNote: becomes addNewSequence:.
  openFromHeader(103);
  EXPECT_EQ(list(), shown);
  EXPECT_EQ(sidebar->currentController(), Id(shown));
  EXPECT_EQ(listHeader(), "Follow-Up Sequences");
  EXPECT_EQ(shown->listTableView()->numberOfRows(), 0);
  EXPECT_EQ(shown->rowHeight(), 20.0);
  EXPECT_TRUE(shown->addButton()->isEnabled());
  EXPECT_EQ(shown->addButton()->action(), objc::sel("addNewSequence:"));
}

TEST_F(ListPane, WithoutAnAddActionTheAddButtonIsOff) {
  openFromHeader(104);
  const auto shown = list();
  sidebar->popController();
  // Cleared while the pane is off display, so it is the next push that has to bring the button
  // into line.
  shown->setAddSelector({});
  sidebar->pushController(shown);
  EXPECT_FALSE(shown->addButton()->isEnabled());
  EXPECT_FALSE(shown->addButton()->action());
}

TEST_F(ListPane, WhileShownItFollowsThePersonAndTheListAnswersAndOnlyThen) {
  openFromHeader(101);
  const auto shown = list();
  person->setList("notes", {made("PaneTestNote", "Met"), made("PaneTestNote", "Wrote"),
                            made("PaneTestNote", "Called")});
  EXPECT_EQ(listHeader(), "Notes (3)");
  EXPECT_EQ(shown->listTableView()->numberOfRows(), 3);
  // A list answer reloads the rows (the collection changed without a notice here).
  person->lists["notes"].pop_back();
  ns::NotificationCenter::defaultCenter().post(
      {std::string(qv::crm::kMRPLoadSucceededNotification), nullptr, {}});
  EXPECT_EQ(shown->listTableView()->numberOfRows(), 2);
  // Off display, neither reaches it.
  sidebar->popController();
  ASSERT_NE(sidebar->currentController(), Id(shown));
  person->setList("notes", {});
  // Still 3, although the rows were 2: the list answer reloaded the rows without recounting the
  // header, and the emptied list has not reached it either.
  EXPECT_EQ(listHeader(), "Notes (3)");
  // One note, so that a reload would show as 1 instead of the 2 rows last loaded.
  person->lists["notes"] = {made("PaneTestNote", "Met")};
  ns::NotificationCenter::defaultCenter().post(
      {std::string(qv::crm::kMRPLoadSucceededNotification), nullptr, {}});
  EXPECT_EQ(shown->listTableView()->numberOfRows(), 2);
}

TEST_F(ListPane, ADoubleClickInTheListOpensThatEntrysEditor) {
  openFromHeader(101);
  const auto shown = list();
  shown->listTableView()->setTarget(sidebar);  // as the chain would bring it there
  const auto notes = ns::objectsOf(objc::send<Id>(person, "notes"));
  // The second row, so that an editor opened on the first note whatever was clicked would fail.
  ASSERT_TRUE(shown->listTableView()->doubleClickRow(1));
  const Id editor = sidebar->editorController(qv::sidebar::kNoteControllerClass);
  ASSERT_TRUE(editor);
  EXPECT_EQ(objc::send<Id>(editor, "object"), notes.at(1));
  EXPECT_EQ(sidebar->currentController(), editor);
}

}  // namespace
}  // namespace qvtest

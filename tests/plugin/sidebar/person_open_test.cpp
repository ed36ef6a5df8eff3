// What clicks in the person pane's tables open: a header click a section's list, a double click
// an entry, decided by the clicked row (not by whatever row was drawn last).

#include <gtest/gtest.h>

#include "platform/appkit/alert.h"
#include "platform/appkit/pointer.h"
#include "platform/foundation/collections.h"
#include "plugin/sidebar/editors/note_controller.h"
#include "plugin/sidebar/editors/task_controller.h"
#include "plugin/sidebar/list_controller.h"
#include "tests/plugin/sidebar/person_pane_fixture.h"

namespace qvtest {
namespace {

using objc::Id;

class PersonOpen : public PersonPaneTest {
 protected:
  void SetUp() override {
    PersonPaneTest::SetUp();
    sidebar->setCustomer(person);
    person->setList("tasks", {made("PaneTestTask", "Call", "Soon."), made("PaneTestTask", {})});
    person->setList("notes", {made("PaneTestNote", "Met"), made("PaneTestNote", "Wrote")});
    person->setList("files", {made("PaneTestFile", "deck.pdf")});
    person->setList("tags", {made("PaneTestTag", "VIP")});
    for (const auto& section : qv::sidebar::kPersonSections)
      table(section.tag)->setTarget(sidebar);  // as the chain would bring it there
  }

  // Puts the pointer at a point of the table's own coordinates.
  void pointAt(const ui::TableView& shown, ui::Point local) {
    ui::setPointerLocation({0, 0});
    const ui::Point origin = ui::convertFromWindow(shown, {0, 0});
    const ui::Point unit = ui::convertFromWindow(shown, {1, 1});
    const double sx = unit.x - origin.x;
    const double sy = unit.y - origin.y;
    ui::setPointerLocation({(local.x - origin.x) / sx, (local.y - origin.y) / sy});
    const ui::Point at = ui::convertFromWindow(shown, ui::pointerLocation());
    ASSERT_NEAR(at.x, local.x, 1e-9);
    ASSERT_NEAR(at.y, local.y, 1e-9);
  }

  std::shared_ptr<qv::sidebar::ListController> listPane() {
    return std::dynamic_pointer_cast<qv::sidebar::ListController>(
        sidebar->editorController(qv::sidebar::kListControllerClass));
  }

  // The list pane, when it is the shown pane, as it was configured; then the actions that are
  // not built.
  std::vector<std::string> opened() {
    std::vector<std::string> lines;
    const auto list = listPane();
    if (list && sidebar->currentController() == objc::Id(list)) {
      std::string height = std::to_string(static_cast<int>(list->rowHeight()));
      lines.push_back(list->itemsKey() + " \"" + list->tableTitle() + "\" rowHeight=" + height +
                      " add=" + list->addSelector().name());
    }
    for (const auto& line : log.lines())
      if (line.find("not built yet)") != std::string::npos || line.starts_with("File box:"))
        lines.push_back(line);
    return lines;
  }
};

TEST_F(PersonOpen, AHeaderClickOpensTheSectionsListWithItsTitleHeightAndAddAction) {
  pointAt(*table(101), {10, -5});
  EXPECT_TRUE(table(101)->clickHeader());
  EXPECT_EQ(header(101), "Notes (2)");
  const auto list = listPane();
  ASSERT_TRUE(list);
  EXPECT_EQ(opened(), (std::vector<std::string>{"notes \"Notes\" rowHeight=40 add=addNewNote:"}));
  sidebar->popController();
  pointAt(*table(104), {10, -5});
  EXPECT_TRUE(table(104)->clickHeader());
  EXPECT_EQ(opened(), (std::vector<std::string>{"tags \"Tags\" rowHeight=20 add=addNewTag:"}));
}

TEST_F(PersonOpen, AClickBelowTheLastRowOrOnARowOpensNothing) {
  pointAt(*table(101), {10, 81});  // two rows of 40
  table(101)->clickHeader();
  pointAt(*table(101), {10, 20});
  table(101)->clickRowAction(0);
  pointAt(*table(103), {10, 1});  // no rows: anything below the top is empty space
  table(103)->clickHeader();
  EXPECT_TRUE(opened().empty());
  pointAt(*table(103), {10, -0.5});
  table(103)->clickHeader();
  EXPECT_EQ(opened().size(), 1u);
}

TEST_F(PersonOpen, ADoubleClickOpensTheClickedRowEvenAfterEveryRowWasDrawn) {
  for (const auto& section : qv::sidebar::kPersonSections)
    table(section.tag)->drawRows();
  // The task table's data cell now shows the untitled second task, which has no type.
  const auto tasks = ns::objectsOf(objc::send<Id>(person, "tasks"));
  const auto notes = ns::objectsOf(objc::send<Id>(person, "notes"));
  EXPECT_TRUE(table(100)->doubleClickRow(0));
  const Id taskEditor = sidebar->editorController(qv::sidebar::kTaskControllerClass);
  ASSERT_TRUE(taskEditor);
  EXPECT_EQ(objc::send<Id>(taskEditor, "object"), tasks.at(0));
  EXPECT_TRUE(table(101)->doubleClickRow(1));
  const Id noteEditor = sidebar->editorController(qv::sidebar::kNoteControllerClass);
  ASSERT_TRUE(noteEditor);
  EXPECT_EQ(objc::send<Id>(noteEditor, "object"), notes.at(1));
  EXPECT_EQ(sidebar->currentController(), noteEditor);
  EXPECT_TRUE(table(102)->doubleClickRow(0));
  EXPECT_TRUE(table(104)->doubleClickRow(0));
  // The file row's download found no CRM client here, so it ends in the error of no data.
  loop.runFor(0.5);
  EXPECT_EQ(opened(), (std::vector<std::string>{
                          "File box: Error Domain=FileBox Code=10003 \"COULD_NOT_CREATE_FILE\""}));
  ui::resetAlerts();
}

}  // namespace
}  // namespace qvtest

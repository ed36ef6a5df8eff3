// The person pane follows the person it shows through its key paths: a new person refreshes the
// headers, rows, card and derived values, and from then on only that person's changes count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugin/sidebar/person_pane_fixture.h"

namespace qvtest {
namespace {

using objc::Id;

TEST_F(PersonPaneTest, ANewPersonRefreshesThePaneAndTheOldOnesChangesNoLongerCount) {
  // setList sends the change notices itself, so the header has counted both tasks by the next
  // line.
  person->setList("tasks", {made("PaneTestTask", "a"), made("PaneTestTask", "b")});
  ASSERT_EQ(header(100), "Tasks (2)");
  std::vector<std::string> announced;
  // Registered before the switch and read after it. No address is changed in between, so a notice
  // can only come from the pane passing on the new person.
  const auto tooltip = objc::observeValueForKey(
      *pane, "googleMapsToolTip", [&](const objc::ChangeNotice&) { announced.push_back("tip"); });

  const auto next =
      std::dynamic_pointer_cast<PanePerson>(objc::make(objc::getClass("PaneTestPerson")));
  next->fullName = "Grace Hopper";
  next->setList("notes", {made("PaneTestNote", "n")});
  pane->setCustomer(next);
  // The new person has no tasks, so the count of two must vanish along with the old rows.
  EXPECT_EQ(header(100), "Tasks");
  EXPECT_EQ(table(100)->numberOfRows(), 0);
  EXPECT_EQ(header(101), "Notes (1)");
  EXPECT_EQ(pane->nameField()->stringValue(), "Grace Hopper");
  EXPECT_FALSE(announced.empty()) << "the derived tool tip is announced for the new person";

  person->setList("tasks", {made("PaneTestTask", "c")});
  // fullName is a plain field without notices, so the pair below has to be sent by hand for the
  // change to be observable.
  person->fullName = "Ada King";
  objc::willChangeValueForKey(*person, "fullName");
  objc::didChangeValueForKey(*person, "fullName");
  EXPECT_EQ(header(100), "Tasks") << "the person shown before no longer counts";
  EXPECT_EQ(pane->nameField()->stringValue(), "Grace Hopper");

  // Three entries, a number not used before, show that the pane now listens to the new person.
  next->setList("tasks",
                {made("PaneTestTask", "d"), made("PaneTestTask", "e"), made("PaneTestTask", "f")});
  EXPECT_EQ(header(100), "Tasks (3)");
  EXPECT_EQ(table(100)->numberOfRows(), 3);

  // A null person is allowed and brings every section header back to its bare title.
  pane->setCustomer(Id());
  for (const auto& section : qv::sidebar::kPersonSections)
    EXPECT_EQ(header(section.tag), std::string(section.title));
  next->setList("tasks", {});
  EXPECT_EQ(header(100), "Tasks");
}

}  // namespace
}  // namespace qvtest

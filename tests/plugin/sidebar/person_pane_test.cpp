// The person pane: its row dictionaries, wake-up, headers, keys and card.

#include <gtest/gtest.h>

#include "platform/appkit/animation.h"
#include "platform/appkit/box.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/workspace.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/sidebar/section_table.h"
#include "tests/plugin/sidebar/person_pane_fixture.h"

namespace qvtest {
namespace {

using objc::Id;

// --- Row dictionaries

struct RowCase {
  const char* label;
  // 999 is special: it belongs to no section and makes the test retag a real table.
  long tag;
  const char* recordClass;
  std::optional<std::string> title;
  std::string due;
  bool appointment;
  long row;              // asked for; the section holds the one record
  std::string expected;  // "title|type|desc" with absent entries left out, or "\"\"" for the string
};

void PrintTo(const RowCase& row, std::ostream* out) {
  *out << row.label;
}

// Flattens the pane's answer to one line so that a row can state it as text. A string and a
// dictionary give different shapes, which keeps the empty string, shown as two quotes, apart from
// an empty dictionary, shown as {}.
std::string rowText(const Id& value) {
  const ns::Value row = ns::valueOf(value);
  if (const auto* text = row.as<std::string>()) return text->empty() ? "\"\"" : *text;
  const auto* fields = row.as<ns::Dictionary>();
  if (!fields) return "(not a dictionary)";
  std::string text = "{";
  // The fixed key order makes the text independent of how the dictionary orders its entries.
  for (const char* key : {"title", "type", "desc"}) {
    if (const ns::Value* entry = ns::find(*fields, key))
      text += std::string(text.size() > 1 ? "|" : "") + key + "=" + *entry->as<std::string>();
  }
  // More than the three known entries adds "+more", so a full row with something extra does not
  // pass for an exact match.
  return text + "}" + (fields->size() > 3 ? "+more" : "");
}

class RowDictionary : public PersonPaneTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowDictionary, FollowsTheRecordAndStopsAtTheFirstMissingValue) {
  const RowCase& c = GetParam();
  // A case with tag 999 borrows the task section, because personSection needs a real tag to find a
  // table to work with.
  const auto& section = *qv::sidebar::personSection(c.tag == 999 ? 100 : c.tag);
  person->setList(std::string(section.key), {made(c.recordClass, c.title, c.due, c.appointment)});
  const auto shown = table(section.tag);
  // Done only after the table was found by its real tag. From here on the pane cannot match the
  // table to a section and must answer with the empty string, although row 0 exists.
  if (c.tag == 999) shown->setTag(999);
  // Sent by selector, the way a table asks its data source, so the method's registration is
  // exercised too.
  EXPECT_EQ(rowText(objc::send<Id>(Id(pane), "tableView:objectValueForTableColumn:row:", Id(shown),
                                   Id(shown->tableColumns().front()), c.row)),
            c.expected);
}

// Each case holds one record, so row 0 is the only valid index and both -1 and 1 give the empty
// string. A missing title ends the dictionary before the type: the untitled task has the due
// phrase "Due." and still gives {}. The file case carries a due phrase to show that files do not
// display one.
INSTANTIATE_TEST_SUITE_P(
    PersonPane, RowDictionary,
    ::testing::Values(
        RowCase{"task", 100, "PaneTestTask", "Call", "Due soon.", false, 0,
                "{title=Call|type=task|desc=Due soon.}"},
        RowCase{"appointment", 100, "PaneTestTask", "Lunch", "Today.", true, 0,
                "{title=Lunch|type=appt|desc=Today.}"},
        RowCase{"task without due phrase", 100, "PaneTestTask", "Call", "", false, 0,
                "{title=Call|type=task}"},
        RowCase{"task without title", 100, "PaneTestTask", std::nullopt, "Due.", false, 0, "{}"},
        RowCase{"note", 101, "PaneTestNote", "Met", "Completed.", false, 0,
                "{title=Met|type=note|desc=Completed.}"},
        RowCase{"file", 102, "PaneTestFile", "deck.pdf", "ignored", false, 0,
                "{title=deck.pdf|type=file}"},
        RowCase{"sequence", 103, "PaneTestSequence", "Welcome", "", false, 0,
                "{title=Welcome|type=sequence}"},
        RowCase{"tag", 104, "PaneTestTag", "VIP", "", false, 0, "{title=VIP|type=tag}"},
        RowCase{"negative row", 100, "PaneTestTask", "Call", "", false, -1, "\"\""},
        RowCase{"row at the end", 100, "PaneTestTask", "Call", "", false, 1, "\"\""},
        RowCase{"another tag", 999, "PaneTestTask", "Call", "", false, 0, "\"\""}),
    [](const auto& row) {
      // Characters not allowed in test names become underscores, so "row at the end" turns into
      // "row_at_the_end".
      std::string name = row.param.label;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// --- Wake-up, headers and rows

TEST_F(PersonPaneTest, WakeUpClearsTheAddressAndSendsTableClicksUpTheChainWithArrows) {
  // The address section starts out transparent and appears only through the toggle tested further
  // down.
  EXPECT_EQ(pane->hideableSectionView()->alphaValue(), 0.0);
  for (const auto& section : qv::sidebar::kPersonSections) {
    const auto shown = table(section.tag);
    ASSERT_TRUE(shown) << section.outlet;
    EXPECT_EQ(shown->action(), objc::sel("showList:"));
    EXPECT_EQ(shown->doubleAction(), objc::sel("showItem:"));
    // With no target, an action travels up the responder chain, which is how the clicks get from
    // the pane to the object that opens lists and items.
    EXPECT_FALSE(shown->target());
    const auto cell =
        std::dynamic_pointer_cast<qv::sidebar::HeaderCell>(shown->tableColumns()[0]->headerCell());
    // Fatal, because the cell is used next; it fails if the interface's standard header cell was
    // not replaced by the plugin's own.
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->showNavigationArrow());
    EXPECT_EQ(shown->headerView()->frame().size.height, 22.0);
  }
}

TEST_F(PersonPaneTest, HeadersCountTheirEntriesOnEveryChange) {
  // No list has been set yet, so the titles must appear without a count; an empty section shows no
  // "(0)".
  for (const auto& section : qv::sidebar::kPersonSections)
    EXPECT_EQ(header(section.tag), std::string(section.title));
  // The third record is an appointment and counts like the other tasks, hence "Tasks (3)".
  person->setList("tasks", {made("PaneTestTask", "a"), made("PaneTestTask", "b"),
                            made("PaneTestTask", "c", "", true)});
  person->setList("sequences", {made("PaneTestSequence", "s")});
  EXPECT_EQ(header(100), "Tasks (3)");
  EXPECT_EQ(header(103), "Follow-Up Sequences (1)");
  EXPECT_EQ(header(101), "Notes");
  EXPECT_EQ(table(100)->numberOfRows(), 3);
  // Emptying the list must remove the count again, not leave the last one standing.
  person->setList("tasks", {});
  EXPECT_EQ(header(100), "Tasks");
  EXPECT_EQ(table(100)->numberOfRows(), 0);
}

TEST_F(PersonPaneTest, RowsAreFortyHighInTasksAndNotesOnly) {
  for (const auto& [tag, height] : std::vector<std::pair<long, double>>{
           {100, 40}, {101, 40}, {102, 20}, {103, 20}, {104, 20}}) {
    // The sections are empty here, so the height depends on the table alone and not on a record at
    // row 0.
    EXPECT_EQ(objc::send<double>(Id(pane), "tableView:heightOfRow:", Id(table(tag)), 0L), height)
        << tag;
  }
}

// --- Keys

struct KeyCase {
  const char* label;
  std::string characters;
  // A bit mask; the case with command and control combines two flags.
  unsigned long modifiers;
  std::string expected;
};

void PrintTo(const KeyCase& row, std::ostream* out) {
  *out << row.label;
}

class PaneKeys : public PersonPaneTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PaneKeys, AddEntriesThroughTheProxyOrPassTheKeyOn) {
  const KeyCase& c = GetParam();
  const Id proxy = objc::make(objc::getClass("PaneTestProxy"));
  const Id next = objc::make(objc::getClass("PaneTestNext"));
  // The link has to be set before the key is sent, since a key the pane does not use is expected
  // at the proxy's next responder.
  ui::setNextResponder(proxy, next);
  objc::send<void(Id, Id)>(Id(pane), "keyDown:proxyResponder:",
                           Id(ui::Event::keyDown(c.characters, c.modifiers)), proxy);
  // Comparing the whole list proves two things at once: the expected call happened, and the key
  // was not both handled and passed on.
  EXPECT_EQ(proxyCalls(), std::vector<std::string>{c.expected});
}

using namespace ui::modifier;
// Option and control do not stop the letter shortcuts, but a capital T is a different character
// and is passed on. The comma needs command and control together; with either one alone it goes to
// the next responder.
INSTANTIATE_TEST_SUITE_P(
    PersonPane, PaneKeys,
    ::testing::Values(KeyCase{"t", "t", 0, "addNewTask:"},
                      KeyCase{"a with option", "a", kOption, "addNewAppointment:"},
                      KeyCase{"n with control", "n", kControl, "addNewNote:"},
                      KeyCase{"s", "s", 0, "addNewSequence:"}, KeyCase{"g", "g", 0, "addNewTag:"},
                      KeyCase{"f", "f", 0, "addNewFile:"},
                      KeyCase{"shifted T", "T", kShift, "next T"}, KeyCase{"empty", "", 0, "next "},
                      KeyCase{"comma with command", ",", kCommand, "next ,"},
                      KeyCase{"comma with control", ",", kControl, "next ,"},
                      KeyCase{"comma with command and control", ",", kCommand | kControl,
                              "showPrefsPanel:"},
                      KeyCase{"other letter", "x", 0, "next x"}),
    [](const auto& row) {
      std::string name = row.param.label;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// --- Card

class PersonCard : public PersonPaneTest {
 protected:
  void SetUp() override {
    PersonPaneTest::SetUp();
    // The workspace is shared by the whole process, so addresses opened by an earlier test would
    // otherwise show up in these checks.
    ui::Workspace::shared().clearOpenedURLs();
    // The account name becomes the first label of the page's host, so "acme" leads to
    // acme.infusionsoft.test.
    ASSERT_TRUE(qv::core::SettingsDomain().setObject(qv::core::keys::kApplicationName,
                                                     ns::Value(std::string("acme"))));
  }
  void TearDown() override {
    ui::Workspace::shared().clearOpenedURLs();
    PersonPaneTest::TearDown();
  }
  // Both a null object and a value that is not a string come back as no value, so tests can
  // compare with nullopt directly.
  std::optional<std::string> text(const char* getter) {
    const ns::Value value = ns::valueOf(objc::send<Id>(Id(pane), getter));
    const auto* found = value.as<std::string>();
    return found ? std::optional<std::string>(*found) : std::nullopt;
  }
};

// The identifier keeps its default of 0 here, so there is neither an address nor a tooltip, and
// the open action must do nothing.
TEST_F(PersonCard, APersonWhoIsNoContactHasNoPageAndOpensNothing) {
  EXPECT_EQ(text("customerInfusionsoftURLString"), std::nullopt);
  EXPECT_EQ(text("imageToolTip"), std::nullopt);
  objc::send<void(Id)>(Id(pane), "openInfusionsoftPageForCustomer:", Id());
  EXPECT_TRUE(ui::Workspace::shared().openedURLs().empty());
}

TEST_F(PersonCard, AContactsPageIsUnderTheAccountsHostWithATooltipNamingThePerson) {
  person->identifier = 42;
  const auto address = text("customerInfusionsoftURLString");
  ASSERT_TRUE(address);
  EXPECT_EQ(*address, "https://acme.infusionsoft.test/Contact/manageContact.jsp?view=edit&ID=42");
  EXPECT_EQ(text("imageToolTip"), "Open customer for management in your Infusionsoft app.");
  // Without a first name the tooltip falls back to "customer"; with one it names the person.
  person->firstName = "Ada";
  text("customerInfusionsoftURLString");
  EXPECT_EQ(text("imageToolTip"), "Open Ada's profile for management in your Infusionsoft app.");
  objc::send<void(Id)>(Id(pane), "openInfusionsoftPageForCustomer:", Id());
  // The opened address must be the very one the getter returned, and it must be opened once.
  EXPECT_EQ(ui::Workspace::shared().openedURLs(), std::vector<std::string>{*address});
}

TEST_F(PersonCard, AnAccountNameThatIsNotOneHostLabelMakesNoAddress) {
  person->identifier = 42;
  // Each name would change the host or break it if pasted in: a slash or question mark ends the
  // host, a dot adds a label, and blanks, percent signs and hyphens at either end are not valid in
  // a label.
  for (const char* name : {"evil.test/x?", "acme.evil", "a b", "-acme", "acme-", "", "%41"}) {
    ASSERT_TRUE(qv::core::SettingsDomain().setObject(qv::core::keys::kApplicationName,
                                                     ns::Value(std::string(name))));
    EXPECT_EQ(text("customerInfusionsoftURLString"), std::nullopt) << name;
    // The action is tried for each name as well, so a refusal in the getter alone would not be
    // enough.
    objc::send<void(Id)>(Id(pane), "openInfusionsoftPageForCustomer:", Id());
  }
  EXPECT_TRUE(ui::Workspace::shared().openedURLs().empty());
  EXPECT_TRUE(log.contains("not one host label"));
}

TEST_F(PersonCard, TheMapLinkNeedsAnAddressAndOpensHttpsOnly) {
  EXPECT_EQ(text("googleMapsToolTip"), std::nullopt);
  objc::send<void(Id)>(Id(pane), "openGoogleMapsForCustomer:", Id());
  // A plain http address is enough for the tooltip but must not be opened; the same address with
  // https is.
  person->mapAddress = "http://maps.google.com/?q=1+Main";
  EXPECT_EQ(text("googleMapsToolTip"), "Open google maps with customer address.");
  objc::send<void(Id)>(Id(pane), "openGoogleMapsForCustomer:", Id());
  EXPECT_TRUE(ui::Workspace::shared().openedURLs().empty());
  person->mapAddress = "https://maps.google.com/?q=1+Main";
  person->firstName = "Ada";
  EXPECT_EQ(text("googleMapsToolTip"), "Open google maps with Ada's address.");
  objc::send<void(Id)>(Id(pane), "openGoogleMapsForCustomer:", Id());
  EXPECT_EQ(ui::Workspace::shared().openedURLs(),
            std::vector<std::string>{"https://maps.google.com/?q=1+Main"});
}

TEST_F(PersonCard, CopyPutsThePersonOnAClearedPasteboard) {
  const auto board = ui::Pasteboard::general();
  board->clearContents();
  // Puts earlier content on the board, so the final comparison fails if the copy adds to it or
  // leaves it there.
  board->setString("old");
  objc::send<void(Id)>(Id(pane), "copyUserContents:", Id());
  EXPECT_EQ(board->string(), "Ada Lovelace\nada@engines.test");
}

TEST_F(PersonCard, TheActionMenuPopsUpAQuarterDownTheButton) {
  const auto button = ui::Button::make("Actions", {}, nullptr, {30, 40, 64, 22});
  objc::send<void(Id)>(Id(pane), "actionButtonPressed:", Id(button));
  const auto menu = pane->actionMenu();
  ASSERT_TRUE(menu && menu->lastPopUp());
  // A quarter of the button's height of 22 is 5.5, measured in the button's own coordinates, so
  // its origin of 30, 40 plays no part.
  EXPECT_EQ(menu->lastPopUp()->location, (ui::Point{0, 5.5}));
  EXPECT_EQ(menu->lastPopUp()->view.lock(), button);
  EXPECT_FALSE(menu->lastPopUp()->item);
}

TEST_F(PersonCard, TheAddressToggleShrinksTheBoxAndRestoresItTogetherWithTheAlpha) {
  const auto box = pane->scrollviewContainerBox();
  const ui::Rect before = box->frame();
  const auto toggle = ui::Button::checkbox("Address");
  toggle->setState(1);
  objc::send<void(Id)>(Id(pane), "toggleAddressInfo:", Id(toggle));
  // Showing the address takes 65 points from the box's height and leaves its origin and width
  // alone. The frame already has its final value here, although the animation is still running.
  EXPECT_EQ(box->frame(), (ui::Rect{before.origin, {before.size.width, before.size.height - 65}}));
  EXPECT_EQ(pane->hideableSectionView()->alphaValue(), 1.0);
  const auto sections = ui::as<ui::Box>(box);
  ASSERT_TRUE(sections) << "the section tables sit in a box";
  // The content view has to shrink with the box; otherwise the tables inside would keep the old
  // height.
  EXPECT_EQ(sections->contentView()->frame().size.height, before.size.height - 65);
  bool animated = false;
  // Other animations may be running too, such as the alpha change, so the list is searched for one
  // on the box that lasts 0.25 seconds.
  for (const auto& running : ui::AnimationContext::running())
    animated = animated || (running.target == Id(box) && running.duration == 0.25);
  EXPECT_TRUE(animated);
  toggle->setState(0);
  objc::send<void(Id)>(Id(pane), "toggleAddressInfo:", Id(toggle));
  // Compared with the frame saved at the start, so a round trip must not drift by even a point.
  EXPECT_EQ(box->frame(), before);
  EXPECT_EQ(pane->hideableSectionView()->alphaValue(), 0.0);
}

TEST_F(PersonCard, TheCardFollowsThePersonsName) {
  EXPECT_EQ(pane->nameField()->stringValue(), "Ada Lovelace");
  EXPECT_EQ(pane->companyField()->stringValue(), "Analytical Engines");
  // Writing the field sends no notice; the label changes only because of the pair that follows.
  person->fullName = "Ada King";
  objc::willChangeValueForKey(*person, "fullName");
  objc::didChangeValueForKey(*person, "fullName");
  EXPECT_EQ(pane->nameField()->stringValue(), "Ada King");
}

}  // namespace
}  // namespace qvtest

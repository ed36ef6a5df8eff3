// The note editor and the sidebar's editor actions: opening, the Add rule, filling the record,
// the answers it acts on, a second save while one is in flight, and the user and action menus.

#include <gtest/gtest.h>

#include <ostream>

#include "tests/plugin/sidebar/editor_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using qv::sidebar::NoteController;

// Signs in Ada (7) and offers Bob (8) as the other user, so tests can tell the default user from a
// changed one. The sidebar, cache, clock and recording CRM client are inherited.
class NoteEditor : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    actionTypes({"Email", "Call", ""});
    me = user(7, "Ada", "Lovelace");
    users({me, user(8, "Bob", "Stone")});
    sidebar->setAuthenticatedUser(me);
  }
  // A saved note as the person's list holds it.
  Id savedNote(const char* label, const char* type, long long userID, const char* body = nullptr) {
    // Builds a note that already has an Id, dated one day (86400 seconds) before the editor epoch.
    // A null type or body leaves its column unset instead of storing an empty string, and the
    // "SavedEmptyBodyEmptied" case depends on that.
    auto row = cache->insert("ContactAction");
    row->setValue("Id", std::int64_t{500});
    row->setValue("ActionDescription", std::string(label));
    if (type) row->setValue("ActionType", std::string(type));
    if (body) row->setValue("CreationNotes", std::string(body));
    row->setValue("UserID", static_cast<std::int64_t>(userID));
    row->setValue("CreationDate", ns::Date{kEditorEpoch - 86400});
    return qv::crm::Note::make(row);
  }
  void type(const char* text) {
    // Replaces what the field held, so an empty string clears it. The loop then runs briefly to
    // let work that follows a change finish before the caller looks.
    ui::typeText(*noteEditor()->descriptionField(), text);
    loop.runFor(0.1);
  }
  // Fails when the title is missing or cannot be chosen, but ends only this helper, not the test.
  void choose(const char* title) { ASSERT_TRUE(noteEditor()->actionPopup()->choose(title)); }

  Id me;
};

TEST_F(NoteEditor, AddingANoteAsksForUsersMakesTheEditorOnceAndPushesIt) {
  const std::size_t viewsBefore = sidebar->allControllerViews().size();
  send("addNewNote:");
  ASSERT_TRUE(noteEditor());
  EXPECT_EQ(sidebar->currentController(), Id(noteEditor()));
  // The whole call log is compared, so opening the editor may ask for the users and nothing else.
  EXPECT_EQ(editorCrm().calls, std::vector<std::string>{"users"});
  EXPECT_EQ(sidebar->allControllerViews().size(), viewsBefore + 1);
  EXPECT_EQ(sidebar->allControllerViews().back(), noteEditor()->view());
  EXPECT_EQ(window->firstResponder(), Id(noteEditor()->view()));
  const Id note = noteEditor()->object();
  EXPECT_EQ(objc::send<Id>(note, "moc"), Id(cache));
  EXPECT_EQ(objc::send<long long>(note, "contactID"), 42);
  // The new note itself has no user yet, while the popup already stands on the signed-in one. The
  // choice reaches the record with the save.
  EXPECT_EQ(objc::send<long long>(note, "userID"), -1);
  EXPECT_EQ(noteEditor()->selectedUser(), 7);
  EXPECT_EQ(noteEditor()->userPopup()->titleOfSelectedItem(), "Ada Lovelace");

  const auto first = noteEditor();
  send("goBack:");
  send("addNewNote:");
  // The second showing reuses the editor and its view but gives it a fresh note, so nothing of the
  // abandoned one carries over.
  EXPECT_EQ(noteEditor(), first);
  EXPECT_NE(noteEditor()->object(), note);
  EXPECT_EQ(sidebar->allControllerViews().size(), viewsBefore + 1);
}

TEST_F(NoteEditor, HomeOnAnEmptyStackShowsThePersonPane) {
  send("addNewNote:");
  // Removes the root as well, leaving no controller to go back to: goHome: has to put the person
  // pane there itself.
  while (!sidebar->controllerStack().empty())
    sidebar->popController();
  send("goHome:");
  EXPECT_EQ(sidebar->currentController(), sidebar->customerController());
}

// --- The Add rule

struct AddCase {
  // Printed when a case fails. The test names themselves are numbered, as the suite is given no
  // name generator.
  const char* label;
  bool saved;
  const char* title;   // typed into the title field
  const char* action;  // chosen in the action popup, or null
  const char* change;  // for a saved note: "body", "empty body", "user", "type" or null
  // Whether Add is expected to be on after the steps of the case.
  bool addOn;
};
void PrintTo(const AddCase& c, std::ostream* out) {
  *out << c.label;
}

class NoteAddRule : public NoteEditor, public ::testing::WithParamInterface<AddCase> {};

// A new note needs a title and a type. A saved one needs a title and some difference from what it
// holds. Each saved case starts from title "Met", type "Call", user 7 and no body.
TEST_P(NoteAddRule, AddIsOnOnlyWhenTheRuleHolds) {
  const auto& c = GetParam();
  if (c.saved) {
    send("editNote:", savedNote("Met", "Call", 7));
  } else {
    send("addNewNote:");
  }
  const auto editor = noteEditor();
  // Typed even where the title stays the same: "Met" over "Met" must leave Add off, so the rule
  // goes by the values and not by the field having been edited.
  type(c.title);
  if (c.action) choose(c.action);
  if (c.change) {
    // A std::string, because comparing the C strings with == would compare addresses.
    const std::string change = c.change;
    if (change == "body") ui::typeText(*editor->notesView(), "More");
    // The note has no body at all, so an unset body and an emptied one must count as equal.
    if (change == "empty body") ui::typeText(*editor->notesView(), "");
    if (change == "user") {
      ASSERT_TRUE(editor->userPopup()->choose("Bob Stone"));
    }
    if (change == "type") choose("Email");
    // type() ran the loop before these changes were made, so they need a turn of their own.
    loop.runFor(0.1);
  }
  EXPECT_EQ(addEnabled(*editor), c.addOn);
  EXPECT_EQ(editor->addButton()->title(), c.saved ? "Set in Infusionsoft" : "Add to Infusionsoft");
}

// "SavedTitleCleared" also changes the type, so the note does differ and only the missing title
// can keep Add off.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteAddRule,
    ::testing::Values(AddCase{"NewWithTitleAndType", false, "Call back", "Call", nullptr, true},
                      AddCase{"NewWithoutType", false, "Call back", nullptr, nullptr, false},
                      AddCase{"NewWithoutTitle", false, "", "Call", nullptr, false},
                      AddCase{"SavedUnchanged", true, "Met", nullptr, nullptr, false},
                      AddCase{"SavedTitleChanged", true, "Met again", nullptr, nullptr, true},
                      AddCase{"SavedBodyAdded", true, "Met", nullptr, "body", true},
                      AddCase{"SavedEmptyBodyEmptied", true, "Met", nullptr, "empty body", false},
                      AddCase{"SavedUserChanged", true, "Met", nullptr, "user", true},
                      AddCase{"SavedTypeChanged", true, "Met", nullptr, "type", true},
                      AddCase{"SavedTitleCleared", true, "", nullptr, "type", false}));

TEST_F(NoteEditor, ChoosingATypeRemovesNotSelectedWhichCannotBeChosen) {
  send("addNewNote:");
  const auto popup = noteEditor()->actionPopup();
  EXPECT_EQ(popup->itemAtIndex(0)->title(), "Not Selected");
  EXPECT_FALSE(popup->choose("Not Selected"));
  // Sorted by value, the empty value left out.
  ASSERT_EQ(popup->numberOfItems(), 3);
  EXPECT_EQ(popup->itemAtIndex(1)->title(), "Call");
  EXPECT_EQ(popup->itemAtIndex(2)->title(), "Email");
  choose("Email");
  // Down from three to two: the placeholder is gone, and "Call" moves from index 1 to 0.
  EXPECT_EQ(popup->numberOfItems(), 2);
  EXPECT_EQ(popup->itemAtIndex(0)->title(), "Call");
  EXPECT_EQ(noteEditor()->lastSelectedAction(), "Email");
}

// --- Filling and saving

TEST_F(NoteEditor, TheFirstSaveStampsTheDatesAndCreatorLaterSavesNone) {
  send("addNewNote:");
  type("Call back");
  choose("Call");
  ui::typeText(*noteEditor()->notesView(), "About the quote");
  // Read before the save is sent, since all three dates must equal the moment of saving.
  const double savedAt = clock.now();
  send("addAndWaitforUpdate:");
  ASSERT_EQ(editorCrm().saves.size(), 1u);
  const auto& row = *editorCrm().saves[0].row;
  EXPECT_EQ(row.value("ActionDescription"), ns::Value(std::string("Call back")));
  EXPECT_EQ(row.value("ActionType"), ns::Value(std::string("Call")));
  EXPECT_EQ(row.value("CreationNotes"), ns::Value(std::string("About the quote")));
  EXPECT_EQ(row.value("UserID").integerValue(), 7);
  EXPECT_EQ(row.value("ContactId").integerValue(), 42);
  EXPECT_EQ(row.value("CreatedBy").integerValue(), 7);
  const ns::Value stamped(ns::Date{savedAt});
  EXPECT_EQ(row.value("CreationDate"), stamped);
  EXPECT_EQ(row.value("ActionDate"), stamped);
  EXPECT_EQ(row.value("CompletionDate"), stamped);
  // The save has not been answered yet, so the busy view is still up.
  EXPECT_TRUE(noteEditor()->busyView()->isHidden() == false);

  const Id note = noteEditor()->object();
  answer(editorCrm().saves[0], ns::Value(std::int64_t{900}));
  // The test numbers the note itself, with the same 900 as the answer, before opening it again as
  // a saved note.
  objc::send<void(long long)>(note, "setIdentifier:", 900);
  // An hour on, a date stamped afresh would be 3600 seconds off the first and fail the comparisons
  // below.
  clock.advance(3600);
  send("editNote:", note);
  type("Called back");
  send("addAndWaitforUpdate:");
  ASSERT_EQ(editorCrm().saves.size(), 2u);
  const auto& later = *editorCrm().saves[1].row;
  EXPECT_EQ(later.value("ActionDescription"), ns::Value(std::string("Called back")));
  EXPECT_EQ(later.value("CreationDate"), stamped);
  EXPECT_EQ(later.value("ActionDate"), stamped);
  EXPECT_EQ(later.value("CompletionDate"), stamped);
  EXPECT_EQ(later.value("CreatedBy").integerValue(), 7);
  answer(editorCrm().saves[1], ns::Value(std::int64_t{900}));
}

TEST_F(NoteEditor, OnlyTheAnswerToItsOwnSaveTakesTheEditorBack) {
  send("addNewNote:");
  type("Call back");
  choose("Call");
  send("addAndWaitforUpdate:");
  ASSERT_EQ(editorCrm().saves.size(), 1u);
  // Another window's save is answered first.
  ns::NotificationCenter::defaultCenter().post(
      std::string(qv::crm::kMRPAddObjectSucceededNotification), nullptr,
      {{std::string(qv::crm::kMRPRequestIdentifier), std::string("B9")}});
  // Gives a wrong reaction time to show before the editor is checked.
  loop.runFor(0.3);
  EXPECT_EQ(sidebar->currentController(), Id(noteEditor()));
  EXPECT_FALSE(noteEditor()->busyView()->isHidden());
  answer(editorCrm().saves[0], ns::Value(std::int64_t{901}));
  EXPECT_EQ(sidebar->currentController(), sidebar->customerController());
  // Once its own save is answered the sidebar asks again for the actions of contact 42, the person
  // shown.
  EXPECT_EQ(editorCrm().calls.back(), "actions 42");
}

TEST_F(NoteEditor, ASaveInOneWindowLeavesTheOtherWindowsEditorAsItWas) {
  const auto other = qv::sidebar::SidebarController::make();
  ASSERT_TRUE(other);
  // Client, cache and person are shared with the first sidebar, and notifications go through one
  // default center. Only the request identifier tells whose save was answered.
  other->useRemoteController(crm);
  other->useMoc(cache);
  other->setCustomer(person);
  other->setApplicationUsers(sidebar->applicationUsers());
  other->resetWithController(other->customerController());
  // Sent directly, because the send helper used elsewhere in these tests drives the fixture's own
  // sidebar.
  objc::send<void(Id)>(other, "addNewNote:", nullptr);
  loop.runFor(0.3);
  const auto otherEditor =
      ui::as<NoteController>(other->editorController(qv::sidebar::kNoteControllerClass));
  ASSERT_TRUE(otherEditor);
  ASSERT_NE(otherEditor, noteEditor());
  ui::typeText(*otherEditor->descriptionField(), "Other window");

  send("addNewNote:");
  type("Call back");
  choose("Call");
  send("addAndWaitforUpdate:");
  ASSERT_EQ(editorCrm().saves.size(), 1u);
  answer(editorCrm().saves[0], ns::Value(std::int64_t{902}));
  EXPECT_EQ(sidebar->currentController(), sidebar->customerController());
  EXPECT_EQ(other->currentController(), Id(otherEditor));
  EXPECT_EQ(otherEditor->descriptionField()->stringValue(), "Other window");
  EXPECT_TRUE(otherEditor->busyView()->isHidden());
  // Exactly one reload: the window that saved asks for the actions, the other does not ask as
  // well.
  EXPECT_EQ(std::count(editorCrm().calls.begin(), editorCrm().calls.end(), "actions 42"), 1);
}

TEST_F(NoteEditor, TypingDuringASaveKeepsAddOffAndAddSendsNothingMore) {
  send("addNewNote:");
  type("Call back");
  choose("Call");
  send("addAndWaitforUpdate:");
  // A title and a type are present, so by the Add rule alone this change would turn the button on.
  // The save in flight has to outweigh it.
  type("Call back soon");
  EXPECT_FALSE(addEnabled(*noteEditor()));
  EXPECT_FALSE(noteEditor()->cancelButton()->isEnabled());
  // Sends the action past the disabled button, so the action itself must refuse while a save is
  // under way.
  send("addAndWaitforUpdate:");
  EXPECT_EQ(std::count(editorCrm().calls.begin(), editorCrm().calls.end(), "add"), 1);
  // A new showing ends it.
  send("goBack:");
  // The first save was never answered. Showing the editor again is what drops the waiting state
  // and turns Add and Cancel back on.
  send("addNewNote:");
  type("Another");
  choose("Call");
  EXPECT_TRUE(addEnabled(*noteEditor()));
  EXPECT_TRUE(noteEditor()->cancelButton()->isEnabled());
}

TEST_F(NoteEditor, ACrmFaultForItsOwnSaveShowsTheReasonAndKeepsTheText) {
  send("addNewNote:");
  type("Call back");
  choose("Call");
  send("addAndWaitforUpdate:");
  ASSERT_EQ(editorCrm().saves.size(), 1u);
  // Posts a fault shaped as request and response, with the request identifier in the user info.
  // That identifier alone decides whether this editor acts on it.
  const auto fault = [&](const std::string& identifier) {
    ns::NotificationCenter::defaultCenter().post(
        std::string(qv::crm::kQVLLogAndSendSupportErrorNotification),
        ns::ValueObject::make(ns::Value(ns::Dictionary{
            {"request", std::string("DataService.add")},
            {"response",
             ns::Dictionary{{"faultCode", 5},
                            {"faultString", std::string("[DatabaseError]Try later")}}}})),
        {{std::string(qv::crm::kMRPRequestIdentifier), identifier}});
    loop.runFor(0.1);
  };
  fault("B7");  // another window's request
  EXPECT_FALSE(noteEditor()->busyView()->isHidden());
  EXPECT_EQ(noteEditor()->saveErrorField()->stringValue(), "");
  fault(editorCrm().saves[0].identifier);
  EXPECT_TRUE(noteEditor()->busyView()->isHidden());
  // The fault string follows the fixed wording whole, its bracketed prefix included.
  EXPECT_EQ(noteEditor()->saveErrorField()->stringValue(),
            "Infusionsoft did not take this: [DatabaseError]Try later");
  EXPECT_EQ(noteEditor()->descriptionField()->stringValue(), "Call back");
  EXPECT_TRUE(noteEditor()->cancelButton()->isEnabled());
  EXPECT_TRUE(addEnabled(*noteEditor()));
  // The fault ended the wait, so the same text can be sent again and a second save is recorded.
  send("addAndWaitforUpdate:");
  EXPECT_EQ(editorCrm().saves.size(), 2u);
  // A new showing clears the reason.
  send("goBack:");
  send("addNewNote:");
  EXPECT_EQ(noteEditor()->saveErrorField()->stringValue(), "");
}

TEST_F(NoteEditor, AClientThatRefusesLeavesTheBusyViewUpAndTheTextAsTyped) {
  editorCrm().refuses = true;
  send("addNewNote:");
  type("Call back");
  choose("Call");
  send("addAndWaitforUpdate:");
  EXPECT_FALSE(noteEditor()->busyView()->isHidden());
  EXPECT_EQ(noteEditor()->descriptionField()->stringValue(), "Call back");
  // No identifier is kept from a refused request, so there is nothing that a later answer could be
  // matched with.
  EXPECT_FALSE(noteEditor()->saveIdentifier());
}

// --- Menus

TEST_F(NoteEditor, UsersOfOneNameGetAnItemEachAndAnEmptyNameNone) {
  // Four users make three items: Ada, the two named Sam Lee, and none for the user without a name.
  // With equal titles, the tag holding the user's number is what tells the two apart.
  users({me, user(8, "Sam", "Lee"), user(9, "Sam", "Lee"), user(10, "", "")});
  send("addNewNote:");
  const auto popup = noteEditor()->userPopup();
  ASSERT_EQ(popup->numberOfItems(), 3);
  EXPECT_EQ(popup->itemAtIndex(1)->tag(), 8);
  EXPECT_EQ(popup->itemAtIndex(2)->tag(), 9);
  // Picked by index, as a title would not say which Sam Lee is meant. Selecting in code does not
  // send the popup's action, so elementChanged: is sent by hand.
  popup->selectItemAtIndex(2);
  objc::send<void(Id)>(noteEditor(), "elementChanged:", Id(popup));
  EXPECT_EQ(noteEditor()->selectedUser(), 9);
}

struct MenuCase {
  const char* label;
  const char* noteType;  // of a saved note, or null for a new one
  const char* chosen;    // chosen before the types arrive
  // The title expected to be selected once the new types are in.
  const char* selected;
};
void PrintTo(const MenuCase& c, std::ostream* out) {
  *out << c.label;
}
class ActionTypesArrive : public NoteEditor, public ::testing::WithParamInterface<MenuCase> {};

// Shows the order of preference when the types change under an open editor. In "TheNotesType" the
// note says "Email" and "Call" was chosen since, and "Email" is selected.
TEST_P(ActionTypesArrive, KeepTheNotesTypeElseTheLastChosenElseNotSelected) {
  const auto& c = GetParam();
  if (c.noteType) {
    send("editNote:", savedNote("Met", c.noteType, 7));
  } else {
    send("addNewNote:");
  }
  if (c.chosen) choose(c.chosen);
  // The new list holds neither "Email" nor "Call", so a title to be kept must stay on the menu
  // although the types no longer include it.
  actionTypes({"Visit"});
  // The notification's object names the setting that changed, here the task types.
  ns::NotificationCenter::defaultCenter().post(
      std::string(qv::crm::kQVLISAppSettingsChangedNotification),
      ns::ValueObject::make(std::string(qv::crm::kMRPTaskTypeKey)));
  EXPECT_EQ(noteEditor()->actionPopup()->titleOfSelectedItem(), c.selected);
  // The index is -1 for a title not on the menu, so this shows that the menu was rebuilt and the
  // old selection did not merely stay put.
  EXPECT_GE(noteEditor()->actionPopup()->indexOfItemWithTitle("Visit"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ActionTypesArrive,
                         ::testing::Values(MenuCase{"TheNotesType", "Email", "Call", "Email"},
                                           MenuCase{"TheLastChosen", nullptr, "Call", "Call"},
                                           MenuCase{"Neither", nullptr, nullptr, "Not Selected"}));

}  // namespace
}  // namespace qvtest

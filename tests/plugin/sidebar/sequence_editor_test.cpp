// The sequence editor: its two layouts, pause or restart by status, the answers it acts on (only
// those of its own requests), the steps table with its next-step arrow and reschedule column,
// removal with confirmation, the campaign menu of a new sequence and the campaign page link.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/appkit/alert.h"
#include "platform/appkit/attributed_string.h"
#include "platform/appkit/control.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_object.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/sequence_records.h"
#include "plugin/sidebar/editors/sequence_controller.h"
#include "tests/plugin/sidebar/editor_fixture.h"

namespace ui {
// Readable failures: the attributes that are set.
void PrintTo(const TitleAttributes& attributes, std::ostream* out) {
  *out << "{" << (attributes.color ? describe(*attributes.color) : "no colour") << ", "
       << (attributes.fontSize ? std::to_string(*attributes.fontSize) + " pt" : "no size") << ", "
       << (attributes.alignment
               ? "alignment " + std::to_string(static_cast<int>(*attributes.alignment))
               : "no alignment")
       << "}";
}
// Both printers sit in namespace ui because GoogleTest looks them up by the argument's namespace.
// A run prints as its start and length followed by its attributes, for example "[0, +6] {...}" for
// the word "Remove".
void PrintTo(const AttributedString::Run& run, std::ostream* out) {
  *out << "[" << run.location << ", +" << run.length << "] ";
  PrintTo(run.attributes, out);
}
}  // namespace ui

namespace qvtest {
namespace {

using objc::Id;
using objc::SEL;
using qv::sidebar::SequenceController;
namespace crm = qv::crm;

// What the fake CRM client was asked, in order ("pause 7 42"), and the identifier each request
// got ("R1", "R2", ...).
struct SequenceCrm {
  // The two lists run in parallel: the identifier at an index belongs to the call at the same
  // index, and requestOf relies on that. Add to them through recordCall so that they stay the same
  // length.
  std::vector<std::string> calls;
  std::vector<std::string> identifiers;
};
SequenceCrm& sequenceCrm() {
  static SequenceCrm record;
  return record;
}

// The number comes from the length of the list before the push, so the first call gets "R1" and
// the third "R3". The membership reload answers "M1" without coming through here, so it neither
// shows up in the calls nor shifts the numbering.
std::string recordCall(std::string call) {
  auto& record = sequenceCrm();
  record.calls.push_back(std::move(call));
  record.identifiers.push_back("R" + std::to_string(record.identifiers.size() + 1));
  return record.identifiers.back();
}

// The integer is read out of a boxed value, because the client's methods take objects for the
// campaign, contact and step numbers.
std::string numberText(const Id& value) {
  return std::to_string(ns::valueOf(value).integerValue());
}

void defineSequenceCrm() {
  // The class is registered once per process and its methods look up sequenceCrm() when they are
  // called, so one definition serves all the tests here and SetUp has only the record to reset.
  if (objc::getClass("SequenceTestCrm") != nullptr) return;
  objc::defineClass(
      {.name = "SequenceTestCrm", .setup = [](objc::Class& cls) {
         // The outer lambda may hold cls by reference because it is used during setup alone. The
         // inner one stays behind as the method, so it captures just the verb, a pointer to a
         // string literal that lives as long as the program.
         const auto one = [&cls](const char* selector, const char* verb) {
           objc::addMethod(&cls, objc::sel(selector),
                           objc::imp([verb](objc::Object&, SEL, Id first) {
                             return recordCall(std::string(verb) + " " + numberText(first));
                           }));
         };
         // The arguments are written in the order they arrive, the campaign before the contact:
         // "pause 7 42". For a reschedule the first number is the step, not the campaign, as in
         // "reschedule 12 42".
         const auto two = [&cls](const char* selector, const char* verb) {
           objc::addMethod(&cls, objc::sel(selector),
                           objc::imp([verb](objc::Object&, SEL, Id first, Id second) {
                             return recordCall(std::string(verb) + " " + numberText(first) + " " +
                                               numberText(second));
                           }));
         };
         objc::addMethod(&cls, objc::sel("loadApplicationSequences"),
                         objc::imp([](objc::Object&, SEL) { return recordCall("campaigns"); }));
         one("loadStepsForSequence:", "steps");
         // The sidebar's own reload of the person's memberships after a change.
         objc::addMethod(&cls, objc::sel("loadSequencesForContact:"),
                         objc::imp([](objc::Object&, SEL, Id) { return std::string("M1"); }));
         two("loadNextStepForSequence:contact:", "next");
         two("loadSequence:forContact:", "reload");
         two("addSequence:forContact:", "start");
         two("pauseSequence:forContact:", "pause");
         two("resumeSequence:forContact:", "resume");
         two("removeSequence:forContact:", "remove");
         two("rescheduleSequenceStep:contact:", "reschedule");
       }});
}

template <class Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
  return row.param.label;
}

class SequenceEditor : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The ASSERT leaves SetUp before the bundle is dereferenced. The opened bundle is handed to
    // two global places, the plugin core and the shared utilities object.
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle) << bundle.error();
    qv::core::setPluginBundle(*bundle);
    qv::core::MRPUtilities::sharedInstance().setBundle(*bundle);
    defineSequenceCrm();
    // Clearing the record also restarts the identifiers at "R1".
    sequenceCrm() = {};
    crm = objc::make(objc::getClass("SequenceTestCrm"));
    sidebar->useRemoteController(crm);
    // Alerts and opened links are kept in process-wide lists, so they are emptied before the test
    // as well as after it; one left over from elsewhere would spoil the size checks.
    ui::resetAlerts();
    ui::Workspace::shared().clearOpenedURLs();
  }
  void TearDown() override {
    ui::resetAlerts();
    ui::Workspace::shared().clearOpenedURLs();
    qv::core::setPluginBundle(nullptr);
    EditorTest::TearDown();
  }

  // The person's membership of campaign 7, as the person's list holds it.
  Id membership(const char* status, long long campaign = 7, const char* name = "Welcome") {
    // The row's own Id, 900, differs from the campaign's 7 and the contact's 42, so a request that
    // used the wrong one of the three would show up in the recorded text.
    auto row = cache->insert("Campaignee");
    row->setValue("Id", std::int64_t{900});
    row->setValue("CampaignId", static_cast<std::int64_t>(campaign));
    row->setValue("Campaign", std::string(name));
    row->setValue("Status", std::string(status));
    row->setValue("ContactId", std::int64_t{42});
    return crm::Sequence::make(row);
  }
  // One of the account's campaigns, as the sidebar's list holds it.
  Id campaign(long long id, const char* name) {
    // This row has no ContactId, unlike a membership: the contact is given to the campaign when it
    // is chosen in the menu.
    auto row = cache->insert("Campaign");
    row->setValue("Id", static_cast<std::int64_t>(id));
    row->setValue("Name", std::string(name));
    row->setValue("Status", std::string("Active"));
    return crm::Sequence::make(row);
  }
  // The CRM client's answer with the campaign's steps (ids 11, 12, 13).
  void steps(long long campaignId, std::vector<const char*> titles = {"Hello", "Nudge", "Offer"}) {
    std::vector<Id> rows;
    // The identifiers follow the order of the titles, so with the default titles 11 is "Hello", 12
    // is "Nudge" and 13 is "Offer". Later tests name steps by these numbers.
    std::int64_t id = 11;
    for (const char* title : titles) {
      auto row = cache->insert("CampaignStep");
      row->setValue("Id", id++);
      row->setValue("CampaignId", static_cast<std::int64_t>(campaignId));
      row->setValue("StepTitle", std::string(title));
      row->setValue("StepStatus", std::string("PENDING"));
      rows.push_back(row);
    }
    // This answer names no request: the editor goes by the type "CampaignStep" and by the campaign
    // of the rows. Being posted on the main queue, it arrives when the loop runs below.
    ns::postOnMainQueue(
        std::string(crm::kMRPLoadSucceededNotification), ns::ArrayObject::make(std::move(rows)),
        {{std::string(crm::kMRPLoadNotificationType), std::string("CampaignStep")}});
    loop.runFor(0.1);
  }
  // A notice posted as the client posts its answers, naming the request it answers.
  void notice(std::string_view name, const std::string& identifier, Id object = nullptr,
              ns::Dictionary userInfo = {}) {
    // With an empty identifier the key is left out altogether, which makes a notice that names no
    // request and not one that names an empty request.
    if (!identifier.empty()) {
      userInfo.insert_or_assign(std::string(crm::kMRPRequestIdentifier), identifier);
    }
    ns::postOnMainQueue(std::string(name), std::move(object), std::move(userInfo));
    loop.runFor(0.3);
  }
  // The identifier the request of that call got.
  std::string requestOf(const std::string& call) {
    // The search goes from the newest call to the oldest, so when the same request was sent twice
    // the latest identifier is returned.
    const auto& record = sequenceCrm();
    // The index is unsigned, so it is compared with zero before it is lowered. Three calls are
    // visited as 2, 1, 0, and an empty list ends the loop at once without wrapping round.
    for (std::size_t i = record.calls.size(); i-- > 0;) {
      if (record.calls[i] == call) return record.identifiers[i];
    }
    // The failure is recorded but the helper goes on, returning an empty identifier; the notice
    // built from it then names no request.
    ADD_FAILURE() << "no request " << call;
    return {};
  }
  std::vector<std::string> callsSince(std::size_t from) const {
    // The starting count is capped at the current size, so a count taken before the record was
    // cleared gives an empty list and not an iterator past the end.
    const auto& calls = sequenceCrm().calls;
    return {calls.begin() + static_cast<long>(std::min(from, calls.size())), calls.end()};
  }

  std::shared_ptr<SequenceController> editor() {
    // The editor is looked up in the fixture's own sidebar, so the helpers below speak of this
    // window's editor. A test with a second window has to ask that window's sidebar itself.
    return ui::as<SequenceController>(
        sidebar->editorController(qv::sidebar::kSequenceControllerClass));
  }
  void open(const Id& sequence) { send("editSequence:", sequence); }
  // The steps are delivered as well, so the table is filled when this returns. By then the opening
  // requests are on record, which is why tests note the number of calls before they act.
  void openExisting(const char* status = "Active") {
    open(membership(status));
    steps(7);
  }
  std::vector<std::string> rowTexts() {
    const auto table = editor()->stepsTableView();
    std::vector<std::string> texts;
    for (long row = 0; row < table->numberOfRows(); ++row) {
      // The text is asked of the data source, column and row given, and not read from drawn cells.
      // This is what shows the arrow or the blank indent in front of a step's title.
      const Id value = objc::send<Id(Id, Id, long)>(
          editor(), "tableView:objectValueForTableColumn:row:", Id(table),
          Id(table->tableColumns().front()), row);
      // The value is kept in a variable because the text pointer taken from it below points into
      // it.
      const ns::Value held = ns::valueOf(value);
      const auto* text = held.as<std::string>();
      texts.push_back(text ? *text : "<none>");
    }
    return texts;
  }
  std::vector<std::string> columnIdentifiers() {
    std::vector<std::string> identifiers;
    for (const auto& column : editor()->stepsTableView()->tableColumns()) {
      identifiers.push_back(column->identifier());
    }
    return identifiers;
  }
  // A missing text comes back as an empty string, so tests can compare a getter's result directly.
  static std::string textOf(const Id& record, const char* getter) {
    return qv::sidebar::textValue(record, getter).value_or(std::string());
  }
  bool busy() { return !editor()->busyView()->isHidden(); }
  bool shown() { return sidebar->currentController() == Id(editor()); }
  std::vector<std::string> menuTitles() {
    std::vector<std::string> titles;
    for (const auto& item : editor()->sequenceMenu()->items())
      titles.push_back(item->title());
    return titles;
  }
};

// --- Layouts

struct LayoutCase {
  // The four flags say what is visible, while the view itself is asked whether it is hidden; the
  // test turns that round before it compares.
  const char* label;
  bool existing;
  bool editingShown, menuShown, detailsShown, addShown;
  const char* cancelTitle;
  std::vector<std::string> columns;
  const char* busyText;
};
void PrintTo(const LayoutCase& row, std::ostream* out) {
  *out << row.label;
}

class SequenceLayout : public SequenceEditor, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SequenceLayout, ShowsItsViewsColumnsAndStepsFrame) {
  const auto& row = GetParam();
  // The other layout first, so each row also shows the switch between them.
  send(row.existing ? "addNewSequence:" : "editSequence:",
       row.existing ? Id() : membership("Active"));
  send("goBack:");
  if (row.existing) {
    openExisting();
  } else {
    send("addNewSequence:");
  }
  const auto pane = editor();
  ASSERT_TRUE(pane);
  ASSERT_TRUE(shown());
  EXPECT_EQ(!pane->editingView()->isHidden(), row.editingShown);
  EXPECT_EQ(!pane->sequenceMenu()->isHidden(), row.menuShown);
  EXPECT_EQ(!pane->detailsButton()->isHidden(), row.detailsShown);
  EXPECT_EQ(!pane->addButton()->isHidden(), row.addShown);
  EXPECT_EQ(pane->cancelButton()->title(), row.cancelTitle);
  EXPECT_EQ(columnIdentifiers(), row.columns);
  EXPECT_EQ(pane->busyView()->descriptionString(), row.busyText);
  // The steps area reaches up to the lower edge of whatever stands above it. That is the editing
  // view for an existing membership and the details button for a new sequence, where the editing
  // view is hidden.
  const double top =
      row.existing ? pane->editingView()->frame().minY() : pane->detailsButton()->frame().minY();
  const ui::Rect frame = pane->stepsContainer()->frame();
  EXPECT_DOUBLE_EQ(frame.maxY(), top);
  EXPECT_GT(frame.height(), 0);
  if (row.existing) {
    // The text column takes what the action column leaves over, less 6 points. With a container
    // 300 wide and an action column of 40, for example, it would be 254.
    EXPECT_DOUBLE_EQ(pane->stepTextColumn()->width(), pane->stepsContainer()->frame().width() -
                                                          pane->stepActionColumn()->width() - 6.0);
    EXPECT_EQ(pane->sequenceNameField()->stringValue(), "Welcome");
    EXPECT_EQ(pane->removeButton()->title(), "Remove");
  } else {
    // A new sequence starts with no campaign chosen, so there is nothing to start yet and the
    // button stays off.
    EXPECT_FALSE(pane->addButton()->isEnabled());
    EXPECT_EQ(pane->addButton()->title(), "Start Sequence");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Both, SequenceLayout,
    ::testing::Values(LayoutCase{"existing",
                                 true,
                                 true,
                                 false,
                                 true,
                                 false,
                                 "Close",
                                 {"text", "action"},
                                 "Please wait while I update the sequence in Infusionsoft."},
                      LayoutCase{"new",
                                 false,
                                 false,
                                 true,
                                 false,
                                 true,
                                 "Cancel",
                                 {"text"},
                                 "Please wait while I start the sequence in Infusionsoft."}),
    rowName<LayoutCase>);

TEST_F(SequenceEditor, OpeningAsksForTheCampaignsThenTheNextStepAndStepsAsNumbers) {
  // The count is taken before the editor exists, so the checks below can tell the one view added
  // by the first opening from a second one that reopening might add.
  const std::size_t viewsBefore = sidebar->allControllerViews().size();
  open(membership("Active"));
  ASSERT_TRUE(editor());
  // The order is part of what is checked. The campaign number 7 comes from the membership's row,
  // and 42 is the contact the row names.
  EXPECT_EQ(sequenceCrm().calls, (std::vector<std::string>{"campaigns", "next 7 42", "steps 7"}));
  EXPECT_EQ(objc::send<long long>(editor()->object(), "contactId"), 42);
  EXPECT_EQ(objc::send<Id>(editor()->object(), "moc"), Id(cache));
  EXPECT_EQ(sidebar->allControllerViews().size(), viewsBefore + 1);
  EXPECT_EQ(window->firstResponder(), Id(editor()->view()));
  send("goBack:");
  open(membership("Active"));
  EXPECT_EQ(sidebar->allControllerViews().size(), viewsBefore + 1);  // made once
}

TEST_F(SequenceEditor, TheSequenceChangesWithTheObject) {
  open(membership("Active"));
  const Id first = editor()->object();
  std::vector<Id> seen;
  // The observation is held in a variable so that it is still in force when the object changes.
  const auto observation =
      objc::observeValueForKey(*editor(), "sequence", [&](const objc::ChangeNotice& notice) {
        // The property is read back inside the handler, so the test also shows that the new value
        // can already be seen when the notice goes out.
        seen.push_back(objc::send<Id>(Id(editor()), "sequence"));
        (void)notice;
      });
  const Id second = membership("Active", 8, "Renewal");
  // The object is replaced by a message and not by opening another membership, which leaves the
  // sidebar out of it. One notice is expected for "sequence" although "object" is what was set.
  objc::send<void(Id)>(Id(editor()), "setObject:", second);
  EXPECT_EQ(seen, std::vector<Id>{second});
  EXPECT_NE(first, second);
}

// --- Pause or restart

struct StatusCase {
  const char* label;
  const char* status;
  bool buttonShown;
  const char* title;
  const char* call;  // what a click sends
  int action;
};
void PrintTo(const StatusCase& row, std::ostream* out) {
  *out << row.label;
}

class SequenceStatus : public SequenceEditor, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SequenceStatus, TheButtonFollowsTheStatusAndSendsPauseOrResume) {
  const auto& row = GetParam();
  // A completed membership shown first: the next one shows the button again when it should.
  openExisting("Completed");
  EXPECT_TRUE(editor()->pauseRestartButton()->isHidden());
  send("goBack:");
  openExisting(row.status);
  const auto button = editor()->pauseRestartButton();
  EXPECT_EQ(!button->isHidden(), row.buttonShown);
  EXPECT_EQ(editor()->sequenceStatusField()->stringValue(), row.status);
  // The completed row ends here: its button is hidden, so it has no title to compare and nothing
  // to click.
  if (!row.buttonShown) return;
  EXPECT_EQ(button->title(), row.title);
  const std::size_t before = sequenceCrm().calls.size();
  ASSERT_TRUE(button->performClick());
  EXPECT_EQ(callsSince(before), std::vector<std::string>{row.call});
  EXPECT_EQ(editor()->action(), row.action);
  EXPECT_TRUE(busy());
  EXPECT_FALSE(editor()->cancelButton()->isEnabled());
}

// "Active" is the one status that offers a pause. A paused membership and one with an empty status
// offer a restart, which sends "resume", and a completed one offers neither.
INSTANTIATE_TEST_SUITE_P(
    ByStatus, SequenceStatus,
    ::testing::Values(StatusCase{"active", "Active", true, "Pause", "pause 7 42", 2},
                      StatusCase{"paused", "Paused", true, "Restart", "resume 7 42", 3},
                      StatusCase{"empty", "", true, "Restart", "resume 7 42", 3},
                      StatusCase{"completed", "Completed", false, "", "", 0}),
    rowName<StatusCase>);

// --- What a success means

enum class Outcome { kBack, kReloadAndStay, kNothing };
// The number is the editor's action while it waits, and the outcome is what the success notice
// must lead to under that action.
struct SuccessCase {
  const char* label;
  int action;
  Outcome outcome;
};
void PrintTo(const SuccessCase& row, std::ostream* out) {
  *out << row.label;
}

class SequenceSuccess : public SequenceEditor, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(SequenceSuccess, TheActionInFlightDecides) {
  const auto& row = GetParam();
  openExisting();
  // The request in flight: a pause, whose answer is the success notice.
  ASSERT_TRUE(editor()->pauseRestartButton()->performClick());
  // The identifier is fetched before the action is overwritten. The editor then waits for a
  // genuine request, and the one thing that varies from row to row is the action it believes is in
  // flight.
  const std::string request = requestOf("pause 7 42");
  editor()->setAction(row.action);
  const std::size_t before = sequenceCrm().calls.size();
  notice(crm::kMRPSequenceUpdatedSuccessfullyNotification, request);
  switch (row.outcome) {
    case Outcome::kBack:
      EXPECT_EQ(sidebar->currentController(), sidebar->customerController());
      // Going back needs no request recorded here, so the list since the notice is empty.
      EXPECT_TRUE(callsSince(before).empty());
      break;
    case Outcome::kReloadAndStay:
      EXPECT_TRUE(shown());
      // The membership is asked for again because the success notice does not bring its new
      // status; the row arrives with a later notice of its own.
      EXPECT_EQ(callsSince(before), std::vector<std::string>{"reload 7 42"});
      EXPECT_FALSE(busy());
      EXPECT_TRUE(editor()->cancelButton()->isEnabled());
      break;
    case Outcome::kNothing:
      EXPECT_TRUE(shown());
      EXPECT_TRUE(callsSince(before).empty());
      EXPECT_TRUE(busy());
      EXPECT_FALSE(editor()->cancelButton()->isEnabled());
      break;
  }
}

// Start and remove end the editing, so the person's pane returns. Pause and restart stay and
// reload. A reschedule is answered by a different notice, so a plain success leaves it waiting,
// just as it does when no action is set.
INSTANTIATE_TEST_SUITE_P(ByAction, SequenceSuccess,
                         ::testing::Values(SuccessCase{"none", 0, Outcome::kNothing},
                                           SuccessCase{"start", 1, Outcome::kBack},
                                           SuccessCase{"pause", 2, Outcome::kReloadAndStay},
                                           SuccessCase{"restart", 3, Outcome::kReloadAndStay},
                                           SuccessCase{"remove", 4, Outcome::kBack},
                                           SuccessCase{"reschedule", 5, Outcome::kNothing}),
                         rowName<SuccessCase>);

TEST_F(SequenceEditor, AnswersToOtherRequestsChangeNothing) {
  openExisting();
  ASSERT_TRUE(editor()->pauseRestartButton()->performClick());
  const std::size_t before = sequenceCrm().calls.size();
  // Another window's pause, and a notice naming no request.
  for (const std::string identifier : {"X9", ""}) {
    // "X9" cannot be a request of this editor, since the fake client hands out identifiers that
    // begin with R. The pause clicked above is still open, so accepting one of these notices would
    // end the wait or raise an alert.
    notice(crm::kMRPSequenceUpdatedSuccessfullyNotification, identifier);
    notice(crm::kMRPSequenceStepRescheduledNotification, identifier);
    notice(crm::kMRPSequenceNextStepNotification, identifier,
           ns::ValueObject::make(ns::Value(std::int64_t{12})));
    notice(crm::kMRPSequenceUpdatedFailedNotification, identifier,
           ns::ErrorObject::make(ns::ErrorValue{"MRPErrorDomain", 1004, {}}));
  }
  EXPECT_TRUE(shown());
  EXPECT_TRUE(callsSince(before).empty());
  EXPECT_TRUE(busy());
  EXPECT_FALSE(editor()->cancelButton()->isEnabled());
  EXPECT_TRUE(ui::shownAlerts().empty());
  // The next-step notice above carried 12; the 0 here shows that it was not stored.
  EXPECT_EQ(objc::send<long long>(editor()->object(), "nextStep"), 0);
}

TEST_F(SequenceEditor, AStartInOneWindowLeavesTheOtherWindowsEditorShown) {
  // The second sidebar gets the same client, context and person as the first. The two windows then
  // differ in nothing but the identifiers of their requests.
  const auto other = qv::sidebar::SidebarController::make();
  ASSERT_TRUE(other);
  other->useRemoteController(crm);
  other->useMoc(cache);
  other->setCustomer(person);
  other->resetWithController(other->customerController());
  objc::send<void(Id)>(other, "editSequence:", membership("Active"));
  loop.runFor(0.3);
  const auto otherEditor =
      ui::as<SequenceController>(other->editorController(qv::sidebar::kSequenceControllerClass));
  ASSERT_TRUE(otherEditor);
  ASSERT_NE(otherEditor, editor());
  // Both windows send the same text, "pause 7 42", so the identifier is the only thing that says
  // whose request an answer belongs to. This one is clicked first and its answer is never posted.
  ASSERT_TRUE(otherEditor->pauseRestartButton()->performClick());

  openExisting();
  ASSERT_TRUE(editor()->pauseRestartButton()->performClick());
  const std::size_t before = sequenceCrm().calls.size();
  // The last identifier handed out belongs to this window's pause, because nothing was sent after
  // the click.
  notice(crm::kMRPSequenceUpdatedSuccessfullyNotification, sequenceCrm().identifiers.back());
  EXPECT_EQ(callsSince(before), std::vector<std::string>{"reload 7 42"});  // this window's only
  EXPECT_FALSE(busy());
  EXPECT_FALSE(otherEditor->busyView()->isHidden());
  EXPECT_FALSE(otherEditor->cancelButton()->isEnabled());
}

TEST_F(SequenceEditor, AFailureBringsTheButtonsBackAndShowsTheError) {
  openExisting();
  ASSERT_TRUE(editor()->pauseRestartButton()->performClick());
  ns::ErrorValue error{"MRPErrorDomain",
                       1004,
                       {{std::string(ns::kLocalizedDescriptionKey),
                         std::string("Sorry, I could not pause the Sequence in Infusionsoft.")}}};
  notice(crm::kMRPSequenceUpdatedFailedNotification, requestOf("pause 7 42"),
         ns::ErrorObject::make(error));
  EXPECT_FALSE(busy());
  EXPECT_TRUE(editor()->cancelButton()->isEnabled());
  // The ASSERT guards the access to the first alert in the line below.
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  const auto alert = ui::shownAlerts()[0];
  EXPECT_EQ(alert->messageText(), "Sorry, I could not pause the Sequence in Infusionsoft.");
  // The error is attached to the editor's window, unlike the question before a removal, which has
  // no sheet window.
  EXPECT_EQ(alert->sheetWindow(), window) << "a sheet on the editor's window";
  EXPECT_TRUE(shown());
  ASSERT_TRUE(alert->answer("OK"));
  EXPECT_TRUE(ui::shownAlerts().empty());
  EXPECT_TRUE(shown()) << "closing the sheet leaves the editor as it was";
}

// --- The membership's own row after a pause or restart

struct SingleCase {
  const char* label;
  std::vector<std::pair<long long, const char*>> rows;  // campaign id, status
  const char* type;
  // Says whether the notice names the editor's own reload request; otherwise it is posted under
  // "X9".
  bool mine;
  const char* status;  // afterwards
  const char* title;
};
void PrintTo(const SingleCase& row, std::ostream* out) {
  *out << row.label;
}

class SequenceSingleUpdate : public SequenceEditor,
                             public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SequenceSingleUpdate, TakesTheLastRowOfItsOwnCampaign) {
  const auto& row = GetParam();
  openExisting();
  ASSERT_TRUE(editor()->pauseRestartButton()->performClick());
  // The success notice is what makes the editor send "reload 7 42". Without this step there would
  // be no open request for the rows below to answer.
  notice(crm::kMRPSequenceUpdatedSuccessfullyNotification, requestOf("pause 7 42"));
  std::vector<Id> objects;
  for (const auto& [id, status] : row.rows) {
    auto object = cache->insert("Campaignee");
    object->setValue("CampaignId", static_cast<std::int64_t>(id));
    // The name differs from the membership's "Welcome", so the test can see whether the whole row
    // was taken over or nothing of it.
    object->setValue("Campaign", std::string("Welcome again"));
    object->setValue("Status", std::string(status));
    objects.push_back(object);
  }
  notice(crm::kMRPSequenceSingleUpdatedNotification, row.mine ? requestOf("reload 7 42") : "X9",
         ns::ArrayObject::make(std::move(objects)),
         {{std::string(crm::kMRPLoadNotificationType), std::string(row.type)}});
  EXPECT_EQ(textOf(editor()->object(), "status"), row.status);
  EXPECT_EQ(editor()->sequenceStatusField()->stringValue(), row.status);
  EXPECT_EQ(editor()->pauseRestartButton()->title(), row.title);
  // The rows that expect an update end at "Paused" and the others keep "Active", so the expected
  // name can be derived from the status.
  const bool changed = std::string(row.status) != "Active";
  EXPECT_EQ(textOf(editor()->object(), "name"), changed ? "Welcome again" : "Welcome");
}

// With two rows for campaign 7, "Completed" and then "Paused", the later one counts and the button
// reads "Restart". An empty list, another campaign, another table's rows or another request's
// answer leave status, name and button as they were.
INSTANTIATE_TEST_SUITE_P(
    ByList, SequenceSingleUpdate,
    ::testing::Values(
        SingleCase{"own_row", {{7, "Paused"}}, "Campaignee", true, "Paused", "Restart"},
        SingleCase{"last_row_counts",
                   {{7, "Completed"}, {7, "Paused"}},
                   "Campaignee",
                   true,
                   "Paused",
                   "Restart"},
        SingleCase{"empty_list", {}, "Campaignee", true, "Active", "Pause"},
        SingleCase{"other_campaign", {{8, "Paused"}}, "Campaignee", true, "Active", "Pause"},
        SingleCase{"other_table", {{7, "Paused"}}, "Campaign", true, "Active", "Pause"},
        SingleCase{"other_request", {{7, "Paused"}}, "Campaignee", false, "Active", "Pause"}),
    rowName<SingleCase>);

// --- Steps

TEST_F(SequenceEditor, OneArrowOnceTheNextStepArrives) {
  openExisting();
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"    Hello", "    Nudge", "    Offer"}));
  // Step 12 is the second of 11, 12 and 13, so the arrow goes to "Nudge". The other titles keep
  // their indent of four spaces, which stands where the arrow would be.
  notice(crm::kMRPSequenceNextStepNotification, requestOf("next 7 42"),
         ns::ValueObject::make(ns::Value(std::int64_t{12})));
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"    Hello", "\u27A4 Nudge", "    Offer"}));
  const auto table = editor()->stepsTableView();
  const Id image =
      objc::send<Id(Id, Id, long)>(editor(), "tableView:objectValueForTableColumn:row:", Id(table),
                                   Id(table->tableColumns()[1]), 0);
  EXPECT_EQ(image, editor()->stepActionImage());
  EXPECT_TRUE(image);
  // Row 3 is one past the last step. The data source has to answer with nothing there and not read
  // beyond its list.
  EXPECT_EQ(objc::send<Id(Id, Id, long)>(editor(), "tableView:objectValueForTableColumn:row:",
                                         Id(table), Id(table->tableColumns()[0]), 3),
            Id());
}

TEST_F(SequenceEditor, StepsOfAnotherCampaignLeaveTheTableAlone) {
  openExisting();
  // The type of the answer is right but its campaign is 8, not 7, so the three steps already shown
  // must stay.
  steps(8, {"Other"});
  EXPECT_EQ(rowTexts().size(), 3u);
}

// Row and column count from 0, and the action column is column 1. An empty list of calls means
// that the click must do nothing.
struct ClickCase {
  const char* label;
  long row;
  long column;
  std::vector<std::string> calls;
};
void PrintTo(const ClickCase& row, std::ostream* out) {
  *out << row.label;
}

class SequenceReschedule : public SequenceEditor,
                           public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SequenceReschedule, OnlyTheActionColumnOfAStepReschedules) {
  const auto& row = GetParam();
  openExisting();
  const auto table = editor()->stepsTableView();
  ASSERT_EQ(table->numberOfRows(), 3);
  // The record loses its last step before the table is told (the table still shows three rows).
  if (row.row == 2) {
    // The list is copied, shortened and set again without a reload. The record then holds rows 0
    // and 1 while the table still accepts a click on row 2, so the click handler has to check the
    // row against the record.
    auto kept = ns::objectsOf(objc::send<Id>(editor()->object(), "steps"));
    kept.pop_back();
    objc::send<void(Id)>(editor()->object(), "setSteps:", ns::ArrayObject::make(std::move(kept)));
  }
  const std::size_t before = sequenceCrm().calls.size();
  table->clickRowAction(row.row, row.column);
  EXPECT_EQ(callsSince(before), row.calls);
  EXPECT_EQ(busy(), !row.calls.empty());
  // Action 5 is the reschedule; an ignored click must leave the action at 0, or a later answer
  // could be taken for the end of a request that was never sent.
  EXPECT_EQ(editor()->action(), row.calls.empty() ? 0 : 5);
}

// Row 1 is the second step, whose identifier is 12, hence "reschedule 12 42". The same row in the
// name column sends nothing.
INSTANTIATE_TEST_SUITE_P(ByClick, SequenceReschedule,
                         ::testing::Values(ClickCase{"action_column", 1, 1, {"reschedule 12 42"}},
                                           ClickCase{"name_column", 1, 0, {}},
                                           ClickCase{"below_the_last_step", 2, 1, {}}),
                         rowName<ClickCase>);

TEST_F(SequenceEditor, ARescheduleReloadsTheNextStepAndStays) {
  openExisting();
  editor()->stepsTableView()->clickRowAction(0, 1);
  ASSERT_TRUE(busy());
  const std::size_t before = sequenceCrm().calls.size();
  // A reschedule may move the next step, so its answer leads to a new "next 7 42" and not to a
  // reload of the membership. The wait ends here already, before the new next step is known.
  notice(crm::kMRPSequenceStepRescheduledNotification, requestOf("reschedule 11 42"));
  EXPECT_EQ(callsSince(before), std::vector<std::string>{"next 7 42"});
  EXPECT_FALSE(busy());
  EXPECT_TRUE(shown());
  // The answer names the request just sent; the "next 7 42" of the opening has an older
  // identifier. Step 13 is the third, so the arrow appears at "Offer".
  notice(crm::kMRPSequenceNextStepNotification, sequenceCrm().identifiers.back(),
         ns::ValueObject::make(ns::Value(std::int64_t{13})));
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"    Hello", "    Nudge", "\u27A4 Offer"}));
}

// --- Removal

TEST_F(SequenceEditor, CancelInTheAlertSendsNothing) {
  openExisting();
  // The answer is set up before the click, so the alert is answered as soon as it is raised.
  ui::scriptAlertAnswer("Cancel");
  const std::size_t before = sequenceCrm().calls.size();
  ASSERT_TRUE(editor()->removeButton()->performClick());
  loop.runFor(0.1);
  EXPECT_TRUE(callsSince(before).empty());
  EXPECT_FALSE(busy());
  EXPECT_EQ(editor()->action(), 0);
  EXPECT_TRUE(editor()->cancelButton()->isEnabled());
}

TEST_F(SequenceEditor, RemoveAsksFirstThenRemovesAndGoesBack) {
  openExisting();
  const std::size_t before = sequenceCrm().calls.size();
  // No answer is scripted this time, so the alert stays in the list of shown alerts and can be
  // examined before the test answers it.
  ASSERT_TRUE(editor()->removeButton()->performClick());
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  const auto alert = ui::shownAlerts()[0];
  EXPECT_EQ(alert->buttons(), (std::vector<std::string>{"Cancel", "REMOVE"}));
  EXPECT_EQ(alert->messageText(), "REMOVE_SEQUENCE_Welcome");
  EXPECT_EQ(alert->sheetWindow(), nullptr) << "the confirmation is application-modal";
  // Nothing may be sent while the question is still open; the request follows the answer "REMOVE".
  EXPECT_TRUE(callsSince(before).empty());
  ASSERT_TRUE(alert->answer("REMOVE"));
  loop.runFor(0.1);
  EXPECT_EQ(callsSince(before), std::vector<std::string>{"remove 7 42"});
  EXPECT_EQ(editor()->action(), 4);
  EXPECT_TRUE(busy());
  EXPECT_EQ(editor()->busyView()->descriptionString(), "WAIT_WHILE_REMOVE_SEQUENCE");
  EXPECT_FALSE(editor()->cancelButton()->isEnabled());
  // The success of action 4 leads back to the person, since the membership that was being edited
  // is gone.
  notice(crm::kMRPSequenceUpdatedSuccessfullyNotification, requestOf("remove 7 42"));
  EXPECT_EQ(sidebar->currentController(), sidebar->customerController());
}

// --- A new sequence

TEST_F(SequenceEditor, TheMenuWaitsForTheCampaignsThenListsEachUnderItsOwnTag) {
  send("addNewSequence:");
  const auto menu = editor()->sequenceMenu();
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Not Selected", "Loading Sequences\u2026"}));
  for (const auto& item : menu->items()) {
    // Both lines are placeholders: they carry the tag for "not selected" and cannot be chosen, so
    // neither can be mistaken for a campaign.
    EXPECT_EQ(item->tag(), qv::sidebar::kMRPNotSelectedTag);
    EXPECT_FALSE(menu->isItemEnabled(item)) << item->title();
  }
  EXPECT_FALSE(editor()->addButton()->isEnabled());
  EXPECT_EQ(editor()->addButton()->title(), "Start Sequence");
  // Two campaigns of one name: an item each, each with its own campaign's identifier.
  const Id first = campaign(3, "Welcome");
  const Id second = campaign(5, "Welcome");
  // The list arrives while the editor is already open. The menu has to refill itself, replacing
  // the loading line but keeping "Not Selected" at the top.
  sidebar->setApplicationSequences(ns::ArrayObject::make({first, campaign(4, "Renewal"), second}));
  ASSERT_EQ(menuTitles(),
            (std::vector<std::string>{"Not Selected", "Welcome", "Renewal", "Welcome"}));
  EXPECT_EQ(menu->itemAtIndex(1)->tag(), 3);
  EXPECT_EQ(menu->itemAtIndex(3)->tag(), 5);
  // The item also carries the campaign object itself. Since the titles repeat, looking a campaign
  // up by title would find the first "Welcome" and not this one.
  EXPECT_EQ(menu->itemAtIndex(3)->representedObject(), second);
  EXPECT_EQ(menu->indexOfSelectedItem(), 0);
  EXPECT_FALSE(editor()->addButton()->isEnabled());
}

TEST_F(SequenceEditor, ChoosingACampaignGivesItThePersonLoadsItsStepsAndEnablesStart) {
  const Id second = campaign(5, "Welcome");
  sidebar->setApplicationSequences(ns::ArrayObject::make({campaign(3, "Welcome"), second}));
  send("addNewSequence:");
  const std::size_t before = sequenceCrm().calls.size();
  const auto menu = editor()->sequenceMenu();
  // The list was set before the editor was opened, so there is no loading line: "Not Selected" is
  // item 0 and the two campaigns are 1 and 2.
  ASSERT_EQ(menu->numberOfItems(), 3);
  menu->selectItemAtIndex(2);
  // Selecting an item in code does not send the menu's action, as a user's choice would, so it is
  // sent separately.
  ASSERT_TRUE(menu->sendAction());
  EXPECT_EQ(editor()->object(), second);
  // The campaign's row had no contact. The editor fills in the person's number, which the start
  // request needs as its second argument.
  EXPECT_EQ(objc::send<long long>(second, "contactId"), 42);
  EXPECT_EQ(callsSince(before), std::vector<std::string>{"steps 5"});
  // Once a campaign is chosen the "Not Selected" line is removed, so the chosen item moves from
  // index 2 to index 1.
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"Welcome", "Welcome"}));
  EXPECT_TRUE(editor()->addButton()->isEnabled());
  // The steps arrive, and even a next step (from an earlier showing's request): one column, no
  // arrow.
  steps(5);
  objc::send<void(long long)>(second, "setNextStep:", 12);
  editor()->stepsTableView()->reloadData();
  // The titles have no indent because a new sequence has no progress to mark, even though a next
  // step of 12 is set on the campaign.
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Hello", "Nudge", "Offer"}));
  EXPECT_FALSE(editor()->detailsButton()->isHidden());  // the chosen campaign has a page

  ASSERT_TRUE(editor()->addButton()->performClick());
  EXPECT_EQ(sequenceCrm().calls.back(), "start 5 42");
  EXPECT_EQ(editor()->action(), 1);
  EXPECT_TRUE(busy());
  EXPECT_FALSE(editor()->addButton()->isEnabled());
  EXPECT_FALSE(editor()->cancelButton()->isEnabled());
  notice(crm::kMRPSequenceUpdatedSuccessfullyNotification, requestOf("start 5 42"));
  EXPECT_EQ(sidebar->currentController(), sidebar->customerController());

  // The next showing starts at "Not Selected" again, with Start off.
  send("addNewSequence:");
  // The menu pointer taken earlier is still good, because the editor is kept and shown again and
  // not made anew.
  EXPECT_EQ(menu->titleOfSelectedItem(), "Not Selected");
  EXPECT_FALSE(editor()->addButton()->isEnabled());
}

TEST_F(SequenceEditor, AFailedStartBringsBothButtonsBack) {
  sidebar->setApplicationSequences(ns::ArrayObject::make({campaign(3, "Welcome")}));
  send("addNewSequence:");
  const auto menu = editor()->sequenceMenu();
  // Here choosing by title also sends the menu's action, which is what turns the Start button on
  // for the click that follows.
  ASSERT_TRUE(menu->choose("Welcome"));
  ASSERT_TRUE(editor()->addButton()->performClick());
  ASSERT_FALSE(editor()->addButton()->isEnabled());
  notice(crm::kMRPSequenceUpdatedFailedNotification, requestOf("start 3 42"),
         ns::ErrorObject::make(ns::ErrorValue{"MRPErrorDomain", 1004, {}}));
  // The campaign stays chosen after the failure, so Start can be pressed again. In the pause test
  // there was just the cancel button to bring back.
  EXPECT_TRUE(editor()->addButton()->isEnabled());
  EXPECT_TRUE(editor()->cancelButton()->isEnabled());
  EXPECT_FALSE(busy());
  EXPECT_EQ(ui::shownAlerts().size(), 1u);
  EXPECT_TRUE(shown());
}

TEST_F(SequenceEditor, StartWithoutAChosenCampaignSendsNothing) {
  sidebar->setApplicationSequences(ns::ArrayObject::make({campaign(3, "Welcome")}));
  send("addNewSequence:");
  const std::size_t before = sequenceCrm().calls.size();
  // The Start button is off, so both methods are called directly. They have to check for a chosen
  // campaign themselves and must not rely on the button, and the editor must not be left waiting
  // for a request that was not sent.
  objc::send<void(Id)>(editor(), "addSequence:", Id());
  send("addAndWaitforUpdate:");
  EXPECT_TRUE(callsSince(before).empty());
  EXPECT_FALSE(busy());
}

// --- The campaign page

struct LinkCase {
  const char* label;
  const char* account;
  const char* opened;  // nullptr: nothing opens
};
void PrintTo(const LinkCase& row, std::ostream* out) {
  *out << row.label;
}

class SequenceLink : public SequenceEditor, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SequenceLink, OpensOnlyUnderTheAccountsOwnHost) {
  const auto& row = GetParam();
  // The account's name is stored before the click because it becomes part of the link's host.
  ASSERT_TRUE(qv::core::SettingsDomain().setObject(qv::core::keys::kApplicationName,
                                                   ns::Value(std::string(row.account))));
  openExisting();
  EXPECT_EQ(editor()->detailsButton()->title(), "View Details in Infusionsoft \u279C");
  ASSERT_TRUE(editor()->detailsButton()->performClick());
  const auto& opened = ui::Workspace::shared().openedURLs();
  std::size_t logged = 0;
  // Counting the log lines shows that a refused name is reported exactly once and that an accepted
  // one is not reported at all.
  for (const auto& line : log.lines())
    if (line.find("not one host label") != std::string::npos) ++logged;
  if (row.opened) {
    EXPECT_EQ(opened, std::vector<std::string>{row.opened});
    EXPECT_EQ(logged, 0u);
  } else {
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(logged, 1u);
  }
}

// The name must be a single host label. A dot would make two labels, a slash would end the host
// early, and a space, a percent sign or a leading hyphen is not valid in a label. The accepted row
// ends in ID=7, the membership's campaign.
INSTANTIATE_TEST_SUITE_P(
    ByAccount, SequenceLink,
    ::testing::Values(
        LinkCase{"one_label", "acme",
                 "https://acme.infusionsoft.test/Campaign/manageCampaign.jsp?view=edit&ID=7"},
        LinkCase{"another_host", "evil.test/x?", nullptr},
        LinkCase{"two_labels", "acme.evil", nullptr}, LinkCase{"space", "a b", nullptr},
        LinkCase{"empty", "", nullptr}, LinkCase{"leading_hyphen", "-acme", nullptr},
        LinkCase{"escaped", "%41", nullptr}),
    rowName<LinkCase>);

TEST_F(SequenceEditor, TheLinkIsBlueRightAlignedWithALargerRedArrowAndRemoveIsRed) {
  openExisting();
  using Run = ui::AttributedString::Run;
  // The space at the end belongs to the blue part, so the arrow's run begins exactly at this
  // string's length.
  const std::string link = "View Details in Infusionsoft ";
  const auto details = editor()->detailsButton()->attributedTitle();
  ASSERT_TRUE(details);
  EXPECT_EQ(details->string(), link + "\u279C");
  const ui::TitleAttributes blue{ui::RgbColor{0.0, 0.0, 1.0, 1.0}, 11.0, ui::TextAlignment::right};
  const ui::TitleAttributes arrow{ui::RgbColor{1.0, 0.0, 0.0, 1.0}, 14.0, ui::TextAlignment::right};
  // Positions and lengths count bytes, not characters. The text before the arrow is 29 bytes and
  // the arrow takes 3 in UTF-8, so the runs are 0 to 29 and 29 to 32; a length of 1 would cut the
  // arrow apart.
  EXPECT_EQ(details->runs(), (std::vector<Run>{{0, link.size(), blue}, {link.size(), 3, arrow}}))
      << "the arrow alone, all of it, is red and larger";
  const auto remove = editor()->removeButton()->attributedTitle();
  ASSERT_TRUE(remove);
  const ui::TitleAttributes red{ui::RgbColor{0.679, 0.104, 0.048, 1.0}, 13.0,
                                ui::TextAlignment::center};
  EXPECT_EQ(remove->runs(), (std::vector<Run>{{0, 6, red}}));
  EXPECT_EQ(remove->string(), "Remove");
}

TEST_F(SequenceEditor, ANewSequenceHasNoLinkToFollow) {
  // The account name is a valid one here, so the missing campaign is the only reason left for no
  // link to open.
  ASSERT_TRUE(qv::core::SettingsDomain().setObject(qv::core::keys::kApplicationName,
                                                   ns::Value(std::string("acme"))));
  send("addNewSequence:");
  EXPECT_TRUE(editor()->detailsButton()->isHidden());
  // The button is hidden, so its action is sent directly to show that the method itself does
  // nothing without a campaign.
  objc::send<void(Id)>(editor(), "showSequenceDetails:", Id());
  EXPECT_TRUE(ui::Workspace::shared().openedURLs().empty());
}

}  // namespace
}  // namespace qvtest

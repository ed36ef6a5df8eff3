// The person search: the criteria sent, the outcomes of 0, 1 and several results with and without
// a completion block, the one-result alert's answers, the first free address field, the time-out
// on the virtual clock, answers matched to their own search, the list sheet's selection rule and a
// showing while the search is up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "platform/appkit/event.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/foundation/queue.h"
#include "tests/plugin/sidebar/person_window_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using qv::sidebar::SearchPersonController;

// Drives the search through the sidebar and its buttons: show puts the sheet up, clickSearch sends
// a request, answerSearch delivers rows under a request's name, and the tests then read the
// sheets, the alerts, the windowCrm() log, blockCalls and composedTo(). Requests are named in the
// order they are sent, S1 and then S2, so a test that searches twice must answer the second one as
// S2.
class PersonSearch : public PersonWindowTest {
 protected:
  // Shows the search sheet from the sidebar, for the person (or none) and with the block.
  void show(bool withPerson, Id block = nullptr) {
    // Kept in a member so that a test can show the sheet again for the same person or compare it
    // with customer().
    person = withPerson ? objc::make(objc::getClass("WindowTestPerson")) : nullptr;
    sidebar->showSearchPerson(person, block);
    loop.runFor(0.1);
  }
  std::shared_ptr<SearchPersonController> search() {
    // Looked up afresh at each call; the cast gives null while the sidebar has no such controller,
    // so the sheet must be shown before the result is followed.
    return std::dynamic_pointer_cast<SearchPersonController>(sidebar->searchPersonController());
  }
  void clickSearch() {
    // A disabled button answers false, so this fails while a search is still running. The ASSERT
    // leaves just this helper; the calling test goes on.
    ASSERT_TRUE(search()->outlets().addButton.lock()->performClick());
    loop.runFor(0.1);
  }
  // Null when no sheet is attached to the window. An alert shown for the window does not count as
  // one here.
  std::shared_ptr<ui::Window> sheet() { return ui::attachedSheet(*window); }
  std::shared_ptr<ui::Window> searchSheet() { return search()->window(); }
  std::shared_ptr<ui::Window> listSheet() { return search()->outlets().resultsWindow; }
  std::shared_ptr<ui::TableView> table() { return search()->outlets().resultsTableView.lock(); }
  Id recordingBlock() {
    // Adds one entry for each call, so comparing the whole list also checks how often the block
    // ran. A cancelled list gives "none cancelled", a picked row its description and " chosen".
    return objc::makeBlock<void(Id, bool)>([this](Id row, bool cancelled) {
      blockCalls.push_back((row ? textOf(row) : std::string("none")) +
                           (cancelled ? " cancelled" : " chosen"));
    });
  }
  // One entry for each compose window, with its addresses joined by commas. The brackets keep a
  // window without recipients, "[]", apart from no window at all, which adds no entry.
  std::vector<std::string> composedTo() {
    std::vector<std::string> out;
    for (const auto& editor : mail::composeWindows()) {
      std::string line;
      for (const auto& address : editor->headers->toField->addresses)
        line += (line.empty() ? "" : ",") + address;
      out.push_back("[" + line + "]");
    }
    return out;
  }

  Id person;
  std::vector<std::string> blockCalls;
};

TEST_F(PersonSearch, ShowingFillsThePersonsLikelyNamesAndAnEmptyCompany) {
  show(true);
  ASSERT_TRUE(search());
  ASSERT_EQ(sheet(), searchSheet());
  EXPECT_EQ(search()->outlets().firstNameField.lock()->stringValue(), "Sam");
  EXPECT_EQ(search()->outlets().lastNameField.lock()->stringValue(), "Doe");
  EXPECT_EQ(search()->outlets().companyField.lock()->stringValue(), "");
  EXPECT_EQ(searchSheet()->firstResponder(), Id(search()->outlets().firstNameField.lock()));
  // The error title is hidden by its alpha, because it later changes places with the normal title;
  // the busy view uses its hidden flag.
  EXPECT_EQ(search()->outlets().errorTitleField.lock()->alphaValue(), 0);
  EXPECT_TRUE(search()->outlets().busyView.lock()->isHidden());
}

struct CriteriaCase {
  const char* label;
  const char* first;
  const char* last;
  const char* company;
  // The entry the request leaves in the log: first name, last name and company in that order,
  // parted by bars, each ending in a star.
  const char* sent;
};
void PrintTo(const CriteriaCase& c, std::ostream* os) {
  *os << c.label;
}

class SearchCriteria : public PersonSearch, public ::testing::WithParamInterface<CriteriaCase> {};

TEST_P(SearchCriteria, AreTrimmedOfBlanksAndTabsAndGetAStar) {
  const auto& c = GetParam();
  show(false);
  search()->outlets().firstNameField.lock()->setStringValue(c.first);
  search()->outlets().lastNameField.lock()->setStringValue(c.last);
  search()->outlets().companyField.lock()->setStringValue(c.company);
  clickSearch();
  // The whole log is compared, so a second request from the one click would fail here too.
  EXPECT_EQ(windowCrm().calls, std::vector<std::string>{c.sent});
  // While the request runs the busy view shows and both buttons are off, so neither a second
  // search nor a cancel can be clicked.
  EXPECT_FALSE(search()->outlets().busyView.lock()->isHidden());
  EXPECT_FALSE(search()->outlets().addButton.lock()->isEnabled());
  EXPECT_FALSE(search()->outlets().cancelButton.lock()->isEnabled());
  EXPECT_EQ(search()->runningRequest(), "S1");
  // An empty answer ends the search before the test does.
  answerSearch("S1", {});
}

// Trimming works on the ends alone: " \tSam \t" becomes "Sam*", while "Mary Ann" keeps its inner
// blank. A field of nothing but blanks trims to empty and is sent as a lone star, the same as an
// untouched one.
INSTANTIATE_TEST_SUITE_P(
    Fields, SearchCriteria,
    ::testing::Values(CriteriaCase{"all_empty", "", "", "", "search *|*|*"},
                      CriteriaCase{"blanks_and_tabs", " \tSam \t", "  Doe", "Acme\t",
                                   "search Sam*|Doe*|Acme*"},
                      CriteriaCase{"only_blanks", "   ", "\t", " \t ", "search *|*|*"},
                      CriteriaCase{"inner_blank_kept", "Mary Ann", "", "", "search Mary Ann*|*|*"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Outcomes of a search

struct OutcomeCase {
  const char* label;
  // Number of rows in the answer; the first is Jo with id 10, the later ones are Joe with ids from
  // 11 up.
  int rows;
  bool block;
  bool person;
  // What follows.
  int alertButtons;  // 0: no alert
  bool listSheet;
  // Tells whether the search sheet is still attached after the answer. It stays when nothing was
  // found, and also when a block took the single row.
  bool searchSheetStays;
  bool errorTitle;
  std::vector<std::string> blockCalls;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.label;
}

class SearchOutcome : public PersonSearch, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(SearchOutcome, FollowsTheNumberOfResultsAndTheBlock) {
  const auto& c = GetParam();
  show(c.person, c.block ? recordingBlock() : nullptr);
  clickSearch();
  std::vector<ns::Value> rows;
  // The first row is built with the same arguments as kJo, so the text recorded by the block can
  // be compared with it.
  for (int i = 0; i < c.rows; ++i)
    rows.push_back(contactRow(10 + i, i == 0 ? "Jo" : "Joe", "jo@example.com"));
  answerSearch("S1", rows);

  EXPECT_EQ(blockCalls, c.blockCalls);
  const auto alert = shownAlert();
  if (c.alertButtons == 0) {
    EXPECT_FALSE(alert);
  } else {
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttons().size(), static_cast<std::size_t>(c.alertButtons));
    EXPECT_EQ(alert->sheetWindow(), window);
    EXPECT_THAT(alert->iconPath(), ::testing::EndsWith("Quorvella.png"));
    // The row is made without a city, so the title carries the text for an unknown one.
    EXPECT_EQ(alert->messageText(),
              ns::formatText(T("FOUND_CUSTOMER \u2018%@\u2019 OF_CITY \u2018%@\u2019"), "Jo Ray",
                             T("UNKNOWN_CITY")));
    // With a person the question names two addresses, the one a message would go to and the one
    // that could be added, which matches the third button. Without a person there is nothing to
    // add, and just the contact's address is named.
    const std::string expected =
        c.person ? ns::formatText(
                       T("SEND_EMAIL_TO_CONTACT \u2018%@\u2019 OR_ADD_ADDRESS \u2018%@\u2019?"),
                       "sam@example.com", "jo@example.com")
                 : ns::formatText(T("SEND_EMAIL_TO_CONTACT \u2018%@\u2019?"), "jo@example.com");
    EXPECT_EQ(alert->informativeText(), expected);
  }
  // When neither sheet is up, sheet() is null and both comparisons must be false, as for one
  // result without a block. That works because both windows exist by now, even if the list was not
  // shown; otherwise null would equal null.
  EXPECT_EQ(sheet() == listSheet(), c.listSheet);
  EXPECT_EQ(sheet() == searchSheet(), c.searchSheetStays);
  EXPECT_TRUE(search()->outlets().busyView.lock()->isHidden());
  EXPECT_TRUE(search()->outlets().addButton.lock()->isEnabled());
  const auto error = search()->outlets().errorTitleField.lock();
  EXPECT_EQ(error->alphaValue(), c.errorTitle ? 1 : 0);
  if (c.errorTitle) {
    EXPECT_EQ(error->stringValue(), T("PERSON_SEARCH_NOT_FOUND"));
    EXPECT_EQ(search()->outlets().titleField.lock()->alphaValue(), 0);
    // 3.8 s and then 0.2 s make up the 4 s hold. The first check proves that the title has not
    // begun to fade early, the second that the normal title is back on time.
    loop.runFor(3.8);
    EXPECT_EQ(error->alphaValue(), 1) << "the error title holds for 4 s";
    loop.runFor(0.2);
    EXPECT_EQ(error->alphaValue(), 0);
    EXPECT_EQ(search()->outlets().titleField.lock()->alphaValue(), 1);
    // Finding nothing leaves the sheet up for another try.
    EXPECT_EQ(sheet(), searchSheet());
  }
}

// The expected text of the first row. Its arguments must stay the same as those of the rows the
// tests send, since rows are compared by their description.
const std::string kJo = contactRow(10, "Jo", "jo@example.com").description();

// No rows give the error title, with or without a block. One row goes straight to the block if
// there is one, and otherwise to an alert with two buttons, or three when a person's address could
// be added. Several rows open the list sheet in either case, and the block is not called until a
// choice is made there.
INSTANTIATE_TEST_SUITE_P(
    Results, SearchOutcome,
    ::testing::Values(
        OutcomeCase{"none", 0, false, false, 0, false, true, true, {}},
        OutcomeCase{"none_with_block", 0, true, false, 0, false, true, true, {}},
        OutcomeCase{"one_without_person", 1, false, false, 2, false, false, false, {}},
        OutcomeCase{"one_with_person", 1, false, true, 3, false, false, false, {}},
        OutcomeCase{"one_with_block", 1, true, false, 0, false, true, false, {kJo + " chosen"}},
        OutcomeCase{"several", 3, false, false, 0, true, false, false, {}},
        OutcomeCase{"several_with_block", 2, true, true, 0, true, false, false, {}}),
    [](const auto& row) { return std::string(row.param.label); });

// --- The one-result alert

struct AnswerCase {
  const char* label;
  bool person;
  const char* button;
  // The first button answers 1000 and each next one 1 more. Send is therefore 1000 of two buttons
  // but 1001 of three, where Add comes first, so a code has a meaning only together with the kind
  // of alert.
  long returnCode;
  std::vector<std::string> calls;  // after the search
  std::vector<std::string> composed;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.label;
}

class SingleResultAnswer : public PersonSearch, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SingleResultAnswer, ChoosesTheActionByReturnCode) {
  const auto& c = GetParam();
  show(c.person);
  clickSearch();
  answerSearch("S1", {contactRow(10, "Jo", "jo@example.com")});
  const auto alert = shownAlert();
  ASSERT_TRUE(alert);
  const auto& buttons = alert->buttons();
  // The button is found by its title and its position gives the code: in the three-button alert
  // Cancel is at 2, so 1000 + 2 = 1002. The ASSERT guards the arithmetic against a title that is
  // not there.
  const auto at = std::find(buttons.begin(), buttons.end(), T(c.button));
  ASSERT_NE(at, buttons.end());
  EXPECT_EQ(ui::kAlertFirstButtonReturn + (at - buttons.begin()), c.returnCode);
  ASSERT_TRUE(alert->answer(T(c.button)));
  // Checked before the loop runs again: answering the alert only queues the action, and the next
  // run of the loop carries it out.
  EXPECT_TRUE(composedTo().empty()) << "the action waits for a later turn";
  loop.runFor(0.1);
  // Leaves out the first entry, the search itself, which clickSearch has put there; the rest is
  // what the answer caused.
  std::vector<std::string> calls(windowCrm().calls.begin() + 1, windowCrm().calls.end());
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(composedTo(), c.composed);
  // Cancelling causes neither a call nor a message, and the found person is then kept; after Send
  // or Add it is gone. Both sides of the comparison are therefore true for the cancel rows alone.
  EXPECT_EQ(search()->foundPerson().has_value(), c.calls.empty() && c.composed.empty())
      << "an action ends the offer";
  EXPECT_FALSE(search()->isShowingSearch());
}

// Jo already has an address in the first field, so Sam's goes to the second one of contact 10. The
// text is made by the same description() as in the log, so the two formats agree.
const std::string kAddSecond =
    "update 10 " +
    ns::Value(ns::Dictionary{{"EmailAddress2", std::string("sam@example.com")}}).description();

INSTANTIATE_TEST_SUITE_P(
    Buttons, SingleResultAnswer,
    ::testing::Values(AnswerCase{"two_send", false, "SEND", 1000, {}, {"[jo@example.com]"}},
                      AnswerCase{"two_cancel", false, "CANCEL", 1001, {}, {}},
                      AnswerCase{"three_add", true, "ADD_TO_CONTACT", 1000, {kAddSecond}, {}},
                      AnswerCase{"three_send", true, "SEND", 1001, {}, {"[jo@example.com]"}},
                      AnswerCase{"three_cancel", true, "CANCEL", 1002, {}, {}}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Adding the address: the first free field

struct FreeFieldCase {
  const char* label;
  // An empty string stands for a free field.
  const char* email;
  const char* email2;
  const char* email3;
  const char* field;  // nullptr: none free
};
void PrintTo(const FreeFieldCase& c, std::ostream* os) {
  *os << c.label;
}

class FirstFreeField : public PersonSearch, public ::testing::WithParamInterface<FreeFieldCase> {};

TEST_P(FirstFreeField, GetsThePersonsAddress) {
  const auto& c = GetParam();
  show(true);
  // Calls the action directly, without a search before it, so the log holds the update alone and
  // can be compared whole.
  search()->processFoundPersonInfo(contactRow(10, "Jo", c.email, c.email2, c.email3),
                                   qv::sidebar::kSearchActionAddAddress);
  EXPECT_TRUE(composedTo().empty());
  if (c.field != nullptr) {
    EXPECT_EQ(
        windowCrm().calls,
        std::vector<std::string>{
            "update 10 " +
            ns::Value(ns::Dictionary{{c.field, std::string("sam@example.com")}}).description()});
    EXPECT_FALSE(shownAlert());
  } else {
    // With no free field nothing is sent, so none of the contact's addresses is overwritten; the
    // alert tells the user instead.
    EXPECT_TRUE(windowCrm().calls.empty());
    const auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_THAT(alert->iconPath(), ::testing::EndsWith("Quorvella.png"));
    EXPECT_EQ(alert->messageText(),
              ns::formatText(T("CONTACT %@ HAS_NO_MORE_EMAIL_ADDRESSES"), "Jo Ray"));
    EXPECT_EQ(alert->informativeText(),
              ns::formatText(T("CANNOT_ADD_EMAIL %@ TO_INFUSIONSOFT"), "sam@example.com"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FirstFreeField,
    ::testing::Values(FreeFieldCase{"all_free", "", "", "", "Email"},
                      FreeFieldCase{"first_set", "a@x.org", "", "", "EmailAddress2"},
                      FreeFieldCase{"gap_in_the_middle", "a@x.org", "", "c@x.org", "EmailAddress2"},
                      FreeFieldCase{"two_set", "a@x.org", "b@x.org", "", "EmailAddress3"},
                      FreeFieldCase{"none_free", "a@x.org", "b@x.org", "c@x.org", nullptr}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(PersonSearch, SendingToAContactWithoutAddressOpensAnEmptyMessage) {
  show(false);
  // The row is made without addresses. Sending still opens one window, with no recipient filled
  // in, and does not touch the contact.
  search()->processFoundPersonInfo(contactRow(10, "Jo"), qv::sidebar::kSearchActionSend);
  EXPECT_EQ(composedTo(), std::vector<std::string>{"[]"});
  EXPECT_TRUE(windowCrm().calls.empty());
}

// --- Time-outs on the virtual clock

TEST_F(PersonSearch, NoRequestSentStillEndsInTheTimeOutErrorAfterTenSeconds) {
  // The client notes the search but gives no request name back.
  windowCrm().refuses = true;
  show(false, recordingBlock());
  clickSearch();
  // Empty but set: the search is waiting without a name. After the time-out the value is unset,
  // which is a different state, checked at the end of the test.
  EXPECT_EQ(search()->runningRequest(), "");
  answerSearch("", {contactRow(10, "Jo")});  // an answer naming no request is no answer to it
  EXPECT_TRUE(blockCalls.empty());
  // The click has already run the loop for 0.1 s, so this reaches at least 9.8 s, with no alert
  // yet; the 0.3 s below carry the clock past the ten.
  loop.runFor(9.7);
  EXPECT_FALSE(shownAlert());
  EXPECT_EQ(sheet(), searchSheet());
  loop.runFor(0.3);
  const auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->sheetWindow(), window);
  EXPECT_EQ(alert->messageText(),
            T("PERSON_SEARCH_TIMEOUT_TITLE") + "\n\n" + T("PERSON_SEARCH_TIMEOUT_SUGGESTION"));
  EXPECT_FALSE(sheet()) << "the search sheet ends";
  EXPECT_EQ(windowCrm().calls, std::vector<std::string>{"search *|*|*"}) << "nothing to cancel";
  // A time-out is not reported to the block, neither as a choice nor as a cancel.
  EXPECT_TRUE(blockCalls.empty());
  EXPECT_FALSE(search()->runningRequest());
}

TEST_F(PersonSearch, TimeOutCancelsTheRequestAndALateResultIsIgnored) {
  show(false, recordingBlock());
  clickSearch();
  // Together with the 0.1 s of the click this passes the ten-second limit.
  loop.runFor(10);
  // This request had a name, so it is cancelled under it.
  EXPECT_EQ(windowCrm().calls, (std::vector<std::string>{"search *|*|*", "cancel S1"}));
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  EXPECT_TRUE(search()->outlets().busyView.lock()->isHidden());
  EXPECT_TRUE(search()->outlets().addButton.lock()->isEnabled());
  // After the time-out the search no longer waits for S1, so the rows reach neither the block nor
  // a second alert, and the sheet stays closed.
  answerSearch("S1", {contactRow(10, "Jo")});
  EXPECT_TRUE(blockCalls.empty());
  EXPECT_EQ(ui::shownAlerts().size(), 1u);
  EXPECT_FALSE(sheet());
}

// --- Answers reach their own search only

TEST_F(PersonSearch, AnotherSearchsAnswerLeavesThisOneWaiting) {
  show(false, recordingBlock());
  clickSearch();
  // Answers are posted to a shared notification centre, so a controller can be handed rows that
  // belong to another search and has to compare the request's name with its own.
  answerSearch("S9", {contactRow(77, "Other")});
  EXPECT_TRUE(blockCalls.empty());
  EXPECT_EQ(search()->runningRequest(), "S1");
  // Still busy: a foreign answer must not switch the buttons back on either, or a second search
  // could start while S1 is open.
  EXPECT_FALSE(search()->outlets().busyView.lock()->isHidden());
  answerSearch("S1", {contactRow(10, "Jo", "jo@example.com")});
  EXPECT_EQ(blockCalls, std::vector<std::string>{kJo + " chosen"});
}

TEST_F(PersonSearch, TwoWindowsSearchingAtOnceEachGetTheirOwnResults) {
  show(false, recordingBlock());
  clickSearch();
  // A second viewer window with its own search.
  auto otherWindow = ui::Window::make({{0, 0}, {800, 600}});
  // Made by hand because the sidebar hands out its own single controller. Sidebar, parent window
  // and block are all set before showAsSheet puts the sheet on the other window.
  auto other = std::dynamic_pointer_cast<SearchPersonController>(objc::send<Id>(
      objc::createInstance(objc::getClass(qv::sidebar::kSearchPersonControllerClass)),
      "initWithWindowNibName:", std::string(qv::sidebar::kSearchPersonWindowInterface)));
  ASSERT_TRUE(other);
  std::vector<std::string> otherCalls;
  other->setSidebarController(sidebar);
  other->setParentWindow(otherWindow);
  other->setCompletionBlock(objc::makeBlock<void(Id, bool)>(
      [&otherCalls](Id row, bool) { otherCalls.push_back(textOf(row)); }));
  other->showAsSheet();
  ASSERT_EQ(ui::attachedSheet(*otherWindow), other->window());
  other->outlets().addButton.lock()->performClick();
  // Both controllers use the same client, so the numbering runs on from the first window's S1.
  EXPECT_EQ(other->runningRequest(), "S2");

  // The answers come in the reverse order of the requests, so handing the next answer to the
  // search that has waited longest would fail here.
  answerSearch("S2", {contactRow(20, "Ann")});
  EXPECT_TRUE(blockCalls.empty());
  EXPECT_EQ(otherCalls, std::vector<std::string>{contactRow(20, "Ann").description()});
  EXPECT_EQ(search()->runningRequest(), "S1");
  answerSearch("S1", {contactRow(10, "Jo", "jo@example.com")});
  EXPECT_EQ(blockCalls, std::vector<std::string>{kJo + " chosen"});
  EXPECT_EQ(otherCalls.size(), 1u);
  other->doneWithWindow(other->outlets().cancelButton.lock());
}

// --- The moment between an answer and its outcome

class SearchAnswer : public PersonSearch {
 protected:
  // Posts the answer to S1 as the client does, without running the loop afterwards.
  void postAnswer(std::vector<ns::Value> rows) {
    // Posting is synchronous: when it returns, the controller has already run the loop for its
    // moment and shown or dropped the outcome. The tests below can therefore check right after it,
    // without running the loop themselves.
    ns::NotificationCenter::defaultCenter().post(
        std::string(qv::crm::kMRPSearchContactResultsNotification),
        ns::ValueObject::make(ns::Array(std::move(rows))),
        {{std::string(qv::crm::kMRPRequestIdentifier), std::string("S1")}});
  }
  std::vector<ns::Value> twoRows() {
    return {contactRow(10, "Jo", "jo@example.com"), contactRow(11, "Joe", "joe@x.org")};
  }
};

TEST_F(SearchAnswer, TheLoopRunsAMomentWithTheButtonsOnBeforeTheOutcomeShows) {
  show(false);
  clickSearch();
  std::vector<std::string> seen;
  // Queued before the answer is posted, so it runs inside the moment the controller gives the
  // loop. It records what the user would see then: the search sheet still up, but usable again.
  ns::Queue::main().async([this, &seen] {
    seen.push_back(std::string(sheet() == searchSheet() ? "search sheet" : "another sheet") +
                   (search()->outlets().cancelButton.lock()->isEnabled() ? ", buttons on" : "") +
                   (search()->outlets().busyView.lock()->isHidden() ? ", not busy" : ""));
  });
  postAnswer(twoRows());
  EXPECT_EQ(seen, std::vector<std::string>{"search sheet, buttons on, not busy"})
      << "work waiting on the main queue ran before the outcome";
  EXPECT_EQ(sheet(), listSheet());
}

TEST_F(SearchAnswer, AnOutcomeWhoseSheetClosedMeanwhileIsDropped) {
  show(false);
  clickSearch();
  // This click waits on the main queue and lands between the answer and its outcome, when Cancel
  // is enabled again. The controller has to look again after the loop has run, or the list would
  // open on a search the user has closed.
  ns::Queue::main().async([this] { search()->outlets().cancelButton.lock()->performClick(); });
  postAnswer(twoRows());
  EXPECT_FALSE(sheet()) << "no list sheet after the user cancelled";
  EXPECT_FALSE(search()->isShowingSearch());
}

TEST_F(SearchAnswer, AnOutcomeOfASearchStartedAgainMeanwhileIsDropped) {
  show(false);
  clickSearch();
  // Here the sheet is still up when the outcome is due, so checking for an open sheet is not
  // enough; the outcome also has to belong to the search that is current, now S2.
  ns::Queue::main().async([this] { search()->outlets().addButton.lock()->performClick(); });
  postAnswer(twoRows());
  EXPECT_EQ(sheet(), searchSheet()) << "the first answer shows nothing";
  EXPECT_EQ(search()->runningRequest(), "S2");
  answerSearch("S2", twoRows());
  EXPECT_EQ(sheet(), listSheet()) << "the second search's answer counts";
}

// --- The list sheet

TEST_F(PersonSearch, ListButtonsWorkOnlyWithASelectedRow) {
  show(false);
  clickSearch();
  answerSearch("S1", {contactRow(10, "Jo", "jo@example.com"), contactRow(11, "Joe", "joe@x.org")});
  ASSERT_EQ(sheet(), listSheet());
  const auto send = search()->outlets().selectSendEmailButton.lock();
  const auto add = search()->outlets().selectAddEmailButton.lock();
  EXPECT_EQ(table()->numberOfRows(), 2);
  EXPECT_FALSE(send->isEnabled());
  EXPECT_FALSE(add->isEnabled());
  // A click on a disabled button does nothing, so the list stays up.
  EXPECT_FALSE(send->performClick());
  EXPECT_EQ(sheet(), listSheet());
  // Rows count from zero: row 1 is Joe, whose address the message must carry.
  ASSERT_TRUE(table()->clickRow(1));
  EXPECT_TRUE(send->isEnabled());
  EXPECT_TRUE(add->isEnabled());
  EXPECT_TRUE(send->performClick());
  loop.runFor(0.1);
  EXPECT_FALSE(sheet());
  EXPECT_EQ(composedTo(), std::vector<std::string>{"[joe@x.org]"});
  // Once the choice has been acted on, the results are let go along with the sheet.
  EXPECT_TRUE(search()->searchResultList().empty());
  EXPECT_FALSE(search()->isShowingSearch());
}

TEST_F(PersonSearch, ListWithABlockHandsTheRowOrNoneAndCancelled) {
  show(true, recordingBlock());
  clickSearch();
  answerSearch("S1", {contactRow(10, "Jo", "jo@example.com"), contactRow(11, "Joe")});
  ASSERT_TRUE(table()->clickRow(0));
  // The Add button is used on purpose: without a block it would send an update, but here the log
  // keeps its one search entry.
  search()->outlets().selectAddEmailButton.lock()->performClick();
  EXPECT_EQ(blockCalls, std::vector<std::string>{kJo + " chosen"});
  EXPECT_EQ(windowCrm().calls.size(), 1u) << "the block replaces the built-in action";

  blockCalls.clear();
  // Calls the sidebar directly because show would make a new person. The first showing has ended,
  // so this block is a new one and takes effect.
  sidebar->showSearchPerson(person, recordingBlock());
  clickSearch();
  answerSearch("S2", {contactRow(10, "Jo"), contactRow(11, "Joe")});
  // A row is selected before cancelling to show that the block gets no row even then.
  ASSERT_TRUE(table()->clickRow(0));
  Id cancel;
  for (const auto& view : listSheet()->contentView()->subviews()) {
    const auto button = std::dynamic_pointer_cast<ui::Button>(view);
    // Found by its tag among the list's views; the cancelButton outlet belongs to the search
    // sheet.
    if (button && button->tag() == qv::sidebar::kSearchActionCancel) cancel = button;
  }
  ASSERT_TRUE(cancel);
  std::dynamic_pointer_cast<ui::Button>(cancel)->performClick();
  EXPECT_EQ(blockCalls, std::vector<std::string>{"none cancelled"});
  EXPECT_FALSE(sheet());
}

// The list sheet's default button and the place of Send, for a list with and without a person;
// each case first shows a list of the other kind, so the row is rearranged, not only set up.
struct ListLayoutCase {
  const char* label;
  bool withPerson;
};
void PrintTo(const ListLayoutCase& c, std::ostream* os) {
  *os << c.label;
}

class ListLayout : public PersonSearch, public ::testing::WithParamInterface<ListLayoutCase> {
 protected:
  void showList(bool withPerson) {
    show(withPerson);
    clickSearch();
    // Each case searches twice, so the request's name is taken from the client's count: S1 for the
    // first list, S2 for the second.
    answerSearch("S" + std::to_string(windowCrm().searches),
                 {contactRow(10, "Jo", "jo@example.com"), contactRow(11, "Joe", "joe@x.org")});
    ASSERT_EQ(sheet(), listSheet());
  }
  // The one constraint of the row that places Send's trailing edge.
  std::shared_ptr<ui::LayoutConstraint> rightOfSend() {
    const auto send = search()->outlets().selectSendEmailButton.lock();
    const auto placed =
        listSheet()->contentView()->constraintsFor(*send, ui::LayoutAttribute::trailing);
    // None would leave Send without a place, and two would mean that the constraint of the earlier
    // layout stayed behind when the new one was added.
    EXPECT_EQ(placed.size(), 1u) << "one constraint right of Send";
    return placed.empty() ? nullptr : placed.front();
  }
};

TEST_P(ListLayout, TheDefaultButtonAndSendsPlaceFollowThePerson) {
  const auto& c = GetParam();
  showList(!c.withPerson);
  ASSERT_TRUE(table()->clickRow(0));
  for (const auto& view : listSheet()->contentView()->subviews()) {
    const auto button = std::dynamic_pointer_cast<ui::Button>(view);
    if (button && button->tag() == qv::sidebar::kSearchActionCancel) button->performClick();
  }
  ASSERT_FALSE(sheet());

  showList(c.withPerson);
  const auto row = listSheet()->contentView();
  const auto send = search()->outlets().selectSendEmailButton.lock();
  const auto add = search()->outlets().selectAddEmailButton.lock();
  // Return must belong to one button, so the key is taken from the one and given to the other: Add
  // has it when there is a person, Send when there is not.
  EXPECT_EQ(add->keyEquivalent(), c.withPerson ? "\r" : "");
  EXPECT_EQ(send->keyEquivalent(), c.withPerson ? "" : "\r");
  const auto placed = rightOfSend();
  ASSERT_TRUE(placed);
  if (c.withPerson) {
    // A constraint reads first = second + constant. With a person, Add's leading edge is Send's
    // trailing edge + 12; without one, the row's trailing edge is Send's trailing edge + 20.
    EXPECT_EQ(placed->firstItem(), Id(add)) << placed->description();
    EXPECT_EQ(placed->firstAttribute(), ui::LayoutAttribute::leading);
    EXPECT_EQ(placed->constant(), 12) << "Add stands right of Send, 12 points apart";
  } else {
    EXPECT_EQ(placed->firstItem(), Id(row)) << placed->description();
    EXPECT_EQ(placed->firstAttribute(), ui::LayoutAttribute::trailing);
    EXPECT_EQ(placed->constant(), 20) << "Send takes Add's place at the right edge";
  }
  EXPECT_EQ(placed->secondItem(), Id(send));
  // Add keeps its own place 20 points from the edge in both layouts; rearranging moves Send alone.
  const auto addAtEdge = row->constraintsFor(*add, ui::LayoutAttribute::trailing);
  ASSERT_EQ(addAtEdge.size(), 1u);
  EXPECT_EQ(addAtEdge.front()->firstItem(), Id(row));
  EXPECT_EQ(addAtEdge.front()->constant(), 20);

  // Return clicks the default button.
  ASSERT_TRUE(table()->clickRow(1));
  // Drops the two searches from the log, so what follows is the effect of Return. The row was
  // clicked first because the buttons are off without a selection.
  windowCrm().calls.clear();
  EXPECT_TRUE(objc::send<bool>(row, "performKeyEquivalent:", Id(ui::Event::keyDown("\r"))));
  loop.runFor(0.1);
  EXPECT_FALSE(sheet());
  if (c.withPerson) {
    ASSERT_EQ(windowCrm().calls.size(), 1u);
    // rfind from position 0 tests for a beginning: the update must go to contact 11, the selected
    // row.
    EXPECT_EQ(windowCrm().calls[0].rfind("update 11 ", 0), 0u) << windowCrm().calls[0];
    EXPECT_TRUE(composedTo().empty());
  } else {
    EXPECT_TRUE(windowCrm().calls.empty());
    EXPECT_EQ(composedTo(), std::vector<std::string>{"[joe@x.org]"});
  }
}

INSTANTIATE_TEST_SUITE_P(Person, ListLayout,
                         ::testing::Values(ListLayoutCase{"with_person", true},
                                           ListLayoutCase{"without_person", false}),
                         [](const auto& row) { return std::string(row.param.label); });

// --- Showing while the search is up

TEST_F(PersonSearch, ShowingAgainWhileUpBringsTheSheetForwardAndChangesNothing) {
  show(true, recordingBlock());
  const auto first = search()->outlets().firstNameField.lock();
  first->setStringValue("Typed");
  // Another window takes the key state first, so the check below proves that the second showing
  // brought the sheet forward.
  auto elsewhere = ui::Window::make({{0, 0}, {100, 100}});
  elsewhere->makeKeyAndOrderFront();
  // Neither a person nor a block is passed, so had this showing taken effect, the customer would
  // be lost and the block would not be called below.
  sidebar->showSearchPerson(nullptr, nullptr);
  loop.runFor(0.1);
  EXPECT_EQ(sheet(), searchSheet());
  EXPECT_TRUE(searchSheet()->isKeyWindow()) << "brought forward";
  EXPECT_EQ(first->stringValue(), "Typed") << "not filled again";
  EXPECT_EQ(search()->customer(), person);
  clickSearch();
  answerSearch("S1", {contactRow(10, "Jo", "jo@example.com")});
  EXPECT_EQ(blockCalls, std::vector<std::string>{kJo + " chosen"}) << "the first block stays";
}

TEST_F(PersonSearch, CancelEndsTheSheetAndTheNextShowingStartsAfresh) {
  show(true);
  search()->outlets().cancelButton.lock()->performClick();
  EXPECT_FALSE(sheet());
  // The window is hidden but still exists, and the next showing attaches it again.
  EXPECT_FALSE(searchSheet()->isVisible());
  EXPECT_TRUE(windowCrm().calls.empty());
  show(false);
  EXPECT_EQ(sheet(), searchSheet());
  // The earlier showing had a person, so an empty customer and first name prove that nothing of it
  // is carried over.
  EXPECT_EQ(search()->customer(), Id());
  EXPECT_EQ(search()->outlets().firstNameField.lock()->stringValue(), "");
}

}  // namespace
}  // namespace qvtest

// The sidebar's selection road against a recording fake of the CRM client: the 5-second rule, the
// collapsed sidebar, no selection, notices that are not for this sidebar, and the end of a load.

#include <cstdio>

#include "plugin/core/hooks/thread_marks.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/crm/crm_constants.h"
#include "tests/plugin/sidebar/road_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using Calls = std::vector<std::string>;

// --- The 5-second rule --------------------------------------------------------------------------

struct RuleCase {
  std::string label;
  double startsAt;  // seconds after the road's start at which the first load starts
  double after;     // seconds until the second selection
  std::string second;
  Calls calls;
  // The awaited load, written as address=identifier @start. The start is in tenths of a second
  // after the road's start, so a load begun 6 seconds in reads "@60".
  std::string pending;
  // True when the sidebar now holds the second selection's message, false when it kept the first
  // one.
  bool messageReplaced;
};

void PrintTo(const RuleCase& row, std::ostream* out) {
  *out << row.label;
}

class FiveSecondRule : public RoadTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FiveSecondRule, DecidesWhetherTheSamePersonsLoadIsStillAwaited) {
  const RuleCase& c = GetParam();
  // The virtual clock is set before the first selection because the load takes its start time from
  // it. The runFor below then moves that clock on to the second selection.
  clock.useVirtualTime(kReferenceDate + kRoadStart + c.startsAt);
  // The client hands these out in order, one to a load, so L2 in a result can only belong to the
  // second load.
  crmRecord().identifiers = {"L1", "L2"};
  select("a@x.test");
  const Id first = sidebar->currentMessage();
  ASSERT_TRUE(first);
  loop.runFor(c.after);

  select(c.second);

  EXPECT_EQ(calls(), c.calls);
  EXPECT_EQ(pending(), c.pending);
  EXPECT_EQ(sidebar->currentMessage() != first, c.messageReplaced);
}

// In TheStartCountsInWholeSeconds the first load starts at 0.7 but counts from 0. The second
// selection comes at 0.7 + 4.8 = 5.5, so the five seconds are over although 4.8 have passed. A
// different person is loaded after one second already, and no cancel call goes out for L1.
INSTANTIATE_TEST_SUITE_P(Road, FiveSecondRule,
                         ::testing::Values(RuleCase{"SamePersonThreeSecondsLaterChangesNothing",
                                                    0,
                                                    3,
                                                    "A@X.test",
                                                    {"load a@x.test"},
                                                    "a@x.test=L1 @0",
                                                    false},
                                           RuleCase{"SamePersonSixSecondsLaterCancelsAndLoadsAgain",
                                                    0,
                                                    6,
                                                    "a@x.test",
                                                    {"load a@x.test", "cancel L1", "load a@x.test"},
                                                    "a@x.test=L2 @60",
                                                    true},
                                           RuleCase{"TheStartCountsInWholeSeconds",
                                                    0.7,
                                                    4.8,
                                                    "a@x.test",
                                                    {"load a@x.test", "cancel L1", "load a@x.test"},
                                                    "a@x.test=L2 @55",
                                                    true},
                                           RuleCase{"AnotherPersonReplacesTheRecord",
                                                    0,
                                                    1,
                                                    "b@x.test",
                                                    {"load a@x.test", "load b@x.test"},
                                                    "b@x.test=L2 @10",
                                                    true}),
                         [](const auto& row) { return row.param.label; });

// --- Collapsed, no selection, notices for other windows -----------------------------------------

TEST_F(RoadTest, CollapsedTheSelectionSetsThePersonAndLoadsOnlyOnExpanding) {
  // The cache knows this person, so the sidebar and both panes can be given the customer without a
  // request. What the collapsed state holds back is the load and the switch to the person pane.
  const Id known = person("a@x.test", true);
  crmRecord().identifiers = {"L1"};
  sidebar->setToggleState(0);

  select("a@x.test");

  EXPECT_TRUE(sidebar->currentMessage());
  EXPECT_EQ(sidebar->customer(), known);
  EXPECT_EQ(objc::send<Id>(notFound, "customer"), known);
  EXPECT_EQ(objc::send<Id>(personPane, "customer"), known);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(shown(), "not found");

  objc::send<void(long, bool)>(sidebar, "updateSidebarWithToggleState:animate:", 1L, false);
  EXPECT_EQ(calls(), (Calls{"load a@x.test"}));
  EXPECT_EQ(pending(), "a@x.test=L1 @5") << "started on expanding, after the first shown()";
  EXPECT_EQ(shown(), "person");
}

// Expanding does not go through the 5-second rule: the second load starts at the same moment as
// the first, and L2 takes the place of L1 in the pending entry without a cancel call.
TEST_F(RoadTest, ExpandingWhileExpandedStillLoadsTheSelectedPerson) {
  crmRecord().identifiers = {"L1", "L2"};
  select("a@x.test");
  objc::send<void(long, bool)>(sidebar, "updateSidebarWithToggleState:animate:", 1L, false);
  EXPECT_EQ(calls(), (Calls{"load a@x.test", "load a@x.test"}));
  EXPECT_EQ(pending(), "a@x.test=L2 @0");
}

class NoSelection : public RoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoSelection, ShowsTheNotFoundPaneWithoutAPersonAndHidesOnlyWhenAsked) {
  const bool hide = GetParam();
  // The setting is stored before the selection is cleared, and the ASSERT stops the test if
  // storing fails, since the hidden() check would then mean nothing.
  ASSERT_TRUE(
      qv::core::SettingsDomain().setObject(qv::core::keys::kHideSidebarIfNoSelection, hide));
  const Id known = person("a@x.test", true);
  select("a@x.test");
  ASSERT_EQ(shown(), "person");

  select("");

  EXPECT_FALSE(sidebar->currentMessage());
  EXPECT_FALSE(sidebar->customer());
  EXPECT_FALSE(objc::send<Id>(notFound, "customer"));
  EXPECT_EQ(objc::send<Id>(personPane, "customer"), known) << "the person pane keeps its person";
  EXPECT_EQ(shown(), "not found");
  EXPECT_EQ(sidebar->hidden(), hide);

  // Selecting a person again undoes the hiding, so the sidebar does not stay away once it was
  // hidden for want of a selection.
  select("a@x.test");
  EXPECT_FALSE(sidebar->hidden());
}

INSTANTIATE_TEST_SUITE_P(Road, NoSelection, ::testing::Bool(), [](const auto& row) {
  return std::string(row.param ? "HideSidebarIfNoSelectionOn" : "HideSidebarIfNoSelectionOff");
});

TEST_F(RoadTest, ANoticeFromAnotherWindowsViewerIsIgnored) {
  // The message is set directly and not through select(), so that no notice reaches the sidebar
  // before the two sent by hand below.
  viewerState().selected = objc::make(objc::getClass("RoadTestMessage"));
  const auto noticeFrom = [&](const Id& sender) {
    char text[32];
    // A viewer is named in the notice by its address as text, so two viewers of the same class can
    // be told apart. The buffer has room for "0x", sixteen hex digits and the closing zero of a
    // 64-bit pointer.
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(sender.get()));
    objc::send<void(Id)>(
        sidebar, "messageSelectionChanged:",
        Id(ns::NotificationObject::make({qv::core::kMRPMessageSelectionChangedNotification, nullptr,
                                         ns::Dictionary{{"sender", std::string(text)}}})));
  };
  noticeFrom(objc::make(objc::getClass("RoadTestViewer")));
  EXPECT_FALSE(sidebar->currentMessage());
  noticeFrom(roadViewer);
  EXPECT_EQ(sidebar->currentMessage(), viewerState().selected);
}

// The mark belongs to this window's viewer and is used up by the first notice, which is then
// dropped. The second notice, for the same selected message, finds no mark and starts the load as
// usual.
TEST_F(RoadTest, TheSelectionChangeOfADeletionIsIgnoredOnce) {
  qv::core::setThreadMark(qv::core::kQVLAmDeletingMessagesKey, roadViewer);
  select("a@x.test");
  EXPECT_FALSE(sidebar->currentMessage());
  EXPECT_FALSE(qv::core::threadMark(qv::core::kQVLAmDeletingMessagesKey));
  sendSelectionNotice();
  EXPECT_TRUE(sidebar->currentMessage());
  EXPECT_EQ(calls(), (Calls{"load a@x.test"}));
}

// The pending entry belongs to the person who was selected before, so it has to go even though the
// new person's load puts nothing in its place. If it stayed, the late answer posted below would
// match it and turn the pane to "not found".
TEST_F(RoadTest, ANewPersonWhoseLoadSendsNothingDropsTheEarlierPendingLoad) {
  person("b@x.test", true);
  crmRecord().identifiers = {"L1", ""};
  select("a@x.test");
  select("b@x.test");
  EXPECT_EQ(pending(), "none");
  ASSERT_EQ(shown(), "person");

  // The earlier person's late answer no longer switches the pane under the new one.
  post(qv::crm::kMRPLoadDidNotFindCustomerNotification,
       ns::ValueObject::make(ns::Value(ns::Dictionary{{"email", "a@x.test"}})));
  EXPECT_EQ(shown(), "person");
}

// This is the counterpart of the test above: the person is unchanged, so the answer to L1 is still
// wanted and its entry must survive. loadCustomer is sent directly because a second selection this
// soon would be stopped by the 5-second rule.
TEST_F(RoadTest, ALoadThatSendsNothingKeepsTheSamePersonsPendingLoad) {
  crmRecord().identifiers = {"L1", ""};
  select("a@x.test");
  objc::send<void>(sidebar, "loadCustomer");
  EXPECT_EQ(pending(), "a@x.test=L1 @0");
}

// --- The end of a load --------------------------------------------------------------------------

struct EndCase {
  std::string label;
  bool known;             // the cache knows the contact when it is selected
  bool loadStarts;        // the client hands out an identifier
  bool found;             // the found notice, else the not-found one
  ns::Dictionary answer;  // the found row's fields, or the not-found details
  std::string pane;
  std::string pending;
};

void PrintTo(const EndCase& row, std::ostream* out) {
  *out << row.label;
}

class EndOfLoad : public RoadTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  std::shared_ptr<cd::ManagedObject> contactRow(const ns::Dictionary& fields) {
    // The model is loaded on the first row a test asks for, so cases that end with the not-found
    // notice do without it. The context is a fixture member because it has to outlive the rows
    // that are posted.
    if (!cache) {
      auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
      EXPECT_TRUE(model) << model.error();
      cache = cd::Context::make(
          std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model)));
    }
    auto row = cache->insert("Contact");
    // The field names are those of the model's Contact entity, such as "Email" and
    // "EmailAddress2", whereas the not-found details use a lower-case "email".
    for (const auto& [field, value] : fields)
      row->setValue(field, value);
    return row;
  }
  std::shared_ptr<cd::Context> cache;
};

TEST_P(EndOfLoad, EndsOnlyTheAwaitedLoadAndSwitchesThePane) {
  const EndCase& c = GetParam();
  person("a@x.test", c.known);
  // Without an identifier from the client no load becomes pending, which is the state the
  // NoLoadPending row needs.
  if (c.loadStarts) crmRecord().identifiers = {"L1"};
  select("a@x.test");
  // The starting pane is checked first because several rows expect the pane not to change; they
  // would prove little if it had been wrong from the start.
  ASSERT_EQ(shown(), c.known ? "person" : "not found");

  // The two notices carry different objects: the found one a managed row, the not-found one a
  // dictionary wrapped as a value.
  if (c.found) {
    post(qv::crm::kMRPLoadFoundCustomerNotification, contactRow(c.answer));
  } else {
    post(qv::crm::kMRPLoadDidNotFindCustomerNotification,
         ns::ValueObject::make(ns::Value(c.answer)));
  }

  EXPECT_EQ(shown(), c.pane);
  EXPECT_EQ(pending(), c.pending);
}

const ns::Value kTimedOut = ns::ErrorValue{
    "NSURLErrorDomain",
    -1001,
    {{std::string(ns::kLocalizedDescriptionKey),
      "timed out"}}}.toValue();

// A found row matches the awaited address without regard to case, and also through its second
// address. A not-found answer for an address that is not awaited changes neither pane nor pending
// entry. An answer with an error ends the load too, but a known person stays on show, because a
// failed transport does not say that the person is missing.
INSTANTIATE_TEST_SUITE_P(
    Road, EndOfLoad,
    ::testing::Values(
        EndCase{"FoundByEmail",
                false,
                true,
                true,
                {{"Id", 7}, {"Email", "A@X.test"}},
                "person",
                "none"},
        EndCase{"FoundBySecondAddressWithEmailEmpty",
                false,
                true,
                true,
                {{"Id", 7}, {"Email", ""}, {"EmailAddress2", "a@x.test"}},
                "person",
                "none"},
        EndCase{"NotFound", true, true, false, {{"email", "a@x.test"}}, "not found", "none"},
        EndCase{"AnAddressNotPending",
                true,
                true,
                false,
                {{"email", "c@x.test"}},
                "person",
                "a@x.test=L1 @0"},
        EndCase{"NoLoadPending", true, false, false, {{"email", "a@x.test"}}, "person", "none"},
        EndCase{"TransportFailureKeepsAKnownPerson",
                true,
                true,
                false,
                {{"email", "a@x.test"}, {"error", kTimedOut}},
                "person",
                "none"},
        EndCase{"TransportFailureOfAnUnknownPerson",
                false,
                true,
                false,
                {{"email", "a@x.test"}, {"error", kTimedOut}},
                "not found",
                "none"}),
    [](const auto& row) { return row.param.label; });

}  // namespace
}  // namespace qvtest

// What reaches the sidebar by notification: sign-in and configuration errors, the start-up's user
// load, the editors' lists, sequence changes, the connection icon, the removal of the CRM
// authorisation, and how the not-found pane shows an error.

#include <memory>

#include "platform/appkit/animation.h"
#include "platform/foundation/bundle.h"
#include "platform/net/scripted_reachability.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/not_found_controller.h"
#include "tests/plugin/sidebar/road_fixture.h"

namespace qvtest {
namespace {

using objc::Id;
using Calls = std::vector<std::string>;

// The code is built into both texts, so a test can tell which error is on show: 1001 gives the
// title "Title 1001" and the description "Error 1001".
Id errorObject(std::int64_t code) {
  return ns::ErrorObject::make(ns::ErrorValue{
      "MRPErrorDomain",
      code,
      {{"MRPErrorTitle", "Title " + std::to_string(code)},
       {std::string(ns::kLocalizedDescriptionKey), "Error " + std::to_string(code)}}});
}

// Gives 0 for null and for an object that is not an error, which is why 0 in the rows below stands
// for "no error".
std::int64_t codeOf(const Id& error) {
  const auto object = std::dynamic_pointer_cast<ns::ErrorObject>(error);
  return object ? object->error().code : 0;
}

// --- connectionCompleted: ----------------------------------------------------------------------

struct Notice {
  bool initialization;  // MRPInitializationLoadedNotification, else MRPLoadBasicFailureNotification
  std::int64_t code;    // 0: no error object
};

// The notices are posted in order. The three codes and the pane describe the state after the last
// one, while the calls are those made over the whole sequence.
struct ErrorCase {
  std::string label;
  std::vector<Notice> notices;
  std::int64_t connectionError, messageError, displayError;
  std::string pane;
  Calls calls;
};

void PrintTo(const ErrorCase& row, std::ostream* out) {
  *out << row.label;
}

class ConnectionCompleted : public RoadTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ConnectionCompleted, ShowsStoresAndClearsTheErrors) {
  const ErrorCase& c = GetParam();
  person("a@x.test", true);
  select("a@x.test");
  ASSERT_EQ(shown(), "person");
  calls().clear();
  int titleNotices = 0;
  int textNotices = 0;
  // Both key paths pass through displayError, so they report a replacement of the whole error, not
  // only a change of the text inside it.
  const auto title = objc::observeValueForKey(*notFound, "displayError.userInfo.MRPErrorTitle",
                                              [&](const objc::ChangeNotice&) { ++titleNotices; });
  const auto text = objc::observeValueForKey(*notFound, "displayError.localizedDescription",
                                             [&](const objc::ChangeNotice&) { ++textNotices; });

  for (const Notice& notice : c.notices) {
    post(notice.initialization ? qv::crm::kMRPInitializationLoadedNotification
                               : qv::crm::kMRPLoadBasicFailureNotification,
         notice.code ? errorObject(notice.code) : nullptr);
  }

  EXPECT_EQ(codeOf(objc::send<Id>(notFound, "connectionError")), c.connectionError);
  EXPECT_EQ(codeOf(objc::send<Id>(notFound, "messageError")), c.messageError);
  EXPECT_EQ(codeOf(objc::send<Id>(notFound, "displayError")), c.displayError);
  EXPECT_EQ(shown(), c.pane);
  EXPECT_EQ(calls(), c.calls);
  // One change per notice and per key path: the last row's three notices must give 3 and 3, so a
  // handler that announced displayError twice for one notice would fail here.
  EXPECT_EQ(titleNotices, static_cast<int>(c.notices.size()));
  EXPECT_EQ(textNotices, static_cast<int>(c.notices.size()));
}

// 1001 is kept as a connection error, 1500 and 2001 as message errors, and of these only 2001
// leaves the person on show. The two kinds are held apart and the connection error is displayed
// first: after 1500 then 1001 both are kept and 1001 shows. A user load then clears the connection
// error alone, so 1500 shows again and neither "allow" nor a load follows.
INSTANTIATE_TEST_SUITE_P(
    Notices, ConnectionCompleted,
    ::testing::Values(
        ErrorCase{
            "NotConfiguredIsAConnectionError", {{false, 1001}}, 1001, 0, 1001, "not found", {}},
        ErrorCase{"From1500AMessageError", {{false, 1500}}, 0, 1500, 1500, "not found", {}},
        ErrorCase{"From2000ThePaneStays", {{false, 2001}}, 0, 2001, 2001, "person", {}},
        ErrorCase{"TheUserLoadClearsAllowsAndLoadsThePerson",
                  {{false, 1001}, {true, 0}},
                  0,
                  0,
                  0,
                  "person",
                  {"allow", "load a@x.test"}},
        ErrorCase{"AFailureWithoutAnErrorClearsAndAllows",
                  {{false, 1001}, {false, 0}},
                  0,
                  0,
                  0,
                  "not found",
                  {"allow"}},
        ErrorCase{"NotConfiguredOverAMessageError",
                  {{false, 1500}, {false, 1001}},
                  1001,
                  1500,
                  1001,
                  "not found",
                  {}},
        ErrorCase{"TheUserLoadShowsTheMessageErrorAgain",
                  {{false, 1500}, {false, 1001}, {true, 0}},
                  0,
                  1500,
                  1500,
                  "not found",
                  {}}),
    [](const auto& row) { return row.param.label; });

TEST_F(RoadTest, TheUserLoadTakesTheSignedInUser) {
  const Id user = objc::make(objc::getClass("MRPUser"));
  // The record holds the user before either notice, so the first check would fail if a failure
  // notice copied it to the sidebar.
  crmRecord().user = user;
  post(qv::crm::kMRPLoadBasicFailureNotification, errorObject(1001));
  EXPECT_FALSE(sidebar->authenticatedUser()) << "only the user load's notice sets it";
  post(qv::crm::kMRPInitializationLoadedNotification);
  EXPECT_EQ(sidebar->authenticatedUser(), user);
  EXPECT_EQ(ns::objectsOf(sidebar->applicationUsers()), (std::vector<Id>{user}));
}

// --- Lists --------------------------------------------------------------------------------------

class Lists : public RoadTest {
 protected:
  // The rows need the real model for their entities, but no store is added to the coordinator
  // here. A failed assertion ends this function, and GoogleTest then skips the test body, so no
  // test runs with a null cache.
  void SetUp() override {
    RoadTest::SetUp();
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    cache = cd::Context::make(
        std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model)));
  }
  Id rows(const char* entity, std::vector<std::int64_t> ids) {
    std::vector<Id> objects;
    for (const auto id : ids) {
      auto row = cache->insert(entity);
      row->setValue("Id", id);
      objects.push_back(row);
    }
    return ns::ArrayObject::make(std::move(objects));
  }
  // The table name serves twice: as the entity of the rows, and as the type in the notice by which
  // the sidebar picks the list to fill.
  void arrive(const char* table, std::vector<std::int64_t> ids) {
    post(qv::crm::kMRPLoadSucceededNotification, rows(table, std::move(ids)),
         {{std::string(qv::crm::kMRPLoadNotificationType), table}});
  }
  static std::vector<long long> identifiers(const Id& list) {
    std::vector<long long> found;
    for (const Id& record : ns::objectsOf(list))
      found.push_back(objc::send<long long>(record, "identifier"));
    return found;
  }
  // Relies on the fixture's MRPUser objects being FakeRecords; the result of the cast is used
  // unchecked.
  Id user(long long identifier) {
    const Id made = objc::make(objc::getClass("MRPUser"));
    std::dynamic_pointer_cast<FakeRecord>(made)->identifier = identifier;
    return made;
  }
  std::shared_ptr<cd::Context> cache;
};

// The signed-in user is not sorted in: 9 is absent from the rows and comes before 1, 2 and 3. User
// 2 is among them, so it stays in its sorted place and is not added again.
TEST_F(Lists, UsersAreSortedByIdWithRepeatsDroppedAndTheSignedInUserFirstWhenMissing) {
  arrive("User", {3, 1, 3, 2});
  EXPECT_EQ(identifiers(sidebar->applicationUsers()), (std::vector<long long>{1, 2, 3}));

  sidebar->setAuthenticatedUser(user(9));
  arrive("User", {3, 1, 3, 2});
  EXPECT_EQ(identifiers(sidebar->applicationUsers()), (std::vector<long long>{9, 1, 2, 3}));

  sidebar->setAuthenticatedUser(user(2));
  arrive("User", {3, 1, 2});
  EXPECT_EQ(identifiers(sidebar->applicationUsers()), (std::vector<long long>{1, 2, 3}));
}

// Unlike the users, 5, 4, 5 keeps both its order and its repeat. The ContactGroup rows must reach
// none of the three lists.
TEST_F(Lists, CategoriesAndCampaignsKeepTheOrderReceivedAndOtherTablesChangeNothing) {
  arrive("ContactGroupCategory", {5, 4, 5});
  arrive("Campaign", {12, 11});
  arrive("ContactGroup", {1, 2});
  EXPECT_EQ(identifiers(sidebar->tagCategories()), (std::vector<long long>{5, 4, 5}));
  EXPECT_EQ(identifiers(sidebar->applicationSequences()), (std::vector<long long>{12, 11}));
  EXPECT_TRUE(identifiers(sidebar->applicationUsers()).empty());
}

// The failure comes first, so the empty log shows that only a success asks again. The 42 in the
// call is the identifier of the selected person.
TEST_F(RoadTest, ASequenceSuccessReloadsThePersonsSequences) {
  std::dynamic_pointer_cast<FakePerson>(person("a@x.test", true))->identifier = 42;
  select("a@x.test");
  calls().clear();
  post(qv::crm::kMRPSequenceUpdatedFailedNotification);
  EXPECT_TRUE(calls().empty());
  post(qv::crm::kMRPSequenceUpdatedSuccessfullyNotification);
  EXPECT_EQ(calls(), (Calls{"sequences 42"}));
}

// --- The connection icon ------------------------------------------------------------------------

class ConnectionIcon : public RoadTest {
 protected:
  // Both settings are process-wide and outlive the test, so TearDown has to take them back.
  void SetUp() override {
    RoadTest::SetUp();
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle) << bundle.error();
    qv::core::setPluginBundle(*bundle);
    qv::core::MRPUtilities::sharedInstance().setBundle(*bundle);
  }
  // Going offline runs the fixture's loop, so it must come before RoadTest::TearDown. A test that
  // did not call setReachable has no network and nothing to report.
  void TearDown() override {
    if (network) setReachable(false);  // later tests start offline, as the process did
    qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
    qv::core::setPluginBundle(nullptr);
    RoadTest::TearDown();
  }
  // "<image file> | <tool tip>" of a sidebar.
  static std::string icon(const qv::sidebar::SidebarController& shown) {
    return std::filesystem::path(shown.infusionsoftConnectionImagePath()).filename().string() +
           " | " + shown.infusionsoftConnectionTooltip();
  }
  // Tracking starts on the first call and the same scripted network serves the later ones, so a
  // second call only reports a new state.
  void setReachable(bool reachable) {
    if (!network) {
      network = std::make_shared<net::ScriptedReachability>();
      qv::core::MRPUtilities::sharedInstance().startTrackingReachability(network);
    }
    reachable ? network->reportReachable() : network->reportUnreachable();
    // The report may need turns of the loop to reach the shared flag. When the flag already has
    // the wanted value the wait can end at once, and the further 0.1 second is then what gives the
    // report time to be handled.
    ASSERT_TRUE(
        loop.runUntil([&] { return qv::core::MRPUtilities::networkReachable() == reachable; }, 5));
    loop.runFor(0.1);
  }
  std::shared_ptr<net::ScriptedReachability> network;
};

constexpr const char* kGood = "IFSLogoActive.png | Connected to Infusionsoft";
constexpr const char* kBad =
    "IFSLogoDisabled.png | Infusionsoft cannot be reached: check the network connection";

TEST_F(ConnectionIcon, FollowsEachNoticeAndIgnoresOtherNames) {
  setReachable(true);
  EXPECT_EQ(icon(*sidebar), kGood);
  setReachable(false);
  EXPECT_EQ(icon(*sidebar), kBad);
  // Sent straight to the handler to see its answer to a name it does not know: the icon must keep
  // the last state.
  objc::send<void(Id)>(
      sidebar, "networkStatusChanged:",
      Id(ns::NotificationObject::make({"MRP_NETWORK_STATUS_UNKNOWN", nullptr, {}})));
  EXPECT_EQ(icon(*sidebar), kBad);
}

TEST_F(ConnectionIcon, AtWakeUpComesFromTheReachability) {
  for (const bool reachable : {true, false}) {
    setReachable(reachable);
    // Made after the state was reported, so this sidebar has missed the notice and has to get its
    // icon from the current reachability.
    const auto woken = qv::sidebar::SidebarController::make();
    ASSERT_TRUE(woken && woken->view());
    EXPECT_EQ(icon(*woken), reachable ? kGood : kBad) << reachable;
  }
}

// --- Authorisation removed ----------------------------------------------------------------------

TEST_F(RoadTest, AuthorizationRemovedShowsTheNotFoundPaneThenReadsTheSelectionAgain) {
  person("a@x.test", true);
  select("a@x.test");
  ASSERT_EQ(shown(), "person");
  post(qv::crm::kQVLInfusionsoftAuthorizationRemovedNotification);
  EXPECT_EQ(shown(), "not found");
  EXPECT_EQ(viewerState().selectionsProcessedAgain, 1);
}

// --- The not-found pane -------------------------------------------------------------------------

class NotFoundPane : public RoadTest {
 protected:
  std::shared_ptr<qv::sidebar::NotFoundController> makePane(const Id& error) {
    auto made = std::dynamic_pointer_cast<qv::sidebar::NotFoundController>(objc::send<Id>(
        objc::createInstance(objc::getClass(qv::sidebar::kNotFoundControllerClass)),
        "initWithNibName:bundle:", std::string(qv::sidebar::kNotFoundInterface), Id()));
    // Set before the view is first asked for, so that loading finds the error already there; set
    // afterwards it would count as a change and start a fade.
    if (error) made->setDisplayError(error);
    EXPECT_TRUE(made->view());
    return made;
  }
  // The fades running on the information area, by their duration.
  static std::vector<double> fades(const std::shared_ptr<qv::sidebar::NotFoundController>& shown) {
    // Returning durations lets one comparison check both how many fades run and how long they
    // last.
    std::vector<double> found;
    for (const auto& running : ui::AnimationContext::running()) {
      if (running.target == Id(shown->infoView()) && running.key == "alphaValue")
        found.push_back(running.duration);
    }
    return found;
  }
};

TEST_F(NotFoundPane, StartsOpaqueOrClearWithoutAFade) {
  const auto withError = makePane(errorObject(1001));
  EXPECT_EQ(withError->infoView()->alphaValue(), 1.0);
  EXPECT_TRUE(fades(withError).empty());
  EXPECT_EQ(withError->errorTextField()->stringValue(), "");  // shown once the error changes

  const auto clear = makePane(nullptr);
  EXPECT_EQ(clear->infoView()->alphaValue(), 0.0);
  EXPECT_TRUE(fades(clear).empty());
}

// Setting the very same error object again must fade again, so the pane may not skip a value equal
// to the old one.
TEST_F(NotFoundPane, FadesOnEveryChangeTheSameErrorIncludedAndClearingKeepsThePerson) {
  const auto shown = makePane(nullptr);
  const Id someone = person("p@x.test");
  const Id error = errorObject(1001);

  shown->setDisplayError(error);
  EXPECT_EQ(fades(shown), (std::vector<double>{qv::sidebar::kErrorFadeDuration}));
  // alphaValue already gives the end value while the fade is still running.
  EXPECT_EQ(shown->infoView()->alphaValue(), 1.0);
  EXPECT_EQ(shown->errorTextField()->stringValue(), "Error 1001");
  // Ends the running fade; otherwise it could still be listed beside the next one, and the list of
  // a single duration would not match.
  finishAnimations();

  shown->setDisplayError(error);
  EXPECT_EQ(fades(shown), (std::vector<double>{qv::sidebar::kErrorFadeDuration}));
  finishAnimations();

  objc::send<void(Id)>(shown, "setCustomer:", someone);
  shown->setDisplayError(nullptr);
  EXPECT_EQ(fades(shown), (std::vector<double>{qv::sidebar::kErrorFadeDuration}));
  EXPECT_EQ(shown->infoView()->alphaValue(), 0.0);
  EXPECT_EQ(shown->customer(), someone);
}

}  // namespace
}  // namespace qvtest

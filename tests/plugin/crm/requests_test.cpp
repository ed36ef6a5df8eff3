// The CRM client's requests and answers against the stand-in CRM: what each operation sends, what
// each answer becomes (cache rows and notifications naming their request), faults, renewals after
// a refused key, follow-up blocks and cancels.

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/time_zone.h"
#include "platform/xmlrpc/connection_manager.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/user_record.h"
#include "tests/plugin/crm/crm_fixture.h"
#include "tests/support/standin_lookups.h"

namespace {

using qv::crm::InfusionsoftController;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace qvtest;

constexpr const char* kStartRefresh = "valid-start-refresh";

// One notification as the fixture's observers received it. The fields are kept beyond the
// delivery, so a test can look at the object and its userInfo after the loop has stopped.
struct Seen {
  std::string name;
  objc::Id object;
  ns::Dictionary userInfo;
};

// A request reduced to what the tests compare. Equality covers method and parameters together, so
// an expected Call has to spell out the whole parameter list, starting with the masked key.
struct Call {
  std::string method;
  ns::Value params;  // the key replaced by "<key>"
  bool operator==(const Call&) const = default;
};

// gtest picks this overload up by argument-dependent lookup, so it has to stay in the namespace of
// Call. Failed comparisons of calls then show the method and parameters as readable text.
void PrintTo(const Call& call, std::ostream* os) {
  *os << call.method << " " << call.params.description();
}

// The order of the names is kept and counts: the expected parameters are compared as arrays, so
// the same fields in another order would fail a row.
ns::Array fields(std::initializer_list<const char*> names) {
  ns::Array list;
  for (const char* name : names)
    list.emplace_back(name);
  return list;
}

// Taken from the client's own list, so the rows that use it check that the full list is sent and
// in which position. They do not check which fields it holds.
ns::Array customerFields() {
  return ns::Array(qv::crm::mrpCustomerFieldsToGet().begin(),
                   qv::crm::mrpCustomerFieldsToGet().end());
}

class CrmRequestsTest : public CrmTest {
 protected:
  static void SetUpTestSuite() {
    crm = std::make_unique<StandinCrm>(
        std::vector<std::string>{"--client-id", kClientId, "--client-secret", kClientSecret,
                                 "--access-token", kStartToken, "--refresh-token", kStartRefresh});
    logHome = std::make_unique<TempHome>();
    qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(
        {}, std::string("com.corvanesoftware.Quorvella"));
    qvl::MRPLogSetup::setDebugLevel(31);
    qvl::flushLogs();
  }

  // The order matters here. Settings, stored entries and observers have to be in place before the
  // client is made, because its start reads the first two and announces itself to the last.
  // Whatever the start sends is then waited out and wiped, so a test begins with an idle, ready
  // client and empty records.
  void SetUp() override {
    CrmTest::SetUp();
    ASSERT_TRUE(settings.setObject("ApplicationUserName", "ada@acme.test"));
    // The signed-in user's number. It comes back in the expected requests as OwnerID 7 of an added
    // contact and as UserId 7 of the group look-up, so changing it means changing those rows too.
    ASSERT_TRUE(settings.setObject("InfusionsoftIDForUser", 7));
    storeEntry(kAccessEntry, kStartToken);
    storeEntry(kRefreshEntry, kStartRefresh);
    // An hour ahead, so the stored token still counts as valid when the client starts and no
    // renewal mixes with the start-up traffic.
    storeEntry(kExpiryEntry, expiryIn(3600));

    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    auto coordinator =
        std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    ASSERT_TRUE(coordinator->addInMemoryStore());
    // The context sits on an in-memory store made for this test, so rows cached by one test cannot
    // change the counts another one checks.
    cache = cd::Context::make(coordinator);

    // The names that reach seen. A check that seen is empty speaks for these notifications and no
    // others, so a new notification has to be added here before a test can rely on its absence.
    for (const char* name :
         {"MRPLoadFoundCustomerNotification", "MRPLoadDidNotFindCustomerNotification",
          "MRPLoadSucceededNotification", "MRPSequenceSingleUpdatedNotification",
          "MRPSearchContactResultsNotification", "MRPInitializationLoadedNotification",
          "MRPAddObjectSucceededNotification", "MRPAddSucceededCustomerNotification",
          "MRPAddFailureCustomerNotification", "MRPSequenceUpdatedSuccessfullyNotification",
          "MRPSequenceStepRescheduledNotification", "MRPSequenceUpdatedFailedNotification",
          "MRPSequenceNextStepNotification", "MRPAddTagsSucceededNotification",
          "QVLISAppSettingsChangedNotification", "QVLLogSupportErrorNotification",
          "QVLLogAndSendSupportErrorNotification"}) {
      observers.push_back(ns::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const ns::Notification& note) {
            // Appended in order of delivery, repeats included. The callback writes into this
            // fixture, so the observer handle is kept in observers and must not outlive the
            // fixture.
            seen.push_back({note.name, note.object, note.userInfo});
          }));
    }

    // As the sidebar does: the announced user allows requests.
    observers.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        "MRPInitializationLoadedNotification", nullptr, [this](const ns::Notification&) {
          // The client member is assigned after objc::make has returned, so an announcement made
          // while the object is still being built finds it null. The test for null covers that
          // moment and the time after TearDown has released the client.
          if (client) client->setAllowedToFulfillRequests(true);
        }));
    // Made by its class name through the runtime and then cast. The cast yields null when the name
    // gives no object of this class, and the assertion below stops the set-up before the pointer
    // is used.
    client = std::dynamic_pointer_cast<InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    ASSERT_TRUE(client);
    // Set before the loop runs again, so that the answers of the start-up already find a context
    // to store their rows in.
    client->setMoc(cache);
    // The stored token is announced, the user loaded 3.5 s later, then the user's groups.
    ASSERT_TRUE(loop.runUntil([&] { return client->user() != nullptr; }, 30));
    // And the option lists, 10 s after each token, and whatever else the start sends: run until
    // the stand-in has heard nothing new for a while, so none of it mixes with what a test sends.
    for (std::size_t heard = static_cast<std::size_t>(-1), round = 0; round < 5; ++round) {
      // One second longer than the 10 s after which the option lists go out, so each round is long
      // enough to include a batch that a token announced just before it has started.
      loop.runFor(11);
      settle();
      const std::size_t now = crm->requests().size();
      // Two rounds with the same total end the wait. The starting value is the largest size_t,
      // which no real count equals, so there are at least two rounds: totals of 9, 12 and 12 stop
      // in the third. After five rounds the set-up goes on whatever the count is.
      if (now == heard) break;
      heard = now;
    }
    // Set again after the start-up traffic, whose answers may have changed the state. The
    // assertion below then makes sure that a request missing in a test is not explained by a
    // client that was not ready.
    client->setAllowedToFulfillRequests(true);
    ASSERT_TRUE(client->canFulfillRequests());
    crm->control(R"({"clearRequests": true})");
    seen.clear();
  }

  // Settling comes first because it uses the client's operation queue, and because answers still
  // on their way would otherwise arrive during the teardown. The client is released before the
  // cache it writes to.
  void TearDown() override {
    settle();
    client.reset();
    cache.reset();
    CrmTest::TearDown();
  }

  // Runs the loop until no request is in flight and queued work has run.
  void settle() {
    // One pass is not enough, because an answer handled on the queue or the main loop can start
    // another request, as a found contact does with its lists. Each pass waits for the
    // connections, then for the queued operations, then gives the main loop 0.05 s. A failed wait
    // ends this function, but the calling test carries on.
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(loop.runUntil(
          [] { return xmlrpc::ConnectionManager::shared().activeIdentifiers().empty(); }, 30));
      client->groupedOperationsQueue()->waitUntilAllOperationsAreFinished();
      loop.runFor(0.05);
    }
  }

  std::vector<Call> calls() const {
    std::vector<Call> found;
    for (const auto& entry : arrived("/crm/xmlrpc/v1")) {
      const auto& call = dict(entry, "xmlrpc");
      const ns::Value* params = ns::find(call, "params");
      ns::Array list = params && params->as<ns::Array>() ? *params->as<ns::Array>() : ns::Array{};
      // The key is masked when it equals the one the client holds now. After a renewal, a request
      // sent with the earlier key keeps that key in the list, so the renewal tests read the raw
      // parameters instead of using this function.
      if (!list.empty() && list.front().as<std::string>() &&
          *list.front().as<std::string>() == client->apiKey())
        list.front() = "<key>";
      found.push_back({text(call, "method"), list});
    }
    return found;
  }

  // Repeats are kept, so an ElementsAre over this list also checks how often each notification was
  // posted.
  std::vector<std::string> seenNames() const {
    std::vector<std::string> names;
    for (const auto& entry : seen)
      names.push_back(entry.name);
    return names;
  }
  // The pointer leads into seen and becomes invalid when seen is cleared or grows. Settle before
  // calling this, and look the entry up again after the next operation.
  const Seen* first(std::string_view name) const {
    for (const auto& entry : seen) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
  static std::string identifierOf(const Seen& entry) {
    const ns::Value* id = ns::find(entry.userInfo, "MRPRequestIdentifier");
    return id && id->as<std::string>() ? *id->as<std::string>() : "<none>";
  }
  static std::string typeOf(const Seen& entry) {
    const ns::Value* type = ns::find(entry.userInfo, "MRPLoadNotificationType");
    return type && type->as<std::string>() ? *type->as<std::string>() : "<none>";
  }

 public:
  // Public because the rows of the request table are plain lambdas outside the class and get the
  // fixture as an argument. Fields that are not passed stay unset on the new row, and the rows
  // about notes and tasks depend on the difference between unset and set.
  std::shared_ptr<cd::ManagedObject> object(
      const char* entity, std::initializer_list<std::pair<const char*, ns::Value>> values) {
    auto made = cache->insert(entity);
    for (const auto& [field, value] : values)
      made->setValue(field, value);
    return made;
  }

  qv::core::SettingsDomain settings;
  std::shared_ptr<cd::Context> cache;
  // Reset by TearDown after a last settle. Tests reach the concrete class through it, and settle()
  // and calls() need it too, so a test must not release it early.
  std::shared_ptr<InfusionsoftController> client;
  std::vector<Seen> seen;
};

// --- What each operation sends -------------------------------------------------------------------

struct RequestRow {
  // Becomes part of the gtest name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* label;
  // Starts the operation and returns without waiting for the answer. The test body settles
  // afterwards.
  std::function<void(InfusionsoftController&, CrmRequestsTest&)> run;
  std::vector<Call> calls;  // in any order
};

// Without this, gtest would print the parameter as raw bytes, since a std::function has no
// readable form.
void PrintTo(const RequestRow& row, std::ostream* os) {
  *os << row.label;
}

class RequestTable : public CrmRequestsTest, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(RequestTable, SendsTheMethodAndParametersInOrder) {
  GetParam().run(*client, *this);
  settle();
  const auto all = calls();
  // Only the operation's own requests: an answer may start more (a found contact's lists).
  auto sent = all;
  // Keeps as many arrivals as the row expects. LoadByEmail expects one call, but the contact it
  // finds is followed by four list queries, and those are cut off. The minimum matters when too
  // few arrive: growing the vector would add empty calls to the comparison. A surplus request that
  // arrives later does not fail the row.
  sent.resize(std::min(sent.size(), GetParam().calls.size()));
  // Shown as text and sorted: requests started together may arrive in any order.
  const auto shown = [](const std::vector<Call>& list) {
    std::vector<std::string> lines;
    for (const auto& call : list)
      lines.push_back(call.method + " " + call.params.description());
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // The message prints the uncut list in order of arrival, so a failure caused by a request that
  // slipped in before the expected one can be recognised.
  EXPECT_EQ(shown(sent), shown(GetParam().calls))
      << "all that arrived: " << testing::PrintToString(all);
}

using Client = InfusionsoftController;
using Test = CrmRequestsTest;

// Each expected list starts with the masked key. In the DataService.query rows there follow the
// table, the number of rows per page, the page, the criteria and the wanted fields. The page size
// is 50 for lead sources, 10 for the contact search and 500 for the other tables, and each query
// here asks for page 0.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, RequestTable,
    ::testing::Values(
        RequestRow{"LeadSources",
                   [](Client& c, Test&) { c.loadLeadSourceTypes(); },
                   {{"DataService.query",
                     ns::Array{"<key>", "LeadSource", 50, 0, ns::Dictionary{{"Status", "Active"}},
                               fields({"Id", "Name"})}}}},
        RequestRow{"PersonTypes",
                   [](Client& c, Test&) { c.loadPersonTypes(); },
                   {{"DataService.getAppSetting", ns::Array{"<key>", "Contact", "optiontypes"}}}},
        RequestRow{"TaskTypes",
                   [](Client& c, Test&) { c.loadTaskTypes(); },
                   {{"DataService.getAppSetting",
                     ns::Array{"<key>", "ContactAction", "optionstype"}}}},
        RequestRow{"PhoneTypes",
                   [](Client& c, Test&) { c.loadPhoneTypes(); },
                   {{"DataService.getAppSetting",
                     ns::Array{"<key>", "Contact", "optionphonetypes"}}}},
        RequestRow{"AddressTypes",
                   [](Client& c, Test&) { EXPECT_EQ(c.loadAddressTypes().size(), 3u); },
                   {{"DataService.getAppSetting", ns::Array{"<key>", "Contact", "address1Label"}},
                    {"DataService.getAppSetting", ns::Array{"<key>", "Contact", "address2Label"}},
                    {"DataService.getAppSetting",
                     ns::Array{"<key>", "Contact", "address3Label"}}}},
        RequestRow{"LoadById",
                   [](Client& c, Test&) { c.loadSummaryWithId(101); },
                   {{"ContactService.load", ns::Array{"<key>", 101, customerFields()}}}},
        RequestRow{"LoadByEmail",
                   [](Client& c, Test&) { c.loadSummaryWithEmail("jo@bloggs.test"); },
                   {{"ContactService.findByEmail",
                     ns::Array{"<key>", "jo@bloggs.test", customerFields()}}}},
        RequestRow{"UpdateContact",
                   [](Client& c, Test&) { c.updateContact(101, {{"Company", "New & Co"}}); },
                   {{"ContactService.update",
                     ns::Array{"<key>", 101, ns::Dictionary{{"Company", "New & Co"}}}}}},
        RequestRow{"AddCustomerNamesItsOwner",
                   [](Client& c, Test& fixture) {
                     // The record holds no owner. The expected OwnerID 7 is added by the client
                     // from the signed-in user, while LeadSourceId has to arrive as a number and
                     // not as text.
                     c.addCustomer(fixture.object("Contact", {{"FirstName", "Kim"},
                                                        {"Email", "kim@new.test"},
                                                        {"LeadSourceId", 3}}));
                   },
                   {{"ContactService.add",
                     ns::Array{"<key>", ns::Dictionary{{"Email", "kim@new.test"},
                                                       {"FirstName", "Kim"},
                                                       {"LeadSourceId", 3},
                                                       {"OwnerID", 7}}}}}},
        RequestRow{"OptIn",
                   [](Client& c, Test&) { c.optIn(true, "jo@bloggs.test"); },
                   {{"APIEmailService.optIn",
                     ns::Array{"<key>", "jo@bloggs.test", qv::core::pluginName()}}}},
        RequestRow{"OptOut",
                   [](Client& c, Test&) { c.optIn(false, "jo@bloggs.test"); },
                   {{"APIEmailService.optOut",
                     ns::Array{"<key>", "jo@bloggs.test", qv::core::pluginName()}}}},
        RequestRow{"SearchTurnsStarsIntoWildcards",
                   [](Client& c, Test&) { c.searchWithFirstName("Jo*", "*", "*"); },
                   {{"DataService.query",
                     ns::Array{"<key>", "Contact", 10, 0,
                               ns::Dictionary{{"Company", "%"}, {"FirstName", "Jo%"},
                                              {"LastName", "%"}},
                               fields({"Id", "FirstName", "LastName", "City", "Email",
                                       "EmailAddress2", "EmailAddress3", "Phone1",
                                       "Company"})}}}},
        RequestRow{"Actions",
                   [](Client& c, Test&) { c.loadActionsForContact(101); },
                   {{"DataService.query",
                     ns::Array{"<key>", "ContactAction", 500, 0,
                               ns::Dictionary{{"ContactId", 101}},
                               fields({"ActionDescription", "ActionType", "CreationNotes",
                                       "CompletionDate", "CreationDate", "UserID", "ActionDate",
                                       "CreatedBy", "EndDate", "Priority", "IsAppointment", "Id",
                                       "ContactId", "ObjectType"})}}}},
        RequestRow{"Sequences",
                   [](Client& c, Test&) { c.loadSequencesForContact(101); },
                   {{"DataService.query",
                     ns::Array{"<key>", "Campaignee", 500, 0, ns::Dictionary{{"ContactId", 101}},
                               fields({"CampaignId", "Campaign", "Status", "ContactId"})}}}},
        RequestRow{"OneSequence",
                   [](Client& c, Test&) { c.loadSequence(11, 101); },
                   {{"DataService.query",
                     ns::Array{"<key>", "Campaignee", 500, 0,
                               ns::Dictionary{{"CampaignId", 11}, {"ContactId", 101}},
                               fields({"CampaignId", "Campaign", "Status", "ContactId"})}}}},
        RequestRow{"Tags",
                   [](Client& c, Test&) { c.loadTagsForContact(101); },
                   {{"DataService.query",
                     ns::Array{"<key>", "ContactGroupAssign", 500, 0,
                               ns::Dictionary{{"ContactId", 101}},
                               fields({"GroupId", "ContactGroup", "DateCreated", "ContactId"})}}}},
        RequestRow{"FileBox",
                   [](Client& c, Test&) { c.loadFileBoxForContact(101); },
                   {{"DataService.query",
                     ns::Array{"<key>", "FileBox", 500, 0, ns::Dictionary{{"ContactId", 101}},
                               fields({"Id", "FileName", "Extension", "FileSize", "Public",
                                       "ContactId"})}}}},
        RequestRow{"Steps",
                   [](Client& c, Test&) { c.loadStepsForSequence(11); },
                   {{"DataService.query",
                     ns::Array{"<key>", "CampaignStep", 500, 0, ns::Dictionary{{"CampaignId", 11}},
                               fields({"Id", "CampaignId", "StepStatus", "StepTitle"})}}}},
        RequestRow{"ThisUsersGroupsByNumber",
                   [](Client& c, Test&) { c.loadThisUsersGroups(); },
                   {{"DataService.query",
                     ns::Array{"<key>", "GroupAssign", 500, 0, ns::Dictionary{{"UserId", 7}},
                               fields({"GroupId"})}}}},
        RequestRow{"ApplicationUsers",
                   [](Client& c, Test&) { c.loadApplicationUsers(); },
                   {{"DataService.query",
                     ns::Array{"<key>", "GroupAssign", 500, 0, ns::Dictionary{},
                               fields({"Id", "UserId", "GroupId"})}}}},
        RequestRow{"TagCategories",
                   [](Client& c, Test&) { c.loadTagCategories(); },
                   {{"DataService.query",
                     ns::Array{"<key>", "ContactGroupCategory", 500, 0, ns::Dictionary{},
                               fields({"Id", "CategoryName", "CategoryDescription"})}}}},
        RequestRow{"TagChanges",
                   [](Client& c, Test& fixture) {
                     // The first list is added and the second removed, with one request per entry:
                     // contact 102 gets tag 31 and contact 101 loses it. Contact and group keep
                     // that order in both calls.
                     c.addNewTags({fixture.object("ContactGroupAssign",
                                            {{"ContactId", 102}, {"GroupId", 31}})},
                                  {fixture.object("ContactGroupAssign",
                                            {{"ContactId", 101}, {"GroupId", 31}})});
                   },
                   {{"ContactService.addToGroup", ns::Array{"<key>", 102, 31}},
                    {"ContactService.removeFromGroup", ns::Array{"<key>", 101, 31}}}},
        RequestRow{"ApplicationSequences",
                   [](Client& c, Test&) { c.loadApplicationSequences(); },
                   {{"DataService.query",
                     ns::Array{"<key>", "Campaign", 500, 0, ns::Dictionary{{"Status", "Active"}},
                               fields({"Id", "Name", "Status"})}}}},
        RequestRow{"TagsOfACategoryByNumber",
                   [](Client& c, Test&) { c.loadTagsForCategoryId(1); },
                   {{"DataService.query",
                     ns::Array{"<key>", "ContactGroup", 500, 0,
                               ns::Dictionary{{"GroupCategoryId", 1}},
                               fields({"Id", "GroupName", "GroupDescription"})}}}},
        RequestRow{"AddToSequence",
                   [](Client& c, Test&) { c.addSequence(11, 102); },
                   {{"ContactService.addToCampaign", ns::Array{"<key>", 102, 11}}}},
        RequestRow{"PauseSequence",
                   [](Client& c, Test&) { c.pauseSequence(11, 101); },
                   {{"ContactService.pauseCampaign", ns::Array{"<key>", 101, 11}}}},
        RequestRow{"ResumeSequence",
                   [](Client& c, Test&) { c.resumeSequence(11, 101); },
                   {{"ContactService.resumeCampaignForContact", ns::Array{"<key>", 101, 11}}}},
        RequestRow{"RemoveSequence",
                   [](Client& c, Test&) { c.removeSequence(11, 101); },
                   {{"ContactService.removeFromCampaign", ns::Array{"<key>", 101, 11}}}},
        RequestRow{"NextStep",
                   [](Client& c, Test&) { c.loadNextStepForSequence(11, 101); },
                   {{"ContactService.getNextCampaignStep", ns::Array{"<key>", 101, 11}}}},
        RequestRow{"RescheduleSendsAOneItemList",
                   [](Client& c, Test&) { c.rescheduleSequenceStep(21, 101); },
                   {{"ContactService.rescheduleCampaignStep",
                     ns::Array{"<key>", ns::Array{101}, 21}}}},
        RequestRow{"NewNoteLeavesUnsetFieldsOut",
                   [](Client& c, Test& fixture) {
                     // A record without an Id is sent as an add. The struct holds the three fields
                     // that were set, and nothing is sent for the others.
                     c.addOrUpdateAction(fixture.object("ContactAction",
                                                  {{"ContactId", 101},
                                                   {"ActionDescription", "Met at the fair"},
                                                   {"ActionType", "Other"}}));
                   },
                   {{"DataService.add",
                     ns::Array{"<key>", "ContactAction",
                               ns::Dictionary{{"ActionDescription", "Met at the fair"},
                                              {"ActionType", "Other"},
                                              {"ContactId", 101}}}}}},
        RequestRow{"UpdatedTaskBlanksClearedFields",
                   [](Client& c, Test& fixture) {
                     // An Id turns the call into an update. 501 moves out of the struct into a
                     // parameter of its own, and the four unset fields ActionDescription,
                     // CompletionDate, CreationNotes and EndDate go out as empty strings. Leaving
                     // them out, as an add does, would not tell the CRM that the user had cleared
                     // them.
                     c.addOrUpdateAction(fixture.object("ContactAction", {{"Id", 501},
                                                                    {"ContactId", 101},
                                                                    {"ActionType", "Call"},
                                                                    {"Priority", 2}}));
                   },
                   {{"DataService.update",
                     ns::Array{"<key>", "ContactAction", 501,
                               ns::Dictionary{{"ActionDescription", ""},
                                              {"ActionType", "Call"},
                                              {"CompletionDate", ""},
                                              {"ContactId", 101},
                                              {"CreationNotes", ""},
                                              {"EndDate", ""},
                                              {"Priority", 2}}}}}}),
    [](const auto& row) { return std::string(row.param.label); });

// The owner is sent as 0 when no user is known; the field is not left out. The first call alone is
// compared, because the answer to an add can start a load of the new contact.
TEST_F(CrmRequestsTest, AnAddedContactWithoutASignedInUserIsOwnedByNobody) {
  client->setUser(nullptr);
  client->addCustomer(object("Contact", {{"FirstName", "Kim"}}));
  settle();
  // Calling front() on an empty vector is undefined, so a client that sent nothing has to stop the
  // test here.
  ASSERT_FALSE(calls().empty());
  EXPECT_EQ(calls().front(),
            (Call{"ContactService.add",
                  ns::Array{"<key>", ns::Dictionary{{"FirstName", "Kim"}, {"OwnerID", 0}}}}));
}

// Each operation in the list has to refuse at once with an empty identifier while requests are not
// allowed. Loading an option list is the exception: it sends even then, which the last part of the
// test shows.
TEST_F(CrmRequestsTest, NotReadyOnlyTheOptionListsAreSent) {
  client->setAllowedToFulfillRequests(false);
  const auto note = object("ContactAction", {{"ContactId", 101}});
  const auto tag = object("ContactGroupAssign", {{"ContactId", 101}, {"GroupId", 31}});
  // Paired with names so that a failure tells which operation returned an identifier. The note and
  // the tag are made beforehand, because the closures run after readiness has been withdrawn.
  const std::vector<std::pair<const char*, std::function<Client::Identifier()>>> operations{
      {"loadSummaryWithId", [&] { return client->loadSummaryWithId(101); }},
      {"loadSummaryWithEmail", [&] { return client->loadSummaryWithEmail("jo@bloggs.test"); }},
      {"updateContact",
       [&] {
         return client->updateContact(101, {{"Company", "X"}});
       }},
      {"addCustomer", [&] { return client->addCustomer(object("Contact", {})); }},
      {"optIn", [&] { return client->optIn(true, "jo@bloggs.test"); }},
      {"search", [&] { return client->searchWithFirstName("a*", "*", "*"); }},
      {"loadQuery", [&] { return client->loadQuery({}, "Campaign", {"Id"}); }},
      {"actions", [&] { return client->loadActionsForContact(101); }},
      {"users", [&] { return client->loadApplicationUsers(); }},
      {"categories", [&] { return client->loadTagCategories(); }},
      {"addSequence", [&] { return client->addSequence(11, 101); }},
      {"reschedule", [&] { return client->rescheduleSequenceStep(21, 101); }},
      {"addOrUpdateAction", [&] { return client->addOrUpdateAction(note); }},
  };
  for (const auto& [name, run] : operations) {
    EXPECT_EQ(run(), std::nullopt) << name;
  }
  client->addNewTags({tag}, {});
  // -1 means that the CRM could not be asked. It has to stay distinct from an empty result, which
  // means that the CRM answered and knows no such contact; a caller that mixed them up could take
  // a known contact for a new one.
  EXPECT_EQ(client->contactIdFromEmail("jo@bloggs.test"), ns::Value(-1));
  settle();
  // Only what the operations above would send counts: the start-up's option lists and user
  // look-ups are not theirs.
  const auto theirs = [&] {
    std::vector<Call> found;
    for (const auto& call : calls()) {
      const auto* params = call.params.as<ns::Array>();
      // Element 0 is the key and element 1 the table for the DataService calls. Calls with a
      // shorter list, or with something other than text in that place, get an empty name and
      // cannot pass as background traffic by their table.
      const std::string table = params && params->size() > 1 && (*params)[1].as<std::string>()
                                    ? *(*params)[1].as<std::string>()
                                    : "";
      // Setting look-ups, queries on LeadSource or User, and DataService.load belong to the
      // start-up. Any other request counts against the operations above.
      const bool background =
          call.method == "DataService.getAppSetting" ||
          (call.method == "DataService.query" && (table == "LeadSource" || table == "User")) ||
          call.method == "DataService.load";
      if (!background) found.push_back(call);
    }
    return found;
  };
  EXPECT_TRUE(theirs().empty()) << testing::PrintToString(calls());
  EXPECT_THAT(seenNames(), Not(testing::Contains("MRPAddTagsSucceededNotification")));

  // The option lists test nothing themselves: reloadApplicationSettings tests first.
  crm->control(R"({"clearRequests": true})");
  EXPECT_NE(client->loadPersonTypes(), std::nullopt);
  settle();
  const auto sent = calls();
  EXPECT_EQ(
      std::count_if(sent.begin(), sent.end(),
                    [](const Call& call) {
                      // Matches the complete parameters of this one list and is counted instead of
                      // comparing the whole record, because other background requests may have
                      // arrived in the meantime.
                      return call.params == ns::Value(ns::Array{"<key>", "Contact", "optiontypes"});
                    }),
      1)
      << testing::PrintToString(sent);
}

TEST_F(CrmRequestsTest, AnAddressTheParserRefusesIsNotLookedUp) {
  // In turn: a display name in front of the address, a domain without a dot, nothing at all, and
  // two addresses in one string. Each is refused before a request is built, so the caller gets no
  // identifier to wait for.
  for (const char* address : {"Jo <jo@bloggs.test>", "jo@bloggs", "", "jo@bloggs.test, x@y.z"}) {
    EXPECT_EQ(client->loadSummaryWithEmail(address), std::nullopt) << address;
  }
  settle();
  EXPECT_TRUE(calls().empty());
}

// Covers the three results of the blocking look-up: the number for a known contact, empty for an
// unknown one and -1 after a fault. The call returns when the answer is there, so no settle is
// needed between the steps.
TEST_F(CrmRequestsTest, AContactIdIsLookedUpSynchronously) {
  EXPECT_EQ(client->contactIdFromEmail("sam@smith.test"), ns::Value(102));
  EXPECT_EQ(client->contactIdFromEmail("nobody@nowhere.test"), std::nullopt);
  crm->control(R"({"fault": {"code": 3, "text": "[DatabaseError]Busy"}})");
  EXPECT_EQ(client->contactIdFromEmail("sam@smith.test"), ns::Value(-1));
  const Seen* support = first("QVLLogSupportErrorNotification");
  ASSERT_NE(support, nullptr);
  const ns::Value details = ns::valueOf(support->object);
  EXPECT_THAT(details.description(), HasSubstr("[DatabaseError]Busy"));
  // The key is the first parameter of the request that failed, so a report that simply quoted the
  // request would carry it into the support log.
  EXPECT_THAT(details.description(), Not(HasSubstr(kStartToken)));
  crm->control("{}");
}

// The contact record of an address, as the sidebar makes it.
objc::Id contactRecord(const std::string& address, const std::shared_ptr<cd::Context>& cache) {
  // The record is made in the same context that the client was given. That shared context is how
  // the client can come to the record when it is asked about the address.
  return objc::send<objc::Id>(objc::createInstance(objc::getClass("MRPCustomer")),
                              "initWithEmail:andContext:", address, objc::Id(cache));
}

// Follows one address along a timeline with a limit of 30 s. Load time and limit together decide
// whether a request goes out, and each change of one of them is checked on its own.
TEST_F(CrmRequestsTest, AContactLoadedMomentsAgoIsNotLookedUpAgain) {
  ASSERT_TRUE(settings.setObject("CustomerCacheTimeout", 30));
  const objc::Id record = contactRecord("lee@recent.test", cache);
  objc::send<void>(record, "updateLoadTimeToNow");
  EXPECT_EQ(client->loadSummaryWithEmail("lee@recent.test"), std::nullopt);
  // At 29 s the record is still within the limit. The settle below adds at least another 0.15 s,
  // so this step has to stay clearly under 30.
  loop.runFor(29);
  EXPECT_EQ(client->loadSummaryWithEmail("lee@recent.test"), std::nullopt);
  settle();
  EXPECT_TRUE(calls().empty()) << testing::PrintToString(calls());

  // 29 s plus the settle plus these 2 s comes to a little over 31 s, which is past the limit, so
  // the same call now sends a request.
  loop.runFor(2);
  EXPECT_NE(client->loadSummaryWithEmail("lee@recent.test"), std::nullopt) << "no longer recent";
  // The load time is made fresh again before the setting is removed. If the record were still old,
  // the next look-up would be sent for that reason and would prove nothing about the missing
  // setting.
  objc::send<void>(record, "updateLoadTimeToNow");
  ASSERT_TRUE(settings.removeObject("CustomerCacheTimeout"));
  EXPECT_NE(client->loadSummaryWithEmail("lee@recent.test"), std::nullopt)
      << "without the setting nothing is recent";
  settle();
  const auto sent = calls();
  // One look-up for the expired record and one after the setting was removed. Just this method is
  // counted, since each answer may lead to further requests.
  EXPECT_EQ(
      std::count_if(sent.begin(), sent.end(),
                    [](const Call& call) { return call.method == "ContactService.findByEmail"; }),
      2)
      << testing::PrintToString(sent);
}

TEST_F(CrmRequestsTest, AKnownContactsIdComesFromItsRecordWithoutAskingTheCrm) {
  const objc::Id record = contactRecord("kim@known.test", cache);
  // The signature is written out so that 55 travels as a long long, the type the setter takes, and
  // not as the int the literal would otherwise be.
  objc::send<void(long long)>(record, "setIdentifier:", 55);
  EXPECT_EQ(client->contactIdFromEmail("kim@known.test"), ns::Value(55));

  // The recording queue asks from its own thread; the record is read on the main thread.
  std::optional<ns::Value> fromWorker;
  // Tells the main thread when the worker has finished. The result itself needs no lock: it is
  // written before the flag is set and read after the join.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fromWorker = client->contactIdFromEmail("kim@known.test");
    done = true;
  });
  // The main loop has to keep running while the worker asks, because the record is read on the
  // main thread. Joining straight away would leave each thread waiting for the other.
  EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 10));
  worker.join();
  EXPECT_EQ(fromWorker, ns::Value(55));
  settle();
  EXPECT_TRUE(calls().empty()) << testing::PrintToString(calls());

  // Comes after the check that nothing was sent, because this call does send a request.
  EXPECT_EQ(client->contactIdFromEmail("sam@smith.test"), ns::Value(102))
      << "a record not yet in the CRM (identifier 0) asks the CRM";
}

// --- What each answer becomes --------------------------------------------------------------------

TEST_F(CrmRequestsTest, AFoundContactIsStoredAndItsListsFollow) {
  const auto id = client->loadSummaryWithEmail("jo@bloggs.test");
  ASSERT_TRUE(id);
  settle();
  const Seen* found = first("MRPLoadFoundCustomerNotification");
  ASSERT_NE(found, nullptr);
  // The identifier returned by the call is the caller's means of telling its own answer from
  // others, so the notification has to carry exactly this one.
  EXPECT_EQ(identifierOf(*found), *id);
  const auto contact = std::dynamic_pointer_cast<cd::ManagedObject>(found->object);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->entityName(), "Contact");
  EXPECT_EQ(contact->value("firstName"), ns::Value("Jo"));
  EXPECT_EQ(contact->value("Id"), ns::Value(101));
  EXPECT_EQ(cache->count("Contact"), 1u);

  // The four list queries are started by the found contact and not by the test. Each answer names
  // contact 101 in its userInfo. The types are sorted before the comparison, as the answers may
  // arrive in any order.
  std::vector<std::string> lists;
  for (const auto& entry : seen) {
    if (entry.name != "MRPLoadSucceededNotification") continue;
    lists.push_back(typeOf(entry));
    EXPECT_EQ(*ns::find(entry.userInfo, "Id"), ns::Value(101)) << typeOf(entry);
  }
  std::sort(lists.begin(), lists.end());
  EXPECT_THAT(lists, ElementsAre("Campaignee", "ContactAction", "ContactGroupAssign", "FileBox"));
  EXPECT_EQ(cache->count("ContactAction"), 1u);
  EXPECT_EQ(cache->objects("ContactAction").front()->value("CreationNotes"),
            ns::Value("Talked about renewal"));
}

TEST_F(CrmRequestsTest, AContactAnswerStartsTheTimeZoneAndAvatarLookUps) {
  StandinLookups lookups;
  auto configuration = qv::crm::serviceConfiguration();
  ASSERT_TRUE(configuration);
  configuration->geoNamesHost = lookups.plainHost();
  configuration->avatarHost = lookups.secureHost();
  qv::crm::setServiceConfiguration(*configuration);
  // Both stand-ins' CAs are trusted.
  const auto cas = home->path() / "cas.pem";
  std::ofstream(cas) << readFile(crm->caFile()) << readFile(lookups.caFile());
  ns::setURLLoadingSettings({.caFile = cas.string()});
  std::vector<std::string> heard;
  for (const char* name :
       {"MRPCustomerTimeZoneLoadedNotification", "MRPCustomerImageLoadedNotification"}) {
    // These two names are not among those the fixture records, so they need observers of their
    // own, and seen stays free of them.
    observers.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [&heard](const ns::Notification& note) {
          // A time zone notice carries a zone object. With any other object the cast gives null
          // and the entry shows "-", so an unexpected image notice would stand out in the
          // comparison.
          const auto zone = std::dynamic_pointer_cast<ns::TimeZoneObject>(note.object);
          heard.push_back(note.name + " " + (zone ? zone->name() : "-") + " " +
                          ns::find(note.userInfo, "Email")->description());
        }));
  }
  // Reads and clears in one go, so the second use returns the requests of the second contact
  // alone.
  const auto paths = [&] {
    std::vector<std::string> found;
    for (const auto& entry : lookups.requests())
      found.push_back(*ns::find(*entry.as<ns::Dictionary>(), "path")->as<std::string>());
    lookups.control(R"({"clearRequests": true})");
    return found;
  };
  // settle() watches the XML-RPC connections, and these look-ups are not among them. The client's
  // own list of connections has to run empty as well, and a short run of the loop then delivers
  // the last notifications.
  const auto lookUpsEnded = [&] {
    settle();
    EXPECT_TRUE(loop.runUntil([&] { return client->connectionInfo().empty(); }, 30));
    loop.runFor(0.1);
  };

  ASSERT_TRUE(client->loadSummaryWithEmail("jo@bloggs.test"));
  lookUpsEnded();
  // The avatar path ends in the MD5 digest of the address. Should no digest be made, the "?" gives
  // a path that cannot match, so the comparison fails instead of an empty optional being read.
  const std::string avatar = "/avatar/" + qv::core::md5HexDigest("jo@bloggs.test").value_or("?");
  EXPECT_THAT(paths(),
              ::testing::UnorderedElementsAre("/postalCodeLookupJSON", "/timezoneJSON", avatar));
  EXPECT_THAT(heard, ElementsAre("MRPCustomerTimeZoneLoadedNotification Europe/Berlin "
                                 "jo@bloggs.test"))
      << "the avatar service knows no image for the address";

  heard.clear();
  // The capitals are deliberate: the path expected below is the digest of the lower-case address,
  // so the client has to lower the case before it hashes.
  ASSERT_TRUE(client->loadSummaryWithEmail("Nobody@Nowhere.test"));
  lookUpsEnded();
  EXPECT_THAT(paths(),
              ElementsAre("/avatar/" + qv::core::md5HexDigest("nobody@nowhere.test").value_or("?")))
      << "a contact the CRM does not know has only its avatar looked up";
  EXPECT_THAT(heard, ::testing::IsEmpty());
}

TEST_F(CrmRequestsTest, AnswersBecomeNotificationsNamingTheirRequest) {
  struct Row {
    const char* label;
    const char* switches;
    std::function<Client::Identifier()> run;
    const char* notification;
    // Runs after the notification has been found. An ASSERT inside ends the lambda and not the
    // test, so the remaining rows still run.
    std::function<void(const Seen&)> check;
  };
  // Notifications carry either a list of objects or a wrapped plain value. Each check uses the
  // helper that suits its notification.
  const auto objectsIn = [](const Seen& entry) { return ns::objectsOf(entry.object); };
  const auto valueIn = [](const Seen& entry) { return ns::valueOf(entry.object); };
  // Declared outside the rows because one lambda writes it and another reads it: the search row
  // notes the count just before its request and compares it when the answer has come.
  std::size_t contactsBefore = 0;
  const std::vector<Row> rows{
      {"not found carries the address", "{}",
       [&] { return client->loadSummaryWithEmail("nobody@nowhere.test"); },
       "MRPLoadDidNotFindCustomerNotification",
       [&](const Seen& e) {
         EXPECT_EQ(valueIn(e), ns::Value(ns::Dictionary{{"email", "nobody@nowhere.test"}}));
       }},
      {"a raw contact struct is a found contact",
       R"({"methods": {"ContactService.load": {"answer": {"Id": 102, "Email": "sam@smith.test"}}}})",
       [&] { return client->loadSummaryWithId(102); }, "MRPLoadFoundCustomerNotification",
       [&](const Seen& e) {
         const auto contact = std::dynamic_pointer_cast<cd::ManagedObject>(e.object);
         ASSERT_NE(contact, nullptr);
         EXPECT_EQ(contact->value("email"), ns::Value("sam@smith.test"));
       }},
      {"a contact without fields is not found under its own address",
       R"({"methods": {"ContactService.load": {"answer": {}}}})",
       [&] { return client->loadSummaryWithId(102); }, "MRPLoadDidNotFindCustomerNotification",
       [&](const Seen& e) {
         // The request went out by number and the empty struct names no address, so the
         // notification carries an empty string under "email" instead of dropping the entry.
         EXPECT_EQ(valueIn(e), ns::Value(ns::Dictionary{{"email", ""}}));
       }},
      {"an empty list carries only the table",
       R"({"methods": {"DataService.query": {"answer": []}}})",
       [&] {
         return client->loadQuery({{"Status", "Active"}}, "ContactAction", {"Id"});
       },
       "MRPLoadSucceededNotification",
       [&](const Seen& e) {
         EXPECT_TRUE(objectsIn(e).empty());
         // The two entries are the request identifier, checked by the loop, and the type, checked
         // on the next line. An empty list has no rows to name a contact, so there is no Id entry
         // here, unlike in the lists of a found contact.
         EXPECT_EQ(e.userInfo.size(), 2u) << ns::Value(e.userInfo).description();
         EXPECT_EQ(typeOf(e), "ContactAction");
       }},
      {"sequences by contact", "{}", [&] { return client->loadSequencesForContact(101); },
       "MRPLoadSucceededNotification",
       [&](const Seen& e) {
         ASSERT_EQ(objectsIn(e).size(), 1u);
         EXPECT_EQ(typeOf(e), "Campaignee");
       }},
      {"a sequence by contact and campaign", "{}", [&] { return client->loadSequence(11, 101); },
       "MRPSequenceSingleUpdatedNotification",
       [&](const Seen& e) {
         ASSERT_EQ(objectsIn(e).size(), 1u);
         // Id names the contact, 101, and not the campaign, 11, although the request was made with
         // both numbers.
         EXPECT_EQ(*ns::find(e.userInfo, "Id"), ns::Value(101));
       }},
      {"search results are the answer's structs", "{}",
       [&] {
         contactsBefore = cache->count("Contact");
         return client->searchWithFirstName("S*", "*", "*");
       },
       "MRPSearchContactResultsNotification",
       [&](const Seen& e) {
         const auto rowsFound = valueIn(e);
         ASSERT_NE(rowsFound.as<ns::Array>(), nullptr);
         ASSERT_EQ(rowsFound.as<ns::Array>()->size(), 1u);
         EXPECT_THAT(rowsFound.description(), HasSubstr("Smith"));
         EXPECT_EQ(cache->count("Contact"), contactsBefore) << "search results are not cached";
       }},
      {"campaign answer 1", R"({"methods": {"ContactService.pauseCampaign": {"answer": 1}}})",
       [&] { return client->pauseSequence(11, 101); }, "MRPSequenceUpdatedSuccessfullyNotification",
       [](const Seen& e) { EXPECT_EQ(e.object, nullptr); }},
      {"campaign answer true", R"({"methods": {"ContactService.pauseCampaign": {"answer": true}}})",
       [&] { return client->pauseSequence(11, 101); }, "MRPSequenceUpdatedSuccessfullyNotification",
       [](const Seen&) {}},
      {"campaign answer 0", R"({"methods": {"ContactService.pauseCampaign": {"answer": 0}}})",
       [&] { return client->pauseSequence(11, 101); }, "MRPSequenceUpdatedFailedNotification",
       [](const Seen& e) {
         const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(e.object);
         ASSERT_NE(error, nullptr);
         EXPECT_EQ(error->error().code, 1004);
         EXPECT_EQ(error->error().domain, "MRPErrorDomain");
         EXPECT_EQ(error->error().localizedDescription(),
                   "Sorry, I could not pause the Sequence in Infusionsoft.");
         EXPECT_EQ(*ns::find(error->error().userInfo, "NSLocalizedRecoverySuggestion"),
                   ns::Value("Unknown failure reason"));
       }},
      {"campaign answer false",
       R"({"methods": {"ContactService.removeFromCampaign": {"answer": false}}})",
       [&] { return client->removeSequence(11, 101); }, "MRPSequenceUpdatedFailedNotification",
       [](const Seen& e) {
         // The same failure as for pausing, with the verb of the operation in the text. An answer
         // of false has to be treated like 0.
         const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(e.object);
         ASSERT_NE(error, nullptr);
         EXPECT_EQ(error->error().localizedDescription(),
                   "Sorry, I could not remove the Sequence in Infusionsoft.");
       }},
      {"a failed reschedule names the step", "{}",
       [&] { return client->rescheduleSequenceStep(999, 101); },
       "MRPSequenceUpdatedFailedNotification",
       [](const Seen& e) {
         const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(e.object);
         ASSERT_NE(error, nullptr);
         EXPECT_EQ(error->error().localizedDescription(),
                   "Sorry, I could not reschedule the Sequence Step in Infusionsoft.");
       }},
      {"a reschedule", "{}", [&] { return client->rescheduleSequenceStep(21, 101); },
       "MRPSequenceStepRescheduledNotification", [](const Seen&) {}},
      {"the next step", "{}", [&] { return client->loadNextStepForSequence(11, 101); },
       "MRPSequenceNextStepNotification",
       [&](const Seen& e) { EXPECT_EQ(valueIn(e), ns::Value(21)); }},
      {"an added note", "{}",
       [&] {
         return client->addOrUpdateAction(object("ContactAction", {{"ContactId", 101}}));
       },
       "MRPAddObjectSucceededNotification",
       [](const Seen& e) { EXPECT_EQ(typeOf(e), "ContactAction"); }},
      {"an added contact", "{}",
       [&] {
         return client->addCustomer(object("Contact", {{"Email", "kim@new.test"}}));
       },
       "MRPAddSucceededCustomerNotification",
       [&](const Seen& e) {
         EXPECT_GT(valueIn(e).integerValue(), 102);
         const auto sent = calls();
         EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const Call& call) {
           return call.method == "ContactService.load";
         })) << "the new contact is loaded";
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    crm->control(row.switches);
    // Cleared for each row, because several rows wait for the same notification and would
    // otherwise find the entry of an earlier one.
    seen.clear();
    const auto id = row.run();
    ASSERT_TRUE(id);
    settle();
    const Seen* entry = first(row.notification);
    ASSERT_NE(entry, nullptr) << "seen: " << testing::PrintToString(seenNames());
    EXPECT_EQ(identifierOf(*entry), *id);
    row.check(*entry);
    crm->control("{}");
    // The next row has to start ready, whatever the last answer did to that state; an operation
    // refused for lack of readiness would return no identifier.
    client->setAllowedToFulfillRequests(true);
  }
}

// An answer that is text where rows are expected is dropped without a notification. This differs
// from an empty list, which is a proper answer and is announced.
TEST_F(CrmRequestsTest, AnswersThatAreNotListsPostNothing) {
  crm->control(R"({"methods": {"DataService.query": {"answer": "no rows"}}})");
  ASSERT_TRUE(client->loadActionsForContact(101));
  settle();
  EXPECT_TRUE(seen.empty()) << testing::PrintToString(seenNames());
  crm->control("{}");
}

// All three requests leave while the client is ready, and readiness is withdrawn before the loop
// has delivered an answer. The search and next step handlers post all the same; the list handler
// drops its rows and neither stores nor announces them.
TEST_F(CrmRequestsTest, NotReadyAnswersAreDroppedWhereTheyTestReadiness) {
  ASSERT_TRUE(client->loadActionsForContact(101));
  ASSERT_TRUE(client->searchWithFirstName("S*", "*", "*"));
  ASSERT_TRUE(client->loadNextStepForSequence(11, 101));
  client->setAllowedToFulfillRequests(false);
  settle();
  EXPECT_THAT(seenNames(), testing::UnorderedElementsAre("MRPSearchContactResultsNotification",
                                                         "MRPSequenceNextStepNotification"));
  EXPECT_EQ(cache->count("ContactAction"), 0u);
}

// The reload runs twice with a settle in between, since the difference between replacing and
// adding shows on the second pass.
TEST_F(CrmRequestsTest, OptionListsReplaceTheirSettingsAndLeadSourcesUpdateInPlace) {
  client->reloadApplicationSettings();
  settle();
  client->reloadApplicationSettings();
  settle();
  std::vector<std::string> personTypes;
  const auto stored = cache->fetch("LoadPersonTypes", {});
  ASSERT_TRUE(stored);
  for (const auto& setting : *stored)
    personTypes.push_back(*setting->value("value").as<std::string>());
  EXPECT_THAT(personTypes, ElementsAre("Prospect", "Customer", "Partner"));
  // 13 rows in all. Had the second reload added to the first, there would be 26.
  EXPECT_EQ(cache->count("AppSettings"), 3u + 4u + 3u + 3u);
  EXPECT_EQ(cache->count("LeadSource"), 2u) << "lead sources are updated by their Id";
  const auto changed = std::count_if(seen.begin(), seen.end(), [](const Seen& e) {
    return e.name == "QVLISAppSettingsChangedNotification" &&
           ns::valueOf(e.object) == ns::Value("Contact_optiontypes");
  });
  // One notice per reload for this list. The object of the notice names the table and the setting,
  // so a listener can refresh just the list that changed.
  EXPECT_EQ(changed, 2);
  // The handlers have to save what they store. Changes left pending here would be lost with the
  // context.
  EXPECT_FALSE(cache->hasChanges());
}

TEST_F(CrmRequestsTest, AFailedSaveOfLeadSourcesIsLoggedAndPostedAnyway) {
  // The answer gives Name as the number 12 instead of text, and saving such a row fails. The
  // notice is still expected, so listeners cannot take it as proof that the save went through.
  crm->control(R"({"methods": {"DataService.query": {"answer": [{"Id": 5, "Name": 12}]}}})");
  ASSERT_TRUE(client->loadLeadSourceTypes());
  settle();
  ASSERT_NE(first("QVLISAppSettingsChangedNotification"), nullptr);
  EXPECT_THAT(logText(), HasSubstr("Error updating/setting LeadSource data:"));
  crm->control("{}");
}

// What the user list holds depends on the groups loaded at start-up. The test first uses the
// administrator state as it was loaded and then narrows it by hand.
TEST_F(CrmRequestsTest, TheUserListFollowsTheUsersGroups) {
  // Ada (user 7) is in group 1: an administrator sees every user of every row.
  ASSERT_TRUE(client->user());
  EXPECT_TRUE(client->user()->administrator);
  ASSERT_TRUE(client->user()->groups);
  EXPECT_THAT(*client->user()->groups, ElementsAre(1));
  const auto id = client->loadApplicationUsers();
  ASSERT_TRUE(id);
  settle();
  const Seen* users = first("MRPLoadSucceededNotification");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(identifierOf(*users), *id);
  EXPECT_EQ(typeOf(*users), "User");
  std::vector<std::string> names;
  for (const auto& user : ns::objectsOf(users->object))
    names.push_back(
        *std::dynamic_pointer_cast<cd::ManagedObject>(user)->value("FirstName").as<std::string>());
  EXPECT_THAT(names, ElementsAre("Ada", "Grace"));

  // Without group 1, only the rows of the user's own groups.
  client->user()->administrator = false;
  // The administrator flag is a field of its own, so the test changes both it and the groups. With
  // group 3 alone, the list shrinks from Ada and Grace to Grace.
  client->user()->groups = std::vector<std::int64_t>{3};
  seen.clear();
  ASSERT_TRUE(client->loadApplicationUsers());
  settle();
  users = first("MRPLoadSucceededNotification");
  ASSERT_NE(users, nullptr);
  ASSERT_EQ(ns::objectsOf(users->object).size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<cd::ManagedObject>(ns::objectsOf(users->object).front())
                ->value("FirstName"),
            ns::Value("Grace"));
}

// With nothing to add or remove there is no request whose answer could trigger the notice, so the
// client has to post it by itself. A caller waiting for the notice would otherwise wait in vain.
// The exact match also rules out one notice per list.
TEST_F(CrmRequestsTest, TwoEmptyTagListsStillAnnounceOnce) {
  client->addNewTags({}, {});
  settle();
  EXPECT_THAT(seenNames(), ElementsAre("MRPAddTagsSucceededNotification"));
}

// Two groups run at the same time, one with a request and one without. Each call returns an
// identifier of its own, and its notice repeats that identifier, so a caller can wait for its own
// changes.
TEST_F(CrmRequestsTest, EachGroupOfTagChangesIsNamedByItsNotice) {
  const auto mine =
      client->addNewTags({object("ContactGroupAssign", {{"ContactId", 102}, {"GroupId", 31}})}, {});
  const auto theirs = client->addNewTags({}, {});
  settle();
  ASSERT_TRUE(mine && theirs);
  EXPECT_NE(*mine, *theirs);
  std::vector<std::string> named;
  for (const auto& entry : seen) {
    if (entry.name == "MRPAddTagsSucceededNotification") named.push_back(identifierOf(entry));
  }
  // In any order, because the empty group has no answer to wait for and may be announced first.
  EXPECT_THAT(named, testing::UnorderedElementsAre(*mine, *theirs));
}

// --- Faults, refused keys, follow-ups and cancels ---------------------------------------------

TEST_F(CrmRequestsTest, AFaultIsReportedWithTheKeyMaskedAndNothingElseHappens) {
  crm->control(R"({"fault": {"code": 5, "text": "[DatabaseError]Try later"}})");
  bool followedUp = false;
  const Client::FollowUp followUp = [&](const xmlrpc::Response&) { followedUp = true; };
  const auto sent =
      client->addOrUpdateAction(object("ContactAction", {{"ContactId", 101}}), followUp);
  ASSERT_TRUE(sent);
  settle();
  // An exact match: the support notice is posted once, and no success notification stands beside
  // it.
  EXPECT_THAT(seenNames(), ElementsAre("QVLLogAndSendSupportErrorNotification"));
  // Named by the request, so the editor that sent it can tell its own failure.
  const ns::Value* identifier = ns::find(seen.front().userInfo, "MRPRequestIdentifier");
  ASSERT_NE(identifier, nullptr);
  EXPECT_EQ(*identifier, ns::Value(*sent));
  EXPECT_FALSE(followedUp) << "a faulted request's follow-up is dropped";
  const std::string details = ns::valueOf(seen.front().object).description();
  EXPECT_THAT(details, HasSubstr("[DatabaseError]Try later"));
  // The mask shows that the request's parameters are in the report and that the key among them was
  // replaced rather than the whole list being left out.
  EXPECT_THAT(details, HasSubstr("<****>"));
  EXPECT_THAT(details, Not(HasSubstr(kStartToken)));
  EXPECT_THAT(details, Not(HasSubstr("access_token")));
  crm->control("{}");
}

// Handler and follow-up both write into one list, so their order can be read from it. A follow-up
// may therefore count on the answer having been stored and announced.
TEST_F(CrmRequestsTest, AFollowUpRunsOnceAfterItsHandler) {
  std::vector<std::string> order;
  observers.push_back(ns::NotificationCenter::defaultCenter().addObserver(
      "MRPAddObjectSucceededNotification", nullptr,
      [&](const ns::Notification&) { order.push_back("notification"); }));
  const Client::FollowUp followUp = [&](const xmlrpc::Response& response) {
    order.push_back("follow-up " + response.object.description());
  };
  ASSERT_TRUE(client->addOrUpdateAction(object("ContactAction", {{"ContactId", 101}}), followUp));
  settle();
  // Exactly two entries: one notification and one run of the follow-up.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "notification");
  EXPECT_THAT(order[1], HasSubstr("follow-up "));
}

TEST_F(CrmRequestsTest, ACancelledLoadDeliversNothing) {
  // Half a second of delay makes sure that the request is still under way when it is cancelled.
  crm->control(R"({"slow": 0.5})");
  const auto id = client->loadSummaryWithEmail("jo@bloggs.test");
  ASSERT_TRUE(id);
  client->cancelLoadWithIdentifier(*id);
  // An empty identifier and an unknown one must do nothing. Callers can therefore cancel without
  // checking first whether their load is still running.
  client->cancelLoadWithIdentifier("");
  client->cancelLoadWithIdentifier("no-such-request");
  // Longer than the 0.5 s delay, so an answer that was not held back would have arrived by now.
  // settle() alone could return at once, because a cancelled request may no longer be listed as
  // active.
  loop.runFor(1.5);
  settle();
  EXPECT_TRUE(seen.empty()) << testing::PrintToString(seenNames());
  crm->control("{}");
}

// One way of refusing the key. The number in the switches says how many requests in a row are
// refused, and answered follows from it: one refusal leaves the resend free to succeed, while two
// use it up.
struct RenewalRow {
  const char* label;
  const char* switches;
  bool answered;  // the resend got an answer
};

void PrintTo(const RenewalRow& row, std::ostream* os) {
  *os << row.label;
}

class Renewals : public CrmRequestsTest, public ::testing::WithParamInterface<RenewalRow> {};

// A refused request leads to one renewal at the token endpoint and one resend with the new key.
// The caller sees none of this: it gets a single outcome under the identifier it was first given,
// whether the resend succeeds or is refused as well.
TEST_P(Renewals, ARefusedKeyIsRenewedAndTheRequestSentOnceMore) {
  crm->control(GetParam().switches);
  const auto id = client->loadSummaryWithEmail("jo@bloggs.test");
  ASSERT_TRUE(id);
  // Waits for either outcome before settling. While the key is being renewed no XML-RPC request
  // need be in flight, and settle() could take that pause for the end.
  ASSERT_TRUE(loop.runUntil(
      [&] {
        return first("MRPLoadFoundCustomerNotification") ||
               first("MRPLoadDidNotFindCustomerNotification");
      },
      30));
  settle();
  std::vector<std::string> keys;
  for (const auto& entry : arrived("/crm/xmlrpc/v1")) {
    const auto& call = dict(entry, "xmlrpc");
    // A found contact is followed by its list queries, which carry a key too. Counting them would
    // spoil the comparison with two.
    if (text(call, "method") != "ContactService.findByEmail") continue;
    keys.push_back(*ns::find(call, "params")->as<ns::Array>()->front().as<std::string>());
  }
  std::string paths;
  for (const auto& entry : crm->requests())
    paths += text(*entry.as<ns::Dictionary>(), "path") + " ";
  ASSERT_EQ(keys.size(), 2u) << "sent once, and once more after the renewal; seen "
                             << testing::PrintToString(seenNames()) << ", arrived " << paths;
  EXPECT_EQ(keys[0], kStartToken);
  EXPECT_NE(keys[1], kStartToken) << "the resend carries the renewed key";
  // A second refusal must not start another renewal, or a key that is refused for good would make
  // the client renew and resend without end.
  EXPECT_EQ(arrived("/token").size(), 1u) << testing::PrintToString(seenNames()) << paths;
  if (GetParam().answered) {
    const Seen* found = first("MRPLoadFoundCustomerNotification");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(identifierOf(*found), *id) << "the first identifier, kept across the resend";
  } else {
    const Seen* missing = first("MRPLoadDidNotFindCustomerNotification");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(identifierOf(*missing), *id);
    const ns::Value details = ns::valueOf(missing->object);
    // The "error" entry sets a failed load apart from a contact that the CRM does not know, since
    // both arrive as the same notification.
    EXPECT_NE(ns::find(*details.as<ns::Dictionary>(), "error"), nullptr);
  }
  // Looks for the renewed key, which the client holds by now and which must not have reached the
  // log on its way through the renewal.
  EXPECT_THAT(logText(), Not(HasSubstr(client->apiKey())));
  crm->control("{}");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Renewals,
    ::testing::Values(RenewalRow{"InvalidKeyOnce", R"({"invalidKeyTimes": 1})", true},
                      RenewalRow{"InvalidKeyTwice", R"({"invalidKeyTimes": 2})", false},
                      RenewalRow{"UnauthorizedOnce", R"({"unauthorizedTimes": 1})", true},
                      RenewalRow{"UnauthorizedTwice", R"({"unauthorizedTimes": 2})", false}),
    [](const auto& row) { return std::string(row.param.label); });

// Feeds failures straight into the client's callback, with a request made by hand and identifiers
// made up for the test. Nothing is sent, and the two error codes lead to different results.
TEST_F(CrmRequestsTest, NoConnectionMarksTheNetworkGoneAndATransportFailureEndsTheLoad) {
  const xmlrpc::Request request(client->serverURL(), "ContactService.findByEmail",
                                {client->apiKey(), "jo@bloggs.test"});
  client->connectionFailed("conn-1", request, {xmlrpc::kNotConnectedToInternet, "offline"});
  // Gives queued work a chance to post, so the check for silence below is not made too early.
  loop.runFor(0.1);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(client->canFulfillRequests());

  // Puts the network state back, so that the second failure is judged as a failure of one request
  // and not as part of the lost connection.
  client->setHasNetworkConnection(true);
  client->connectionFailed("conn-2", request, {xmlrpc::kTimedOut, "timed out"});
  loop.runFor(0.1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "MRPLoadDidNotFindCustomerNotification");
  // The identifier is the one handed to the callback, so a load that times out ends for the caller
  // who started it.
  EXPECT_EQ(identifierOf(seen[0]), "conn-2");
  const ns::Value details = ns::valueOf(seen[0].object);
  const auto error = ns::ErrorValue::fromValue(*ns::find(*details.as<ns::Dictionary>(), "error"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, xmlrpc::kTimedOut);
}

}  // namespace

namespace {

// Covers the gap between an answer coming in and its delivery: a cancel in that gap has to drop an
// answer the client has already received.
TEST_F(CrmRequestsTest, AnAnswerThatArrivedButWasNotDeliveredWhenClosedPostsNothing) {
  const auto id = client->loadSummaryWithEmail("jo@bloggs.test");
  ASSERT_TRUE(id);
  // The answer comes in while the main thread is busy elsewhere: it waits for the main queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Sleeps instead of running the loop, so that nothing on the main queue is handled meanwhile.
  // The deadline uses the real clock because the loop stands still here.
  while (arrived("/crm/xmlrpc/v1").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(arrived("/crm/xmlrpc/v1").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client->cancelLoadWithIdentifier(*id);
  // Runs the loop for the first time since the request, so an answer that had survived the cancel
  // would be delivered here.
  settle();
  EXPECT_TRUE(seen.empty()) << testing::PrintToString(seenNames());
}

// Calls the same operations by selector name, as code that knows the client as a bare object does.
// Names and value types are part of that contract: renaming a method in C++ must leave these
// strings working.
TEST_F(CrmRequestsTest, TheCatalogueAnswersThroughTheRuntime) {
  const objc::Id object = client;
  EXPECT_TRUE(objc::send<bool>(object, "canFulfillRequests"));
  EXPECT_TRUE(objc::send<bool>(object, "hasNetworkConnection"));
  EXPECT_EQ(objc::send<std::string>(object, "username"), "ada@acme.test");
  EXPECT_EQ(objc::send<std::string>(object, "apiKey"), client->apiKey());
  EXPECT_EQ(objc::send<std::string>(object, "serverURL"), client->serverURL());
  EXPECT_EQ(objc::send<objc::Id>(object, "user"), objc::Id(client->user()));
  // The number may be missing, so it travels as an object and has to be unwrapped before the
  // comparison.
  const auto id = objc::send<objc::Id>(object, "contactIdFromEmail:", "sam@smith.test");
  EXPECT_EQ(ns::valueOf(id), ns::Value(102));
  const auto load = objc::send<std::string>(object, "loadSummaryWithEmail:", "jo@bloggs.test");
  EXPECT_FALSE(load.empty());
  // The load was started to see its identifier. Cancelling it keeps its answer from mixing with
  // the last step.
  objc::send<void>(object, "cancelLoadWithIdentifier:", load);
  settle();
  // An empty identifier becomes an empty string on this route, so callers test for "" to learn
  // that nothing was sent.
  EXPECT_EQ(objc::send<std::string>(object, "loadSummaryWithEmail:", "not an address"), "");
}

// A client made while the network is already known to be there: it does not wait for a notice.
class CrmClientStart : public CrmTest {};

TEST_F(CrmClientStart, TheNetworkStateIsTakenFromReachabilityAtCreation) {
  // A precondition of the machine running the test: without a reachable network the check of the
  // client's state would fail for another reason.
  ASSERT_TRUE(qv::core::MRPUtilities::networkReachable());
  const auto client = std::dynamic_pointer_cast<InfusionsoftController>(
      objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->hasNetworkConnection());
  loop.runFor(1);
}

TEST_F(CrmClientStart, AUserIdThatIsNotANumberIsNotStored) {
  qv::core::SettingsDomain settings;
  ASSERT_TRUE(settings.setObject("ApplicationUserName", "ada@acme.test"));
  storeEntry(kAccessEntry, kStartToken);
  storeEntry(kRefreshEntry, "unknown-refresh");
  storeEntry(kExpiryEntry, expiryIn(3600));
  // The user id comes as a word. A client that converted it blindly could store a number belonging
  // to nobody, so the test expects no stored id, no request for a user row and a line in the log.
  crm->control(R"({"methods": {"DataService.getUserInfo": {"answer": {"localUserId": "seven"}}}})");
  const auto client = std::dynamic_pointer_cast<InfusionsoftController>(
      objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
  ASSERT_TRUE(client);
  // Six seconds is past the 3.5 s after which the user is loaded and short of the 10 s after which
  // the option lists go out. The exact list of methods below depends on both limits.
  while (clock.now() - kStart < 6)
    loop.runFor(0.5);
  EXPECT_EQ(settings.objectForKey("InfusionsoftIDForUser"), std::nullopt);
  EXPECT_EQ(apiMethods(), std::vector<std::string>{"DataService.getUserInfo"})
      << "no user row is loaded without an id";
  EXPECT_THAT(logText(), HasSubstr("is not a number"));
  crm->control("{}");
}

}  // namespace

// The CRM client's time-zone and avatar look-ups against the stand-in look-up services: what each
// contact or address asks for, which notification each answer becomes, and that every failure is
// silent and leaves nothing behind in connectionInfo.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/time_zone.h"
#include "platform/foundation/url_loading.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/service_configuration.h"
#include "tests/support/standin_lookups.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

using qv::crm::InfusionsoftController;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A look-up as the stand-in recorded it: its path and query (coordinates to three decimals).
struct Asked {
  std::string path;
  ns::Dictionary query;
  // Compares path and query together, which the matchers need to check whole look-ups against the
  // rows.
  bool operator==(const Asked&) const = default;
};
void PrintTo(const Asked& asked, std::ostream* os) {
  *os << asked.path << " " << ns::Value(asked.query).description();
}

// A result notification: its name, the zone's name or "image" (empty: no object), and "Email".
struct Heard {
  std::string name;
  std::string object;
  std::string email;
  bool operator==(const Heard&) const = default;
};
void PrintTo(const Heard& heard, std::ostream* os) {
  *os << heard.name << " [" << heard.object << "] " << heard.email;
}

constexpr const char* kZone = "MRPCustomerTimeZoneLoadedNotification";
constexpr const char* kImage = "MRPCustomerImageLoadedNotification";
// The capitals are deliberate: the digest must come from the lower-case form, while the
// notification must carry the address as it was given.
constexpr const char* kAnn = "Ann.B@Example.org";

// Builds the expected path independently of the client. Should no digest be available, the "?"
// gives a path that a real look-up does not match, so the test fails and does not crash.
std::string avatarPath(const std::string& address) {
  std::string lower = address;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "/avatar/" + qv::core::md5HexDigest(lower).value_or("?");
}

// The parameter d=404 asks the service to answer 404 for an unknown address in place of a stock
// picture, which is how the client can tell that there is none.
Asked avatarAsked(const std::string& address) {
  return {avatarPath(address), {{"r", "g"}, {"d", "404"}, {"s", "52"}}};
}

class LookupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lookups = std::make_unique<qvtest::StandinLookups>(); }
  static void TearDownTestSuite() { lookups.reset(); }

  void SetUp() override {
    home = std::make_unique<qvtest::TempHome>();
    // Look-ups and notifications are delivered by the main run loop, so it is tied to the thread
    // on which the tests run and wait.
    ns::RunLoop::bindMainToCurrentThread();
    lookups->control(R"({"clearRequests": true})");
    ns::setURLLoadingSettings({.caFile = lookups->caFile()});
    configure(lookups->plainHost(), lookups->secureHost());

    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    auto coordinator =
        std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    ASSERT_TRUE(coordinator->addInMemoryStore());
    cache = cd::Context::make(coordinator);

    for (const char* name : {kZone, kImage}) {
      // Both notifications go into one list in the order of arrival, so a test can also notice one
      // that should not have come.
      observers.push_back(ns::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const ns::Notification& note) {
            Heard entry{note.name, "", ""};
            // A zone is recorded by its name and any other object as "image". Without an object
            // the text stays empty, which is how a row expects a zone the system does not know.
            if (const auto zone = std::dynamic_pointer_cast<ns::TimeZoneObject>(note.object)) {
              entry.object = zone->name();
            } else if (note.object) {
              entry.object = "image";
            }
            // The address is taken only when the entry exists and holds text, otherwise it stays
            // empty.
            if (const ns::Value* email = ns::find(note.userInfo, "Email");
                email && email->as<std::string>())
              entry.email = *email->as<std::string>();
            heard.push_back(std::move(entry));
          }));
    }
    client = std::dynamic_pointer_cast<InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    ASSERT_TRUE(client);
  }

  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, and then there may be no
    // client.
    if (client) {
      // Look-ups still in flight have to end while the client, the observers and the settings
      // exist, since their answers use them.
      EXPECT_TRUE(loop.runUntil([&] { return client->connectionInfo().empty(); }, 10));
    }
    loop.runFor(0.1);
    // The observers hold a pointer to this fixture, so they go before it does. Configuration and
    // loader settings belong to the process and are put back for the tests that follow.
    observers.clear();
    client.reset();
    cache.reset();
    qv::crm::setServiceConfiguration(std::nullopt);
    ns::setURLLoadingSettings({});
    home.reset();
  }

  // The CRM hosts end in .invalid, a reserved domain that does not resolve, so a stray CRM call
  // cannot leave the machine. Only the two look-up hosts vary.
  static void configure(const std::string& geoNamesHost, const std::string& avatarHost) {
    qv::crm::ServiceConfiguration configuration{
        "id", "secret", "crm.invalid", "crm.invalid", "crm.test", "x-quorvella://oauth.test/cb"};
    configuration.geoNamesHost = geoNamesHost;
    configuration.avatarHost = avatarHost;
    qv::crm::setServiceConfiguration(configuration);
  }

  // The object is inserted into the in-memory context and not saved. Fields left out of the
  // dictionary are not set, which is how a contact without a postal code is made.
  std::shared_ptr<cd::ManagedObject> contact(const ns::Dictionary& fields) {
    auto made = cache->insert("Contact");
    for (const auto& [field, value] : fields)
      made->setValue(field, value);
    return made;
  }

  // Runs until every look-up has ended (or `seconds` passed) and its notification is delivered.
  bool finish(double seconds = 10) {
    // The result is stored before the extra 0.2 seconds, so it tells whether the look-ups ended
    // within the limit. For a chain of two, the wait relies on the second look-up having its entry
    // by the time the loop checks again after the first.
    const bool ended = loop.runUntil([&] { return client->connectionInfo().empty(); }, seconds);
    loop.runFor(0.2);
    return ended;
  }

  static std::vector<Asked> asked() {
    std::vector<Asked> found;
    for (const auto& entry : lookups->requests()) {
      const auto& fields = *entry.as<ns::Dictionary>();
      Asked one{*ns::find(fields, "path")->as<std::string>(),
                *ns::find(fields, "query")->as<ns::Dictionary>()};
      // Coordinates arrive as text, and their number of digits should not decide a test. Rounding
      // makes 1.5 into "1.500", the form the rows expect. Look-ups without coordinates are left as
      // they are.
      for (const char* key : {"lat", "lng"}) {
        if (const auto at = one.query.find(key); at != one.query.end()) {
          char rounded[32];
          std::snprintf(rounded, sizeof rounded, "%.3f", std::stod(*at->second.as<std::string>()));
          at->second = std::string(rounded);
        }
      }
      found.push_back(std::move(one));
    }
    return found;
  }

  static inline std::unique_ptr<qvtest::StandinLookups> lookups;
  std::unique_ptr<qvtest::TempHome> home;
  std::shared_ptr<cd::Context> cache;
  std::shared_ptr<InfusionsoftController> client;
  std::vector<ns::ObserverToken> observers;
  std::vector<Heard> heard;
  ns::RunLoop& loop = ns::RunLoop::main();
};

// --- The time-zone chain -----------------------------------------------------------------------

struct ZoneRow {
  const char* label;
  ns::Dictionary contact;
  std::vector<Asked> asked;
  std::vector<Heard> heard;
};
void PrintTo(const ZoneRow& row, std::ostream* os) {
  *os << row.label;
}

// The second step for postal code 10115, asked with the coordinates that the first step returned.
const Asked kBerlinZone{"/timezoneJSON", {{"lat", "52.532"}, {"lng", "13.384"}}};

class TimeZoneChain : public LookupsTest, public ::testing::WithParamInterface<ZoneRow> {};

TEST_P(TimeZoneChain, AsksAndAnnouncesAsTheAnswersSay) {
  const ZoneRow& row = GetParam();
  client->loadTimeInfoForContact(*contact(row.contact));
  ASSERT_TRUE(finish());
  // The order counts as well: the postal code is looked up first, since the zone look-up needs the
  // coordinates from its answer.
  EXPECT_THAT(asked(), ElementsAreArray(row.asked));
  EXPECT_THAT(heard, ElementsAreArray(row.heard));
}

// The full path is 10115 and Berlin, then 52.532 and 13.384, then Europe/Berlin, with the
// contact's address carried through to the notification. Only a single place leads on to the
// second look-up; none or two end the chain without a word. An unknown zone and an empty one
// differ: the first is announced without an object, the second not at all.
INSTANTIATE_TEST_SUITE_P(
    Contacts, TimeZoneChain,
    ::testing::Values(
        ZoneRow{"NoPostalCodeAsksNothing", {{"Email", "a@b.test"}, {"City", "Berlin"}}, {}, {}},
        ZoneRow{"OnePlaceGivesItsZone",
                {{"Email", "a@b.test"}, {"PostalCode", "10115"}, {"City", "Berlin"}},
                {{"/postalCodeLookupJSON", {{"postalcode", "10115"}, {"placename", "Berlin"}}},
                 kBerlinZone},
                {{kZone, "Europe/Berlin", "a@b.test"}}},
        ZoneRow{"AnEmptyCityIsNoPlaceName",
                {{"Email", "a@b.test"}, {"PostalCode", "10115"}, {"City", ""}},
                {{"/postalCodeLookupJSON", {{"postalcode", "10115"}}}, kBerlinZone},
                {{kZone, "Europe/Berlin", "a@b.test"}}},
        ZoneRow{"TwoPlacesEndTheChain",
                {{"Email", "a@b.test"}, {"PostalCode", "99999"}},
                {{"/postalCodeLookupJSON", {{"postalcode", "99999"}}}},
                {}},
        ZoneRow{"NoPlaceEndsTheChain",
                {{"Email", "a@b.test"}, {"PostalCode", "00000"}},
                {{"/postalCodeLookupJSON", {{"postalcode", "00000"}}}},
                {}},
        ZoneRow{"AZoneTheSystemDoesNotKnowIsAnnouncedWithout",
                {{"Email", "a@b.test"}, {"PostalCode", "77777"}},
                {{"/postalCodeLookupJSON", {{"postalcode", "77777"}}},
                 {"/timezoneJSON", {{"lat", "1.500"}, {"lng", "1.500"}}}},
                {{kZone, "", "a@b.test"}}},
        ZoneRow{"AnEmptyZoneIsNotAnnounced",
                {{"Email", "a@b.test"}, {"PostalCode", "66666"}},
                {{"/postalCodeLookupJSON", {{"postalcode", "66666"}}},
                 {"/timezoneJSON", {{"lat", "2.500"}, {"lng", "2.500"}}}},
                {}},
        // Escaped, the text stays one postal code: it adds no place name of its own.
        ZoneRow{"APostalCodeCannotAddAParameter",
                {{"Email", "a@b.test"}, {"PostalCode", "99999&placename=Springfield"}},
                {{"/postalCodeLookupJSON", {{"postalcode", "99999&placename=Springfield"}}}},
                {}}),
    [](const auto& named) { return std::string(named.param.label); });

// --- The avatar --------------------------------------------------------------------------------

struct AvatarRow {
  const char* label;
  const char* address;
  const char* switches;
  std::vector<Heard> heard;
};
void PrintTo(const AvatarRow& row, std::ostream* os) {
  *os << row.label;
}

class Avatars : public LookupsTest, public ::testing::WithParamInterface<AvatarRow> {};

TEST_P(Avatars, AreAskedForTheLowerCaseDigestAndAnnouncedForTheAddressAsGiven) {
  const AvatarRow& row = GetParam();
  lookups->control(row.switches);
  client->loadProfileImageForEmail(row.address);
  ASSERT_TRUE(finish());
  // Exactly one request is allowed, so a repeat after an error answer would fail the test too.
  EXPECT_THAT(asked(), ElementsAre(avatarAsked(row.address)));
  EXPECT_EQ(*ns::find(*lookups->requests().front().as<ns::Dictionary>(), "scheme"),
            ns::Value("https"));
  EXPECT_THAT(heard, ElementsAreArray(row.heard));
}

// The two error answers are treated differently. A 404 means there is no picture and nothing is
// announced, while a 500 whose body is not an image is announced without an object.
INSTANTIATE_TEST_SUITE_P(
    Addresses, Avatars,
    ::testing::Values(AvatarRow{"Known", kAnn, "{}", {{kImage, "image", kAnn}}},
                      AvatarRow{"UnknownAnswers404", "nobody@example.org", "{}", {}},
                      AvatarRow{"AnotherErrorWithoutImageBytes",
                                kAnn,
                                R"({"status": 500})",
                                {{kImage, "", kAnn}}}),
    [](const auto& named) { return std::string(named.param.label); });

TEST_F(LookupsTest, NoAddressAsksForNoAvatar) {
  client->loadProfileImageForEmail("");
  // Checked before the loop runs, so it shows that no look-up was started and not merely that one
  // has already ended.
  EXPECT_TRUE(client->connectionInfo().empty());
  ASSERT_TRUE(finish());
  EXPECT_THAT(asked(), IsEmpty());
}

// --- Failures ----------------------------------------------------------------------------------

enum class Kind { kTimeZone, kAvatar };
struct FailureRow {
  const char* label;
  Kind kind;
  const char* switches;
  bool refused = false;  // the hosts are a port nobody listens on
};
void PrintTo(const FailureRow& row, std::ostream* os) {
  *os << row.label;
}

class Failures : public LookupsTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(Failures, AreSilentAndLeaveNoEntry) {
  const FailureRow& row = GetParam();
  lookups->control(row.switches);
  // The hosts are changed after the client was made, which works because they are read when a
  // look-up starts.
  if (row.refused) configure("127.0.0.1:1", "127.0.0.1:1");
  if (row.kind == Kind::kTimeZone) {
    client->loadTimeInfoForContact(
        *contact({{"Email", "a@b.test"}, {"PostalCode", "10115"}, {"City", "Berlin"}}));
  } else {
    client->loadProfileImageForEmail(kAnn);
  }
  // The entry exists as soon as the call returns, even for a host that refuses. The failure
  // arrives later through the loop, so finish() really tests that the entry is removed.
  ASSERT_EQ(client->connectionInfo().size(), 1u);
  EXPECT_TRUE(finish()) << "entries left: " << client->connectionInfo().size();
  EXPECT_THAT(heard, IsEmpty());
  EXPECT_EQ(asked().size(), row.refused ? 0u : 1u) << "the chain ends with the first look-up";
}

// Every row must end the same way, whether the connection fails, breaks off, or brings an answer
// that cannot be read or is too large.
INSTANTIATE_TEST_SUITE_P(
    Answers, Failures,
    ::testing::Values(FailureRow{"ZoneRefused", Kind::kTimeZone, "{}", true},
                      FailureRow{"AvatarRefused", Kind::kAvatar, "{}", true},
                      FailureRow{"ZoneDropped", Kind::kTimeZone, R"({"drop": true})"},
                      FailureRow{"AvatarDropped", Kind::kAvatar, R"({"drop": true})"},
                      FailureRow{"ZoneMalformed", Kind::kTimeZone, R"({"malformed": true})"},
                      FailureRow{"ZoneOverOneMebibyte", Kind::kTimeZone, R"({"oversize": true})"},
                      FailureRow{"AvatarOverOneMebibyte", Kind::kAvatar, R"({"oversize": true})"}),
    [](const auto& named) { return std::string(named.param.label); });

TEST_F(LookupsTest, ASlowServiceIsGivenUpAfterFiveSeconds) {
  // The numbers depend on each other: the time-out of 5 seconds falls inside the wait of 8, and
  // the answer after 9 falls outside it. Raising the wait to 9 or more would let a late answer
  // pass for a time-out.
  lookups->control(R"({"slow": 9})");
  client->loadProfileImageForEmail(kAnn);
  // Well before the stand-in would answer: only the time-out ends the look-up this early.
  EXPECT_TRUE(finish(8)) << "still waiting after 8 s";
  EXPECT_THAT(heard, IsEmpty());
}

// --- Entries in flight -------------------------------------------------------------------------

TEST_F(LookupsTest, EachLookUpHasItsOwnEntryWhileInFlight) {
  client->loadTimeInfoForContact(*contact({{"Email", "a@b.test"}, {"PostalCode", "10115"}}));
  client->loadProfileImageForEmail(kAnn);
  // The same address is asked for twice on purpose. The look-ups are not merged, and each has its
  // own entry, request and notification.
  client->loadProfileImageForEmail(kAnn);
  // This is a reference to the client's live entries. The loop has not run since the calls, so
  // nothing has ended or received data yet, and the entries cannot change during the loop below.
  const auto& info = client->connectionInfo();
  ASSERT_EQ(info.size(), 3u);
  std::vector<std::string> queries;
  for (const auto& [connection, entry] : info) {
    // The time-zone look-up shows the name of its first step here, because the second starts only
    // after the postal code has been answered.
    queries.push_back(entry.query + " " + entry.type + " " +
                      entry.userDict.at("Email").description());
    EXPECT_TRUE(entry.resultData.empty());
    EXPECT_FALSE(entry.notFound);
  }
  EXPECT_THAT(queries,
              ::testing::UnorderedElementsAre("latLongQuery json a@b.test",
                                              "profileImageQuery image Ann.B@Example.org",
                                              "profileImageQuery image Ann.B@Example.org"));
  ASSERT_TRUE(finish());
  // Four look-ups are made in all, but the two of the time-zone chain end in one notification.
  EXPECT_EQ(heard.size(), 3u) << "a zone and two images";
}

TEST_F(LookupsTest, WithoutConfiguredHostsNothingIsAsked) {
  // Empty hosts turn both look-ups off, although the contact and the address would otherwise be
  // enough to ask.
  configure("", "");
  client->loadTimeInfoForContact(*contact({{"Email", "a@b.test"}, {"PostalCode", "10115"}}));
  client->loadProfileImageForEmail(kAnn);
  EXPECT_TRUE(client->connectionInfo().empty());
}

// --- The hosts in the service resource --------------------------------------------------------

struct HostRow {
  const char* label;
  // No value and an empty value are different cases: the first leaves the key out of the resource,
  // the second writes it with nothing in it.
  std::optional<ns::Value> geoNamesHost;  // none: not in the resource
  const char* read;                       // what is read; null: the resource is refused
};
void PrintTo(const HostRow& row, std::ostream* os) {
  *os << row.label;
}

class ResourceHosts : public ::testing::TestWithParam<HostRow> {
 protected:
  // The shared utilities outlive the test, so they must let go of the bundle before its temporary
  // folder is removed along with the fixture.
  void TearDown() override { qv::core::MRPUtilities::sharedInstance().setBundle(nullptr); }
  qvtest::TempDir folder;
};

TEST_P(ResourceHosts, AreHostNamesWithAPortAtMost) {
  const HostRow& row = GetParam();
  const auto bundle = folder.path() / "Quorvella.mailbundle";
  std::filesystem::create_directories(bundle / "Contents" / "Resources");
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before the bundle is opened. The same holds for the service resource below.
  std::ofstream(bundle / "Contents" / "Info.plist")
      << *ns::writePlistXml(ns::Value(ns::Dictionary{{"CFBundleIdentifier", "q.test"}}));
  // Every other key has a value that is accepted, so a refusal can only come from GeoNamesHost.
  ns::Dictionary service{{"OAuthClientID", "id"},       {"OAuthClientSecret", "s"},
                         {"SignInHost", "a.test"},      {"APIHost", "a.test"},
                         {"AccountDomain", "a.test"},   {"RedirectURL", "x-q://cb"},
                         {"AvatarHost", "avatars.test"}};
  if (row.geoNamesHost) service["GeoNamesHost"] = *row.geoNamesHost;
  std::ofstream(bundle / "Contents" / "Resources" / "CRMService.plist")
      << *ns::writePlistXml(ns::Value(service));
  auto opened = ns::Bundle::open(bundle);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // Has to come before serviceConfiguration(), which finds the resource through the shared bundle.
  qv::core::MRPUtilities::sharedInstance().setBundle(*opened);

  const auto read = qv::crm::serviceConfiguration();
  if (row.read == nullptr) {
    ASSERT_FALSE(read) << read->geoNamesHost;
    // The error has to name the key, so that whoever edits the resource can find the bad entry.
    EXPECT_THAT(read.error(), ::testing::HasSubstr("GeoNamesHost"));
    return;
  }
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->geoNamesHost, row.read);
  EXPECT_EQ(read->avatarHost, "avatars.test");
}

// A missing key is accepted and reads as an empty host, which switches the look-up off, but a key
// that is present must hold a usable host. A path, user information or a blank is refused because
// the text becomes part of a URL: "geo.test/x?postalcode=1" would bring in a path and a parameter
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Values, ResourceHosts,
    ::testing::Values(HostRow{"Absent", std::nullopt, ""},
                      HostRow{"WithAPort", ns::Value("geo.test:8080"), "geo.test:8080"},
                      HostRow{"Empty", ns::Value(""), nullptr},
                      HostRow{"NoText", ns::Value(7), nullptr},
                      HostRow{"WithAPath", ns::Value("geo.test/x?postalcode=1"), nullptr},
                      HostRow{"WithUserInfo", ns::Value("me@geo.test"), nullptr},
                      HostRow{"WithABlank", ns::Value("geo .test"), nullptr}),
    [](const auto& named) { return std::string(named.param.label); });

}  // namespace

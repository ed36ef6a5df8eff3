// The contact record: the record and load-date caches, freshness, the address it is made from,
// and what the found and not-found answers make of it.

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/image.h"
#include "tests/plugin/crm/customer_fixture.h"

namespace {

using qv::crm::Customer;
using qvtest::CustomerTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Changes ASCII letters only, 'm' (109) to 'M' (77); digits, hyphens and the at sign stay, so the
// result is still the same address apart from case.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// Keeps the order of the list, so a comparison also checks the order of the numbers.
std::vector<std::string> shown(const std::vector<std::shared_ptr<qv::crm::Telephone>>& list) {
  std::vector<std::string> texts;
  for (const auto& telephone : list)
    texts.push_back(telephone->displayNumber());
  return texts;
}

// --- Creation and the caches -------------------------------------------------------------------

TEST_F(CustomerTest, TheSameAddressTextGivesTheSameRecordAndADisplayNameASecondOne) {
  // Without a timeout setting no record would count as recent, and the check on the shared load
  // date below could not succeed.
  setTimeout(30);
  const std::string address = unique("mira");
  const auto first = customer("Mira Tal Oven <" + address + ">");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->email, address);
  EXPECT_EQ(first->emailComment, "Mira Tal Oven");
  EXPECT_EQ(first->moc(), objc::Id(cache));

  // A second context, to show that it is ignored when the text is already cached: the record stays
  // with the context it was first made in.
  const auto other = cd::Context::make();
  const auto again = customer("Mira Tal Oven <" + address + ">");
  EXPECT_EQ(again, first) << "the same text, the same record";
  EXPECT_EQ(qv::crm::Customer::make("Mira Tal Oven <" + address + ">", other)->moc(),
            objc::Id(cache))
      << "a cached record keeps its context";

  // The record cache goes by the whole text, the load dates by the bare address. Another display
  // name therefore gives a new record, yet a load noted through the first makes both recent.
  const auto renamed = customer("M. Oven <" + address + ">");
  ASSERT_TRUE(renamed);
  EXPECT_NE(renamed, first);
  EXPECT_EQ(renamed->email, address);
  EXPECT_FALSE(renamed->customerDataIsRecent());
  first->updateLoadTimeToNow();
  EXPECT_TRUE(renamed->customerDataIsRecent()) << "both share the bare address's load date";

  // Both calls pass the same text, so a cached record would make them equal.
  EXPECT_NE(customer(""), customer("")) << "an empty text is never cached";
}

TEST_F(CustomerTest, AFullRecordCacheDropsTheRecordUsedLeastRecently) {
  // With a limit of 3, the kept record and two fillers fill the cache. Looking up the kept one
  // makes the first filler the oldest, and one more record pushes that filler out. Records left by
  // earlier tests are older still and have gone by then.
  const std::string kept = unique("kept");
  const auto keptRecord = customer(kept);
  std::vector<std::string> fillers;
  // Weak pointers, so that the test doesn't keep the fillers alive itself: an expired one shows
  // that the cache dropped its record and nothing else holds it.
  std::vector<std::weak_ptr<Customer>> made;
  // Starts at 1 because the kept record already takes a place.
  for (std::size_t i = 1; i < qv::crm::kCustomersCacheLimit; ++i) {
    fillers.push_back(unique("filler"));
    made.push_back(customer(fillers.back()));
  }
  EXPECT_EQ(customer(kept), keptRecord) << "a look-up counts as a use";
  EXPECT_FALSE(made.front().expired()) << "the cache is full, not over";
  customer(unique("one-more"));

  EXPECT_EQ(customer(kept), keptRecord);
  EXPECT_TRUE(made.front().expired()) << "the oldest filler was dropped and is gone";
  EXPECT_FALSE(made[1].expired());
  // Asking by text must return the living record; a newly made one would differ from the weak
  // pointer's.
  EXPECT_EQ(customer(fillers[1]), made[1].lock());
}

TEST_F(CustomerTest, AFullLoadDateCacheDropsTheDateUsedLeastRecently) {
  // The timeout must be above zero for a date to count at all. Virtual time stands still here, so
  // a date can disappear only by being pushed out, not by age.
  setTimeout(30);
  const auto first = customer(unique("first"));
  first->updateLoadTimeToNow();
  EXPECT_TRUE(first->customerDataIsRecent());
  const auto second = customer(unique("second"));
  second->updateLoadTimeToNow();
  // Starts at 2, since `first` and `second` hold two places. With a limit of 3, one more date
  // fills the cache.
  for (std::size_t i = 2; i < qv::crm::kLoadTimesCacheLimit; ++i)
    customer(unique("dated"))->updateLoadTimeToNow();
  // Asking for freshness counts as a use. It moves `first` behind `second` in the order of
  // removal, so the next new date costs `second` its place.
  EXPECT_TRUE(first->customerDataIsRecent()) << "still within the limit, and now used again";
  customer(unique("dated"))->updateLoadTimeToNow();
  EXPECT_TRUE(first->customerDataIsRecent());
  EXPECT_FALSE(second->customerDataIsRecent()) << "the least recently used date went first";
}

// --- Freshness ---------------------------------------------------------------------------------

struct FreshnessCase {
  // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
  std::string label;
  std::optional<std::int64_t> timeout;  // absent: no setting
  double age;                           // seconds since the load
  bool recent;
};

void PrintTo(const FreshnessCase& row, std::ostream* out) {
  *out << row.label;
}

class Freshness : public CustomerTest, public ::testing::WithParamInterface<FreshnessCase> {};

// With a timeout of 30 and a load at time T, an age of 29 compares T with T - 1 and is recent; an
// age of 30 compares T with T and is not, because the date must be strictly later. A timeout of 0
// fails even at age 0 for the same reason.
TEST_P(Freshness, ARecordIsRecentWhileItsLoadDateIsLaterThanNowMinusTheTimeout) {
  const FreshnessCase& row = GetParam();
  if (row.timeout) setTimeout(*row.timeout);
  const auto record = customer(unique("fresh"));
  record->updateLoadTimeToNow();
  ns::Clock::shared().advance(row.age);
  EXPECT_EQ(record->customerDataIsRecent(), row.recent);
  // The second look uses a timeout that would cover every age in the table. Rows that were stale
  // stay so, because the first look already removed their date; the one recent row stays recent.
  setTimeout(1000);
  EXPECT_EQ(record->customerDataIsRecent(), row.recent)
      << "a stale date is removed, so a longer timeout cannot revive it";
}

// The rows sit on both sides of the limit and on it. A missing setting acts like a timeout of
// zero.
INSTANTIATE_TEST_SUITE_P(Ages, Freshness,
                         ::testing::Values(FreshnessCase{"justUnderTheTimeout", 30, 29, true},
                                           FreshnessCase{"atTheTimeout", 30, 30, false},
                                           FreshnessCase{"pastTheTimeout", 30, 31, false},
                                           FreshnessCase{"noSettingIsZero", std::nullopt, 0, false},
                                           FreshnessCase{"zero", 0, 0, false}),
                         [](const auto& row) { return row.param.label; });

TEST_F(CustomerTest, FreshnessReadsTheTimeoutAtEachCallAndNeedsALoadDate) {
  // A record without a load date is not recent, and the timeout has no say in that.
  const auto record = customer(unique("reread"));
  EXPECT_FALSE(record->customerDataIsRecent()) << "never loaded";
  setTimeout(30);
  record->updateLoadTimeToNow();
  // At 50 seconds the date would be stale under the timeout of 30, but nothing asks while that
  // setting holds, so it is not removed. Under 100 it then counts as recent, which shows that the
  // timeout isn't remembered from the load.
  ns::Clock::shared().advance(50);
  setTimeout(100);
  EXPECT_TRUE(record->customerDataIsRecent());
  // The same answer through the object runtime, by selector.
  EXPECT_TRUE(objc::send<bool>(record, "customerDataIsRecent"));
}

// --- The address a record is made from ---------------------------------------------------------

TEST_F(CustomerTest, ANameComesFromTheTextElseFromTheRecentContacts) {
  // Two recent contacts share one address; the second belongs to another program's domain, and its
  // name must not be used although it was recorded later.
  const std::string bare = unique("recent");
  mail::RecentContactsLibrary::defaultInstance()->record(
      {.address = bare, .displayName = "Mira From Recents"});
  mail::RecentContactsLibrary::defaultInstance()->record(
      {.address = bare, .displayName = "Other Program", .domain = "com.other"});

  // A name in the text wins over the recent contacts. Angle brackets without a name before them
  // count as no name, so the recent contacts are asked there too.
  EXPECT_EQ(customer("Named Here <" + bare + ">")->emailComment, "Named Here");
  EXPECT_EQ(customer(bare)->emailComment, "Mira From Recents");
  EXPECT_EQ(customer("<" + bare + ">")->emailComment, "Mira From Recents");
  const auto unknown = customer(unique("unknown"));
  EXPECT_EQ(unknown->emailComment, std::nullopt);
  EXPECT_EQ(text(unknown, "emailComment"), std::nullopt);

  // An existing record can be given a new text: address and name are both replaced, and the name
  // in the text again wins over the recent one.
  const auto record = customer(unique("moved"));
  objc::send<void>(record, "resetFullEmailInfo:", "Someone Else <" + bare + ">");
  EXPECT_EQ(record->email, bare);
  EXPECT_EQ(record->emailComment, "Someone Else");
  EXPECT_EQ(text(record, "email"), bare);
}

TEST_F(CustomerTest, ARecordStartsWithThePlaceholderAvatar) {
  // The image is the person.png that makeBundle() copied into the bundle, so this depends on the
  // bundle being set before the record is made. It stays until a contact supplies something else,
  // and the record counts as unknown until then.
  const auto record = customer(unique("avatar"));
  const auto image = std::dynamic_pointer_cast<ui::Image>(record->profileImage);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->name(), "person");
  EXPECT_EQ(image->width(), 32u);
  EXPECT_FALSE(record->knownRemotely);
}

// --- A contact found ---------------------------------------------------------------------------

struct MatchCase {
  // The fields come from a function because the table is built before the test runs, when the
  // record's unique address does not exist yet.
  std::string label;
  // The contact's address fields, given the record's address.
  ns::Dictionary (*fields)(const std::string& address);
  bool matches;
};

void PrintTo(const MatchCase& row, std::ostream* out) {
  *out << row.label;
}

// Each row gets a fresh home and cache, and the unique address keeps it apart from records that
// other rows left in the class-wide cache.
class FoundMatching : public CustomerTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(FoundMatching, OnlyAContactWithTheRecordsAddressFillsIt) {
  // Needed for the freshness check below: without a timeout even a matching contact would leave
  // the record looking stale.
  setTimeout(30);
  const std::string address = unique("match");
  const auto record = customer(address);
  // A value to lose: it tells a record that was left alone from one that was emptied.
  objc::send<void>(record, "setCompany:", ns::ValueObject::make("Before"));
  ns::Dictionary fields = GetParam().fields(address);
  // Id and company are added to every row, so the address fields alone decide whether the record
  // is filled.
  fields.emplace("Id", 42);
  fields.emplace("Company", "Oven Works");
  found(fields);

  if (GetParam().matches) {
    EXPECT_TRUE(record->knownRemotely);
    EXPECT_EQ(record->identifier(), 42);
    EXPECT_EQ(record->company, "Oven Works");
    EXPECT_TRUE(record->customerDataIsRecent()) << "the load time is set";
  } else {
    // A contact that doesn't match must leave no trace at all: not the id, not the company and not
    // a load date, or the record would wrongly pass as freshly loaded.
    EXPECT_FALSE(record->knownRemotely);
    EXPECT_EQ(record->identifier(), 0);
    EXPECT_EQ(record->company, "Before");
    EXPECT_FALSE(record->customerDataIsRecent());
  }
}

// A match in any of the three address fields is enough.
INSTANTIATE_TEST_SUITE_P(
    Addresses, FoundMatching,
    ::testing::Values(
        MatchCase{"email",
                  [](const std::string& a) {
                    return ns::Dictionary{{"Email", a}};
                  },
                  true},
        MatchCase{"secondAddress",
                  [](const std::string& a) {
                    // The first field holds someone else's address, so the search must go on past
                    // a field that differs.
                    return ns::Dictionary{{"Email", "else@oven.example"}, {"EmailAddress2", a}};
                  },
                  true},
        MatchCase{"onlyTheThirdAddress",
                  [](const std::string& a) {
                    // The first two fields are missing here; a gap must not end the search.
                    return ns::Dictionary{{"EmailAddress3", a}};
                  },
                  true},
        MatchCase{"letterCase",
                  [](const std::string& a) {
                    // Letter case is ignored for a found contact, unlike for a not-found answer,
                    // which the last test checks.
                    return ns::Dictionary{{"Email", upper(a)}};
                  },
                  true},
        MatchCase{"anotherAddress",
                  [](const std::string&) {
                    // Two filled fields and neither fits, so having addresses is not enough.
                    return ns::Dictionary{{"Email", "else@oven.example"},
                                          {"EmailAddress2", "more@oven.example"}};
                  },
                  false},
        MatchCase{"noAddress", [](const std::string&) { return ns::Dictionary{}; }, false}),
    [](const auto& row) { return row.param.label; });

TEST_F(CustomerTest, AFoundContactFillsTheMappedFieldsAndKeepsWhatItLacks) {
  // Two answers for the same record: the first fills everything, the second holds little, to show
  // which values survive and which are replaced.
  const std::string address = unique("fields");
  const auto record = customer(address);
  found({{"Id", 7},
         {"Email", address},
         {"FirstName", "Mira"},
         {"MiddleName", "Tal"},
         {"LastName", "Oven"},
         {"Company", "Oven Works"},
         {"JobTitle", "Baker"},
         {"Nickname", "Mi"},
         {"Title", "Dr"},
         {"Suffix", "Jr"},
         {"Website", "oven.example"},
         {"ContactType", "Customer"},
         {"LeadSource", "Fair"},
         {"LeadSourceId", 12},
         {"EmailAddress2", "Second@oven.example"}});
  // Read by selector, which checks that each field reaches the getter of that name and not a
  // neighbouring one.
  EXPECT_EQ(text(record, "firstName"), "Mira");
  EXPECT_EQ(text(record, "middleName"), "Tal");
  EXPECT_EQ(text(record, "lastName"), "Oven");
  EXPECT_EQ(text(record, "jobTitle"), "Baker");
  EXPECT_EQ(text(record, "nickname"), "Mi");
  EXPECT_EQ(text(record, "title"), "Dr");
  EXPECT_EQ(text(record, "suffix"), "Jr");
  EXPECT_EQ(text(record, "website"), "oven.example");
  EXPECT_EQ(text(record, "contactType"), "Customer");
  EXPECT_EQ(text(record, "leadSource"), "Fair");
  EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(record, "leadSourceId")), ns::Value(12));
  // Comparison ignores case, but the stored text keeps its capital letter.
  EXPECT_THAT(record->otherEmails, ElementsAre("Second@oven.example")) << "as stored";

  found({{"Id", 7},
         {"Email", address},
         {"FirstName", "Mirabel"},
         {"EmailAddress3", "third@x.example"}});
  EXPECT_EQ(record->firstName, "Mirabel");
  EXPECT_EQ(record->lastName, "Oven") << "a field the contact lacks keeps its value";
  EXPECT_EQ(record->company, "Oven Works");
  EXPECT_EQ(record->leadSourceId, ns::Value(12));
  EXPECT_THAT(record->otherEmails, ElementsAre("third@x.example")) << "replaced";
}

TEST_F(CustomerTest, AddressesAreReadFromTheSlotsThatHoldOne) {
  // Three answers in turn, each with other address slots filled, to show how the list is put
  // together and that nothing carries over from one answer to the next.
  const std::string address = unique("addresses");
  const auto record = customer(address);
  // Just the third slot holds an address. Empty slots leave no gaps, so it becomes the first
  // entry.
  found({{"Email", address},
         {"Address3Type", "Shipping"},
         {"Address3Street1", "3 Depot Rd"},
         {"City3", "Springfield"},
         {"ZipFour3", "1234"}});
  ASSERT_EQ(record->addresses.size(), 1u);
  // address1() means the first address in the list and not the contact's first slot: here it
  // returns what came from slot three.
  ASSERT_EQ(record->address1(), record->addresses[0]);
  EXPECT_EQ(record->address1()->type, "Shipping");
  EXPECT_EQ(record->address1()->zipPlus, "1234");
  EXPECT_EQ(objc::send<objc::Id>(record, "address1"), objc::Id(record->addresses[0]));

  // The slots don't name their fields alike: the street is "StreetAddress1" in the first and
  // "Address3Street1" in the third. A single filled field besides the type, such as a country, is
  // enough for an address.
  found({{"Email", address},
         {"Address1Type", "Billing"},
         {"StreetAddress1", "1 Main St"},
         {"Address2Type", "Home"},
         {"Country2", "USA"},
         {"Address3Type", "Only a type"}});
  ASSERT_EQ(record->addresses.size(), 2u) << "an address with only a type is empty";
  EXPECT_EQ(record->addresses[0]->street1, "1 Main St");
  EXPECT_EQ(record->addresses[1]->country, "USA");

  // Differs from single values: a contact without addresses empties the list and doesn't keep the
  // old one.
  found({{"Email", address}});
  EXPECT_THAT(record->addresses, IsEmpty()) << "replaced even when empty";
}

struct PhoneCase {
  // The expected lists hold display texts, so a row checks both which numbers are kept and how
  // they read.
  std::string label;
  ns::Dictionary fields;
  std::vector<std::string> telephones, faxes;
};

void PrintTo(const PhoneCase& row, std::ostream* out) {
  *out << row.label;
}

class FoundPhones : public CustomerTest, public ::testing::WithParamInterface<PhoneCase> {};

// Telephones and faxes are compared in every row, so a number that lands in the wrong list fails
// twice.
TEST_P(FoundPhones, ATelephoneNeedsATypeAndANumber) {
  const std::string address = unique("phones");
  const auto record = customer(address);
  // A copy, because the row itself can't be changed and the address must be added for the contact
  // to match.
  ns::Dictionary fields = GetParam().fields;
  fields.emplace("Email", address);
  found(fields);
  EXPECT_THAT(shown(record->telephones), ::testing::ElementsAreArray(GetParam().telephones));
  EXPECT_THAT(shown(record->faxes), ::testing::ElementsAreArray(GetParam().faxes));
}

// Each word of the type gets a capital letter, and an extension follows in square brackets:
// "other", "4" and "44" read "Other: 4 [44]". The slot decides the list, so the type "fax line" in
// a phone slot stays a telephone. In the second row slot one has an empty number, slot two no type
// and slot four no number, which leaves the third. An extension alone makes no telephone.
INSTANTIATE_TEST_SUITE_P(
    Fields, FoundPhones,
    ::testing::Values(
        PhoneCase{"fivePhonesInOrder",
                  {{"Phone1Type", "work"},
                   {"Phone1", "1"},
                   {"Phone2Type", "mobile"},
                   {"Phone2", "2"},
                   {"Phone3Type", "home"},
                   {"Phone3", "3"},
                   {"Phone4Type", "other"},
                   {"Phone4", "4"},
                   {"Phone4Ext", "44"},
                   {"Phone5Type", "fax line"},
                   {"Phone5", "5"}},
                  {"Work: 1", "Mobile: 2", "Home: 3", "Other: 4 [44]", "Fax Line: 5"},
                  {}},
        PhoneCase{"noTypeOrAnEmptyNumberIsDropped",
                  {{"Phone1Type", "work"},
                   {"Phone1", ""},
                   {"Phone2", "2"},
                   {"Phone3Type", "home"},
                   {"Phone3", "3"},
                   {"Phone4Type", "mobile"}},
                  {"Home: 3"},
                  {}},
        PhoneCase{"faxesHaveNoExtension",
                  {{"Fax1Type", "office"}, {"Fax1", "9"}, {"Fax2", "8"}, {"Phone1Ext", "1"}},
                  {},
                  {"Office: 9"}},
        PhoneCase{"secondFaxAlone", {{"Fax2Type", "home"}, {"Fax2", "8"}}, {}, {"Home: 8"}}),
    [](const auto& row) { return row.param.label; });

// --- A contact not found -----------------------------------------------------------------------

TEST_F(CustomerTest, NotFoundForTheExactAddressMakesTheRecordUnknown) {
  // The record is made known first, so that turning unknown at the end is a real change. The
  // answers in between each differ from the final one in a single respect and must leave it known.
  const std::string address = unique("gone");
  const auto record = customer(address);
  found({{"Email", address}, {"Id", 5}});
  ASSERT_TRUE(record->knownRemotely);

  // The address travels in the notice's object. An error can come in that object or in the user
  // info, so both are passed separately.
  const auto notFound = [&](ns::Dictionary details, ns::Dictionary userInfo = {}) {
    post(qv::crm::kMRPLoadDidNotFindCustomerNotification, ns::ValueObject::make(std::move(details)),
         std::move(userInfo));
  };
  // The same address in capital letters would match a found contact, but here it must not.
  notFound({{"email", upper(address)}});
  EXPECT_TRUE(record->knownRemotely) << "the comparison is exact";
  notFound({{"email", unique("other")}});
  EXPECT_TRUE(record->knownRemotely);
  // An error means that the question was not answered, so it can't prove the contact is gone. It
  // is honoured in either place: here in the object, in the next case in the user info.
  notFound({{"email", address}, {"error", ns::Dictionary{{"code", -1001}}}});
  EXPECT_TRUE(record->knownRemotely) << "a failed request leaves it known";
  notFound({{"email", address}}, {{"error", "timed out"}});
  EXPECT_TRUE(record->knownRemotely);
  // The same details as before without an error, so the missing error alone makes the difference.
  notFound({{"email", address}});
  EXPECT_FALSE(record->knownRemotely);
}

}  // namespace

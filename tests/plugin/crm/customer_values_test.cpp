// The contact record written into the cache, its derived values against a fixed now, the change
// notices its observers see, its local-time timer, and the related rows it takes.

#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/image.h"
#include "platform/foundation/run_loop.h"
#include "plugin/crm/tag_records.h"
#include "tests/plugin/crm/customer_fixture.h"

namespace {

using qv::crm::Address;
using qv::crm::Customer;
using qv::crm::Telephone;
using qvtest::CustomerTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The address is made on its own, with no slot, so the record has to choose one when it is
// written. A null city leaves the field unset instead of empty, which lets a case expect no city
// at all.
std::shared_ptr<Address> address(const char* street1, const char* city = nullptr) {
  auto made = Address::make();
  made->street1 = street1;
  if (city) made->city = city;
  return made;
}

// Takes an optional so that a missing number and an empty one can both be built; the write cases
// need the two to be treated alike.
std::shared_ptr<Telephone> telephone(const char* type, std::optional<std::string> number) {
  auto made = Telephone::make();
  made->type = type;
  made->number = std::move(number);
  return made;
}

// The setters reached by selector, such as setAddresses: and setTelephones:, are given one array
// object, so the C++ vector is wrapped here.
objc::Id list(std::vector<objc::Id> items) {
  return ns::ArrayObject::make(std::move(items));
}

// --- Writing into the cache --------------------------------------------------------------------

using Found = std::function<void(const ns::Dictionary&)>;

// One row of the write test. The set-up step is a plain function pointer, so its lambdas cannot
// capture anything; the address and the fixture's found helper are passed in as arguments for that
// reason. Fields that a row does not list are not checked.
struct WriteCase {
  // Also serves as the suffix of the generated test name, so it must be unique in the suite and
  // made of letters, digits or underscores.
  std::string label;
  // Brings the record (whose address is `email`) into the state to write.
  void (*setUp)(Customer& record, const std::string& email, const Found& found);
  // Fields the written object must hold; a null value: the field must be unset.
  ns::Dictionary expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label on failure in
// place of the raw bytes of the row.
void PrintTo(const WriteCase& row, std::ostream* out) {
  *out << row.label;
}

class ManagedObjectWrite : public CustomerTest, public ::testing::WithParamInterface<WriteCase> {};

// The steps run in a fixed order: fill the record, point it at an empty context, ask for
// managedObject, then compare the fields.
TEST_P(ManagedObjectWrite, WritesTheRecordAsAContact) {
  const std::string email = unique("write");
  const auto record = customer(email);
  // The lambda binds the fixture, which gives the captureless set-up functions a way to call its
  // member.
  GetParam().setUp(*record, email, [this](const ns::Dictionary& fields) { found(fields); });
  // A cache of its own, so that every field written comes from the record.
  const auto target = cd::Context::make(cache->coordinator());
  // Switched only after the set-up, so managedObject is the first call here to work with the new
  // context and finds no earlier contact to fill.
  record->setMoc(target);
  const auto written =
      std::dynamic_pointer_cast<cd::ManagedObject>(objc::send<objc::Id>(record, "managedObject"));
  // Must stop the test here, since the lines below dereference the result.
  ASSERT_TRUE(written);
  EXPECT_EQ(written->entityName(), "Contact");
  EXPECT_EQ(written->value("Email"), ns::Value(email));
  // Both kinds of expectation go through the same comparison, because an unset field reads back as
  // a null value. The field name is added to the message as one row checks many fields.
  for (const auto& [field, value] : GetParam().expected)
    EXPECT_EQ(written->value(field), value) << field;
}

// Each row gets a fresh fixture, so what one row puts on its record does not carry over to the
// next.
INSTANTIATE_TEST_SUITE_P(
    Records, ManagedObjectWrite,
    ::testing::Values(
        WriteCase{"newRecordWritesIdZeroAndNoExtraAddress",
                  [](Customer&, const std::string&, const Found&) {},
                  {{"Id", 0},
                   {"EmailAddress2", nullptr},
                   {"EmailAddress3", nullptr},
                   {"FirstName", nullptr},
                   {"Phone1", nullptr},
                   {"Fax1Type", nullptr}}},
        WriteCase{"foundContactWritesItsValuesBack",
                  [](Customer&, const std::string& email, const Found& found) {
                    // The round trip is not an exact copy. Phone type "work" comes back as
                    // "Business", "home" as "Mobile" and fax type "office" as "Business". The
                    // extension "11" is dropped, and so is the third telephone, of type "other",
                    // while the names, Id and lead source return unchanged.
                    found({{"Email", email},
                           {"Id", 9},
                           {"FirstName", "Mira"},
                           {"LastName", "Oven"},
                           {"LeadSourceId", 4},
                           {"EmailAddress2", "two@oven.example"},
                           {"Phone1Type", "work"},
                           {"Phone1", "1"},
                           {"Phone1Ext", "11"},
                           {"Phone2Type", "home"},
                           {"Phone2", "2"},
                           {"Phone3Type", "other"},
                           {"Phone3", "3"},
                           {"Fax1Type", "office"},
                           {"Fax1", "9"}});
                  },
                  {{"Id", 9},
                   {"FirstName", "Mira"},
                   {"LastName", "Oven"},
                   {"LeadSourceId", 4},
                   {"EmailAddress2", "two@oven.example"},
                   {"EmailAddress3", nullptr},
                   {"Phone1", "1"},
                   {"Phone1Type", "Business"},
                   {"Phone1Ext", nullptr},
                   {"Phone2", "2"},
                   {"Phone2Type", "Mobile"},
                   {"Phone3", nullptr},
                   {"Fax1", "9"},
                   {"Fax1Type", "Business"}}},
        WriteCase{"bothOtherAddresses",
                  [](Customer& record, const std::string&, const Found&) {
                    // Position decides the field: the first entry goes to EmailAddress2 and the
                    // second to EmailAddress3. The main address stays in Email.
                    record.otherEmails = {"two@oven.example", "three@oven.example"};
                  },
                  {{"EmailAddress2", "two@oven.example"}, {"EmailAddress3", "three@oven.example"}}},
        WriteCase{"onlyShippingAddressGoesBackToSlotThree",
                  [](Customer&, const std::string& email, const Found& found) {
                    // An address keeps the slot it was read from. Although it is the only one, it
                    // must not move up to slot one, whose fields have other names: StreetAddress1
                    // and Country instead of Address3Street1 and Country3.
                    found({{"Email", email},
                           {"Address3Type", "Shipping"},
                           {"Address3Street1", "3 Depot Rd"},
                           {"Country3", "USA"}});
                  },
                  {{"Address3Type", "Shipping"},
                   {"Address3Street1", "3 Depot Rd"},
                   {"Country3", "USA"},
                   {"Address1Type", nullptr},
                   {"StreetAddress1", nullptr},
                   {"Country", nullptr}}},
        WriteCase{
            "aNewAddressTakesTheFirstFreeSlot",
            [](Customer& record, const std::string& email, const Found& found) {
              // Has to come before the setter, which reads addresses[0]; that entry exists only
              // once the found fields have been taken over.
              found({{"Email", email}, {"Address2Type", "Home"}, {"Address2Street1", "2 Home St"}});
              // List order does not decide the slot here. The first entry already holds slot two,
              // so the new address, though second in the list, goes to slot one and slot three
              // stays unset.
              objc::send<void>(record,
                               "setAddresses:", list({record.addresses[0], address("9 New St")}));
            },
            {{"Address2Street1", "2 Home St"},
             {"StreetAddress1", "9 New St"},
             {"Address3Street1", nullptr}}},
        WriteCase{"twoNewAddressesTakeSlotsOneAndTwo",
                  [](Customer& record, const std::string&, const Found&) {
                    // Neither address has a slot yet, so they fill the free ones in list order.
                    // The second has no city, hence City2 must be unset and not repeat
                    // "Springfield".
                    objc::send<void>(
                        record, "setAddresses:",
                        list({address("1 Main St", "Springfield"), address("2 Side St")}));
                  },
                  {{"StreetAddress1", "1 Main St"},
                   {"City", "Springfield"},
                   {"Address2Street1", "2 Side St"},
                   {"City2", nullptr},
                   {"Address3Street1", nullptr}}},
        WriteCase{"telephonesWithoutANumberAreNotWritten",
                  [](Customer& record, const std::string&, const Found&) {
                    // An empty number and a missing one both count as no number, and then the type
                    // is not written either.
                    record.telephones = {telephone("work", ""), telephone("home", std::nullopt)};
                    // Faxes differ from telephones: an entry without a number still writes its
                    // type, so Fax1Type becomes "Business" while Fax1 stays unset. A record with
                    // no fax entry leaves both unset, as the first row shows for the type.
                    record.faxes = {telephone("office", std::nullopt)};
                  },
                  {{"Phone1", nullptr},
                   {"Phone1Type", nullptr},
                   {"Phone2", nullptr},
                   {"Phone2Type", nullptr},
                   {"Fax1", nullptr},
                   {"Fax1Type", "Business"}}}),
    [](const auto& row) { return row.param.label; });

// Unlike the cases above, the record keeps the fixture's context here, so the write meets contacts
// that are already there.
TEST_F(CustomerTest, WritingReusesTheLastContactOfTheAddressAndClearsAbsentValues) {
  const std::string email = unique("reuse");
  const auto record = customer(email);
  found({{"Email", email}, {"Company", "Oven Works"}, {"Id", 3}});
  // This contact and the next have other addresses, so they must not be picked for the write.
  const auto older = contact({{"Email", "other@oven.example"}});
  const auto latest = contact({{"Email", qvtest::CustomerTest::unique("x")}});
  // The nickname exists only on this cached object and not on the record. Writing must therefore
  // remove it, which shows that the record's values replace the old ones and are not merged into
  // them.
  const auto sameAddress = contact({{"Email", email}, {"Nickname", "Mi"}});
  // A null object takes away the company that the found fields had set, while the Id of 3 from the
  // same fields has to survive into the written object.
  objc::send<void>(record, "setCompany:", objc::Id());
  const auto written =
      std::dynamic_pointer_cast<cd::ManagedObject>(objc::send<objc::Id>(record, "managedObject"));
  EXPECT_EQ(written, sameAddress) << "the last object the template finds";
  EXPECT_EQ(written->value("Company"), ns::Value()) << "an absent value clears the field";
  EXPECT_EQ(written->value("Nickname"), ns::Value());
  EXPECT_EQ(written->value("Id"), ns::Value(3));

  // Without a context there is nowhere to insert or look up, and the call returns null instead of
  // failing.
  record->setMoc(nullptr);
  EXPECT_EQ(objc::send<objc::Id>(record, "managedObject"), nullptr) << "no context, no object";
}

// --- Derived values ----------------------------------------------------------------------------

struct NameCase {
  std::string label;
  // The comment is the display name that came with the address, used when the names are missing.
  std::optional<std::string> first, middle, last, comment;
  // Unset and empty are different results here: unset means that nothing could be derived, empty
  // means that an empty name was given.
  std::optional<std::string> likelyFirst, likelyLast;
  std::string fullName;
};

void PrintTo(const NameCase& row, std::ostream* out) {
  *out << row.label;
}

class Names : public CustomerTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, LikelyAndFullNamesComeFromTheNamesElseTheDisplayName) {
  const NameCase& row = GetParam();
  const auto record = customer(unique("names"));
  // The fields are assigned directly, without their setters, so the derived values must be worked
  // out from the current fields when they are read.
  record->firstName = row.first;
  record->middleName = row.middle;
  record->lastName = row.last;
  record->emailComment = row.comment;
  EXPECT_EQ(text(record, "likelyFirstName"), row.likelyFirst);
  EXPECT_EQ(text(record, "likelyLastName"), row.likelyLast);
  EXPECT_EQ(objc::send<std::string>(record, "fullName"), row.fullName);
  // Both selectors have to return the same text for every row.
  EXPECT_EQ(objc::send<std::string>(record, "fullNamePreElCap"), row.fullName);
}

// A display name splits at its first space: "Mira Tal Oven" gives "Mira" and "Tal Oven". One that
// contains an at sign is no source for likely names, yet still serves as the full name. An empty
// first or last name counts as given and blocks the fallback, but is skipped when joining, so "",
// "King", "" yields "King" without stray spaces.
INSTANTIATE_TEST_SUITE_P(
    Records, Names,
    ::testing::Values(
        NameCase{
            "displayNameOnly", {}, {}, {}, "Mira Tal Oven", "Mira", "Tal Oven", "Mira Tal Oven"},
        NameCase{
            "displayNameWithAnAt", {}, {}, {}, "mira@oven.example", {}, {}, "mira@oven.example"},
        NameCase{"oneWordDisplayName", {}, {}, {}, "Mira", "Mira", {}, "Mira"},
        NameCase{"namesComeFirst",
                 "Ada",
                 {},
                 "Lovelace",
                 "Mira Tal Oven",
                 "Ada",
                 "Lovelace",
                 "Ada Lovelace"},
        NameCase{"middleNameJoined",
                 "Ada",
                 "King",
                 "Lovelace",
                 {},
                 "Ada",
                 "Lovelace",
                 "Ada King Lovelace"},
        NameCase{"emptyNamesAreLeftOut", "", "King", "", "Mira Oven", "", "", "King"},
        NameCase{"nothingKnown", {}, {}, {}, {}, {}, {}, ""}),
    [](const auto& row) { return row.param.label; });

TEST_F(CustomerTest, PasteboardInfoListsWhatIsKnownLineByLine) {
  const std::string email = unique("paste");
  const auto record = customer(email);
  // The name line is kept even when it is blank, so the text starts with a line break. Lines for
  // an unknown company or job title are left out.
  EXPECT_EQ(record->pasteboardInfo(), "\n" + email);
  found({{"Email", email},
         {"FirstName", "Mira"},
         {"LastName", "Oven"},
         {"Company", "Oven Works"},
         {"JobTitle", "Baker"},
         {"Website", "oven.example"},
         {"StreetAddress1", "1 Main St"},
         {"City", "Springfield"},
         {"State", "IL"},
         {"Phone1Type", "work"},
         {"Phone1", "555-0100"}});
  // Order is name, company, job title, address, postal address, telephone, website. An empty line
  // stays between the city line and the telephone, and the type "work" is shown as "Work".
  EXPECT_EQ(objc::send<std::string>(record, "pasteboardInfo"),
            "Mira Oven\nOven Works\nBaker\n" + email +
                "\n1 Main St\nSpringfield, IL\n\nWork: 555-0100\noven.example");
}

TEST_F(CustomerTest, TheMapLinkEscapesTheAddressAsOneQueryValue) {
  const auto record = customer(unique("map"));
  EXPECT_EQ(text(record, "googleMapsURLString"), std::nullopt) << "no address, no link";
  // The text before escaping is "1 Main St & Co #2 A+B=C, ". The comma and space after the city
  // stay although no state is set, hence the final %2C%20. Left unescaped, & would start another
  // parameter, # would cut off the rest as a fragment and + could be read as a space.
  record->addresses = {address("1 Main St & Co #2", "A+B=C")};
  EXPECT_EQ(text(record, "googleMapsURLString"),
            "https://maps.test/maps?q=1%20Main%20St%20%26%20Co%20%232%20A%2BB%3DC%2C%20");
  // Done after the first link was checked, since the configuration and the bundle are both taken
  // away here to reach the default host.
  qv::crm::setServiceConfiguration(std::nullopt);
  qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
  // A missing link reads as an empty string, which then fails the match.
  EXPECT_THAT(text(record, "googleMapsURLString").value_or(""),
              ::testing::StartsWith("https://maps.google.com/maps?q=1%20Main"))
      << "without a readable configuration, the default host";
}

TEST_F(CustomerTest, TagSummaryNamesTheTagsInOrder) {
  const auto record = customer(unique("tags"));
  // Without tags the summary is unset, not an empty string.
  EXPECT_EQ(text(record, "tagSummary"), std::nullopt);
  // The displayed name is read from the ContactGroup field of the row behind the tag.
  const auto tag = [this](const char* name) -> objc::Id {
    auto row = cache->insert("ContactGroupAssign");
    row->setValue("ContactGroup", name);
    return qv::crm::TagAssigned::make(row);
  };
  objc::send<void>(record, "setTags:", list({tag("Bread"), tag("Cakes")}));
  EXPECT_EQ(text(record, "tagSummary"), "Bread, Cakes");
}

TEST_F(CustomerTest, TheTooltipFillsTheTableEntryWithTheFirstNameAndLocalTime) {
  const auto record = customer(unique("tooltip"));
  record->firstName = "Mira";
  // Setting the zone works out the display time at once, without waiting for the timer. The fixed
  // now is 12:34 UTC, and Tokyo is nine hours ahead.
  record->setTimeZone(ns::TimeZoneObject::named("Asia/Tokyo"));
  EXPECT_EQ(record->displayTime, "21:34");
  EXPECT_EQ(objc::send<std::string>(record, "timeTooltip"), "Ortszeit von Mira: 21:34");

  // With an empty table the lookup falls back to the key, which is itself a usable English format
  // with places for the name and the time.
  makeBundle({});
  EXPECT_EQ(record->timeTooltip(), "The local time for Mira is 21:34.") << "the key itself";
  // The format gets two texts. A %d would take a text for an integer and leave the other unused,
  // so such an entry is passed over in favour of the key.
  makeBundle({{std::string(qv::crm::kLocalTimeTooltipKey), "%d o'clock"}});
  EXPECT_EQ(record->timeTooltip(), "The local time for Mira is 21:34.")
      << "an entry that does not take two texts is not used";
}

// --- Change notices ----------------------------------------------------------------------------

class Notices {
 public:
  // Starts one observation per key. The callbacks capture this, so a Notices object must stay
  // where it was built and must not be copied or moved.
  Notices(objc::Object& object, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
      observations_.push_back(objc::observeValueForKey(
          object, key, [this, key](const objc::ChangeNotice&) { seen.push_back(key); }));
  }
  // Hands over the keys seen so far and leaves the list empty, so each expectation covers only the
  // changes since the previous call.
  std::vector<std::string> take() { return std::exchange(seen, {}); }
  std::vector<std::string> seen;

 private:
  // Declared after the list of seen keys, and so destroyed before it: the observations go while
  // the list that their callbacks write to still exists.
  std::vector<objc::Observation> observations_;
};

TEST_F(CustomerTest, ObserversOfDerivedValuesSeeTheirSourcesChange) {
  const std::string email = unique("notices");
  const auto record = customer(email);
  Notices notices(*record, {"fullName", "timeTooltip", "phone1", "phone2", "address1",
                            "googleMapsURLString", "firstName"});

  // A found contact sets telephones and addresses anew even when the fields name none, so the
  // values derived from them are reported too. The first name brings fullName and timeTooltip with
  // it. The matcher also checks the count, so each key may appear just once.
  found({{"Email", email}, {"FirstName", "Mira"}});
  EXPECT_THAT(notices.take(), UnorderedElementsAre("firstName", "fullName", "timeTooltip", "phone1",
                                                   "phone2", "address1", "googleMapsURLString"));
  // No FirstName this time, so neither firstName nor timeTooltip is reported. The middle name
  // feeds fullName alone.
  found({{"Email", email}, {"MiddleName", "Tal"}});
  EXPECT_THAT(notices.take(), UnorderedElementsAre("fullName", "phone1", "phone2", "address1",
                                                   "googleMapsURLString"));
  objc::send<void>(record, "setLastName:", ns::ValueObject::make("Oven"));
  EXPECT_THAT(notices.take(), ElementsAre("fullName"));
  // Both telephone values derive from the whole list, so phone2 is reported although only one
  // telephone was set.
  objc::send<void>(record, "setTelephones:", list({telephone("work", "1")}));
  EXPECT_THAT(notices.take(), UnorderedElementsAre("phone1", "phone2"));
  objc::send<void>(record, "setAddresses:", list({address("1 Main St")}));
  EXPECT_THAT(notices.take(), UnorderedElementsAre("address1", "googleMapsURLString"));
  // The tooltip contains the time as well as the first name, so either change reports it.
  objc::send<void>(record, "setDisplayTime:", "09:00");
  EXPECT_THAT(notices.take(), ElementsAre("timeTooltip"));
  // No observed value depends on the company, so a notice here would mean that a dependency is
  // declared too broadly.
  objc::send<void>(record, "setCompany:", ns::ValueObject::make("Oven Works"));
  EXPECT_THAT(notices.take(), IsEmpty());
}

// --- Time zone, avatar and the local-time timer ------------------------------------------------

TEST_F(CustomerTest, TheTimeZoneAndAvatarAreTakenForTheExactAddressOnly) {
  const std::string email = unique("zone");
  const auto record = customer(email);
  const objc::Id tokyo = ns::TimeZoneObject::named("Asia/Tokyo");
  const auto avatar = ui::Image::fromFile(std::string(QV_RESOURCES_DIR) + "/person.png");
  // The optional is dereferenced on the next line, so a picture that cannot be loaded must end the
  // test here.
  ASSERT_TRUE(avatar);
  const objc::Id image = *avatar;
  std::string shouting = email;
  // The cast matters because toupper is undefined for negative values, which a plain char can
  // hold.
  for (char& c : shouting)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Same address in capitals: both notices must be ignored, as the comparison is case-sensitive.
  post(qv::crm::kMRPCustomerTimeZoneLoadedNotification, tokyo, {{"Email", shouting}});
  post(qv::crm::kMRPCustomerImageLoadedNotification, image, {{"Email", shouting}});
  EXPECT_EQ(record->timeZone, nullptr);
  // Compared with the posted image and not with null, so the record may hold some other picture at
  // this point.
  EXPECT_NE(record->profileImage, image);
  EXPECT_EQ(record->displayTime, "");

  post(qv::crm::kMRPCustomerTimeZoneLoadedNotification, tokyo, {{"Email", email}});
  post(qv::crm::kMRPCustomerImageLoadedNotification, image, {{"Email", email}});
  EXPECT_EQ(record->timeZone, tokyo);
  EXPECT_EQ(objc::send<objc::Id>(record, "profileImage"), image);
  EXPECT_EQ(record->displayTime, "21:34");
}

TEST_F(CustomerTest, TheLocalTimeIsRefreshedEveryMinuteUntilTheRecordGoes) {
  auto record = customer("");  // not cached, so it goes when released
  // Registered before the zone is set, so the first change of the display time is counted too.
  Notices notices(*record, {"displayTime"});
  record->setTimeZone(ns::TimeZoneObject::named("Asia/Tokyo"));
  // The test keeps its own reference to the timer, which lets it ask about validity after the
  // record is gone.
  const auto timer = std::dynamic_pointer_cast<qv::core::TimerObject>(
      objc::send<objc::Id>(record, "updateDisplayTimer"));
  ASSERT_TRUE(timer);
  EXPECT_TRUE(objc::send<bool>(timer, "isValid"));
  EXPECT_EQ(objc::send<double>(timer, "timeInterval"), 60.0);
  EXPECT_EQ(record->displayTime, "21:34");

  // The minute is counted from the moment the zone was set: nothing has fired after 59 seconds,
  // and one second more brings the first refresh.
  ns::RunLoop::main().runFor(59);
  EXPECT_EQ(record->displayTime, "21:34");
  ns::RunLoop::main().runFor(1);
  EXPECT_EQ(record->displayTime, "21:35");
  ns::RunLoop::main().runFor(120);
  EXPECT_EQ(record->displayTime, "21:37");
  // One notice from setting the zone, one at 60 seconds and two in the following 120 seconds make
  // four.
  EXPECT_EQ(notices.take().size(), 4u) << "set, then three fires";

  record->setTimeZone(ns::TimeZoneObject::named("Asia/Tokyo"));
  EXPECT_THAT(notices.take(), IsEmpty()) << "the same zone changes nothing";
  // Three minutes have passed, so Tokyo shows 21:37. Berlin is eight hours behind on this date,
  // which gives 13:37, again without waiting for a fire.
  record->setTimeZone(ns::TimeZoneObject::named("Europe/Berlin"));
  EXPECT_EQ(record->displayTime, "13:37");
  EXPECT_EQ(record->updateDisplayTimer, timer) << "one timer for the record's life";

  // Drops the last reference to the record, since a record with an empty address is not cached;
  // its teardown has to stop the timer.
  record.reset();
  EXPECT_FALSE(objc::send<bool>(timer, "isValid")) << "invalidated at teardown";
}

// --- Related rows ------------------------------------------------------------------------------

class RelatedRows : public CustomerTest {
 protected:
  // The base set-up runs first because the helpers used below depend on it. The record then
  // receives Id 77, the number that loaded sends by default. If the assertion fails, GoogleTest
  // skips the test body.
  void SetUp() override {
    CustomerTest::SetUp();
    email = unique("related");
    record = customer(email);
    found({{"Email", email}, {"Id", 77}});
    ASSERT_EQ(record->identifier(), 77);
  }

  // Inserts a row into the cache and returns it as a plain object. A field that setValue rejects
  // fails the test under its name, so a misspelt field does not go unnoticed.
  objc::Id row(std::string_view entity, const ns::Dictionary& fields) {
    auto object = cache->insert(entity);
    for (const auto& [field, value] : fields)
      EXPECT_TRUE(object->setValue(field, value)) << field;
    return object;
  }

  // Posts a load notice as the record expects it: the rows as the object, the table name and
  // contact Id in the info. Passing nullopt leaves the Id key out altogether, which is not the
  // same as sending a null value.
  void loaded(std::string_view table, std::vector<objc::Id> rows,
              std::optional<ns::Value> id = ns::Value(77)) {
    ns::Dictionary info{{std::string(qv::crm::kMRPLoadNotificationType), std::string(table)}};
    if (id) info.emplace("Id", *id);
    post(qv::crm::kMRPLoadSucceededNotification, list(std::move(rows)), std::move(info));
  }

  // Reads the identifier by message, so one helper serves notes, tasks, sequences, files and tags.
  // For sequences it comes from CampaignId and for tags from GroupId.
  static std::vector<long long> ids(const std::vector<objc::Id>& records) {
    std::vector<long long> found;
    for (const auto& r : records)
      found.push_back(objc::send<long long>(r, "identifier"));
    return found;
  }

  std::string email;
  std::shared_ptr<Customer> record;
};

// Counts whole days of 86400 seconds from the fixed now; negative numbers lie in the past.
ns::Date day(int n) {
  return ns::Date{qvtest::kCustomerNow + n * 86400.0};
}

TEST_F(RelatedRows, ActionsAreSplitIntoNotesAndTasksNewestFirst) {
  // The type is matched without regard to case, so "note" is a note, and an appointment joins the
  // tasks. Notes were created on days -2 and -3, giving 3, 1. Tasks start on days 4 and 1, giving
  // 4, 2; their creation days, -5 and -1, would give the reverse.
  loaded(
      "ContactAction",
      {row("ContactAction", {{"Id", 1}, {"ObjectType", "Note"}, {"CreationDate", day(-3)}}),
       row("ContactAction",
           {{"Id", 2}, {"ObjectType", "Task"}, {"CreationDate", day(-1)}, {"ActionDate", day(1)}}),
       row("ContactAction", {{"Id", 3}, {"ObjectType", "note"}, {"CreationDate", day(-2)}}),
       row("ContactAction", {{"Id", 4},
                             {"ObjectType", "Appointment"},
                             {"CreationDate", day(-5)},
                             {"ActionDate", day(4)}})});
  EXPECT_THAT(ids(record->notes), ElementsAre(3, 1)) << "by creation date";
  EXPECT_THAT(ids(record->tasks), ElementsAre(4, 2)) << "by start date, not creation date";
  EXPECT_EQ(objc::className(record->notes[0].get()), "MRPNote");
  EXPECT_EQ(objc::className(record->tasks[0].get()), "MRPTaskAppointment");

  // The two lists are replaced separately, each only when the load holds at least one row of its
  // kind.
  loaded("ContactAction", {row("ContactAction", {{"Id", 5}, {"ObjectType", "Note"}})});
  EXPECT_THAT(ids(record->notes), ElementsAre(5));
  EXPECT_THAT(ids(record->tasks), ElementsAre(4, 2)) << "no tasks: the old list stays";
  loaded("ContactAction", {});
  EXPECT_THAT(ids(record->notes), ElementsAre(5)) << "an empty list keeps both";
  EXPECT_THAT(ids(record->tasks), ElementsAre(4, 2));
}

TEST_F(RelatedRows, SequencesFilesAndTagsAreSortedByTheirKey) {
  // Each load lists its rows against the expected order, so keeping the arrival order would fail.
  // Sequences sort by status, files by file name and tags by group name, all ascending.
  loaded("Campaignee", {row("Campaignee", {{"CampaignId", 1}, {"Status", "Paused"}}),
                        row("Campaignee", {{"CampaignId", 2}, {"Status", "Active"}})});
  EXPECT_THAT(ids(record->sequences), ElementsAre(2, 1));
  EXPECT_EQ(objc::className(record->sequences[0].get()), "MRPSequence");
  loaded("FileBox", {row("FileBox", {{"Id", 1}, {"FileName", "b.pdf"}}),
                     row("FileBox", {{"Id", 2}, {"FileName", "a.txt"}})});
  EXPECT_THAT(ids(record->files), ElementsAre(2, 1));
  loaded("ContactGroupAssign",
         {row("ContactGroupAssign", {{"GroupId", 8}, {"ContactGroup", "Cakes"}}),
          row("ContactGroupAssign", {{"GroupId", 9}, {"ContactGroup", "Bread"}})});
  EXPECT_THAT(ids(record->tags), ElementsAre(9, 8));
  // The summary follows the sorted list, not the order in which the rows arrived.
  EXPECT_EQ(record->tagSummary(), "Bread, Cakes");

  loaded("FileBox", {});
  EXPECT_THAT(record->files, IsEmpty()) << "other tables take an empty list as it is";
}

TEST_F(RelatedRows, RowsForAnotherContactOrTableAreIgnored) {
  const objc::Id file = row("FileBox", {{"Id", 1}, {"FileName", "a.txt"}});
  // Three loads that must change nothing: another contact's Id, no Id at all, and a table the
  // record does not take even though its row carries 77.
  loaded("FileBox", {file}, ns::Value(78));
  loaded("FileBox", {file}, std::nullopt);
  loaded("User", {row("User", {{"Id", 77}})});
  EXPECT_THAT(record->files, IsEmpty());
  EXPECT_THAT(record->notes, IsEmpty());
  // The same row is accepted once the Id matches, which shows that the earlier loads were turned
  // down for their Id and not for their content.
  loaded("FileBox", {file}, ns::Value(77));
  EXPECT_THAT(ids(record->files), ElementsAre(1));

  // A record not yet known by number has identifier 0. A missing Id must not be read as 0, or this
  // record would take rows that belong to no one.
  const auto local = customer(unique("local"));
  ASSERT_EQ(local->identifier(), 0);
  loaded("FileBox", {file}, std::nullopt);
  EXPECT_THAT(local->files, IsEmpty()) << "rows that name no contact belong to none";
}

}  // namespace

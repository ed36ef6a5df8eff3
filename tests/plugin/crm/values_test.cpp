// The address and telephone values: their derived texts from tables of addresses and numbers, and
// the same values read and written through the runtime by selector.

#include <gmock/gmock.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/collections.h"
#include "plugin/crm/address_value.h"
#include "plugin/crm/telephone_value.h"

namespace {

using qv::crm::Address;
using qv::crm::Telephone;
using Text = std::optional<std::string>;

// Checks the address and telephone values in two ways: directly, from tables of field values, and
// through the runtime by class name and selector. In the tables, a row of AddressFields becomes an
// Address through makeAddress, and a parameterised test compares one derived text or flag with the
// row's expected result. The runtime tests start from newInstance, box texts with text and unbox
// the answers with textOf, so that an absent value and a value of the wrong kind can be told
// apart. Notices records which derived keys are announced when a setter runs. Absent and
// zero-length texts are separate inputs throughout, though the derived texts treat them alike.
struct AddressFields {
  Text type = {}, street1 = {}, street2 = {}, city = {}, state = {}, postalCode = {}, zipPlus = {},
       country = {};
};

// Copies field by field, so a member added to AddressFields must be copied here too, or rows that
// set it would test an absent value. Gives null when no address could be made, which is why the
// tests assert the pointer before they use it.
std::shared_ptr<Address> makeAddress(const AddressFields& fields) {
  auto address = Address::make();
  if (!address) return nullptr;
  address->type = fields.type;
  address->street1 = fields.street1;
  address->street2 = fields.street2;
  address->city = fields.city;
  address->state = fields.state;
  address->postalCode = fields.postalCode;
  address->zipPlus = fields.zipPlus;
  address->country = fields.country;
  return address;
}

// The base row of both text tables. It leaves out type and street2, so that adding street2 is a
// one-field change that moves formattedLines from four lines to the form with a shared last line.
const AddressFields kSpringfield{.street1 = "1 Main St",
                                 .city = "Springfield",
                                 .state = "IL",
                                 .postalCode = "62701",
                                 .zipPlus = "1234",
                                 .country = "USA"};

// Takes the fields by value, so the change lands in a copy and kSpringfield stays as it is for the
// other rows. The member pointer picks the field: with(kSpringfield, &AddressFields::zipPlus, "")
// gives the same address with a zero-length zipPlus.
AddressFields with(AddressFields fields, Text AddressFields::*field, Text value) {
  fields.*field = std::move(value);
  return fields;
}

// --- empty -------------------------------------------------------------------------------------

struct EmptyCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  std::string label;
  AddressFields fields;
  bool empty;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failure would print the row as raw bytes.
void PrintTo(const EmptyCase& row, std::ostream* out) {
  *out << row.label;
}

class AddressEmpty : public ::testing::TestWithParam<EmptyCase> {};

// The type alone does not make an address count as filled, and neither do texts of zero length:
// both give true, just as an address with no values does.
TEST_P(AddressEmpty, CountsEveryValueButTheType) {
  const auto address = makeAddress(GetParam().fields);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->empty(), GetParam().empty);
}

// Each of the seven fields that count has a row in which it stands alone, so a field dropped from
// the check fails the row that bears its name.
INSTANTIATE_TEST_SUITE_P(
    Values, AddressEmpty,
    ::testing::Values(EmptyCase{"everyValueAbsent", {}, true},
                      EmptyCase{"onlyAType", {.type = "Home"}, true},
                      EmptyCase{
                          "zeroLengthTexts", {.street1 = "", .city = "", .country = ""}, true},
                      EmptyCase{"onlyStreet1", {.street1 = "1 Main St"}, false},
                      EmptyCase{"onlyStreet2", {.street2 = "Apt 2"}, false},
                      EmptyCase{"onlyCity", {.city = "Springfield"}, false},
                      EmptyCase{"onlyState", {.state = "IL"}, false},
                      EmptyCase{"onlyPostalCode", {.postalCode = "62701"}, false},
                      EmptyCase{"onlyZipPlus", {.zipPlus = "1234"}, false},
                      EmptyCase{"onlyCountry", {.country = "USA"}, false}),
    [](const auto& row) { return row.param.label; });

// --- formattedLines and googleAddress ------------------------------------------------------------

struct TextCase {
  std::string label;
  AddressFields fields;
  // Compared character by character, with the line breaks and trailing spaces that remain when a
  // later part is absent.
  std::string expected;
};

void PrintTo(const TextCase& row, std::ostream* out) {
  *out << row.label;
}

class FormattedLines : public ::testing::TestWithParam<TextCase> {};

// The order is street1, street2, city with state, postal code with zipPlus, then country. Each
// part that has text brings its own separator, so an absent part leaves no blank line.
TEST_P(FormattedLines, GivesThePostalForm) {
  const auto address = makeAddress(GetParam().fields);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->formattedLines(), GetParam().expected);
}

// The country normally gets its own line. When street1, street2 and the city line all stand above
// the postal code, it joins the postal line after a comma and two spaces, as in "62701+1234,
// USA", and that separator is written even without a country. zipPlus shows only behind a postal
// code: city, zipPlus and country alone give "Springfield\nUSA". A city without a state still ends
// its line.
INSTANTIATE_TEST_SUITE_P(
    Values, FormattedLines,
    ::testing::Values(
        TextCase{"fourLines", kSpringfield, "1 Main St\nSpringfield, IL\n62701+1234\nUSA"},
        TextCase{"threeLinesAboveSharesTheLastLine",
                 with(kSpringfield, &AddressFields::street2, "Apt 2"),
                 "1 Main St\nApt 2\nSpringfield, IL\n62701+1234,  USA"},
        TextCase{"onlyStateAndCountry", {.state = "IL", .country = "USA"}, "IL\nUSA"},
        TextCase{"cityWithoutState", {.city = "Springfield"}, "Springfield\n"},
        TextCase{"postalCodeWithoutZipPlus", with(kSpringfield, &AddressFields::zipPlus, ""),
                 "1 Main St\nSpringfield, IL\n62701\nUSA"},
        TextCase{"zipPlusWithoutPostalCode",
                 {.city = "Springfield", .zipPlus = "1234", .country = "USA"},
                 "Springfield\nUSA"},
        TextCase{"threeLinesAboveWithoutCountry",
                 {.street1 = "1 Main St", .street2 = "Apt 2", .state = "IL", .postalCode = "62701"},
                 "1 Main St\nApt 2\nIL\n62701,  "},
        TextCase{"zeroLengthTextsWriteNothing",
                 {.street1 = "", .street2 = "Apt 2", .city = "", .state = "IL"},
                 "Apt 2\nIL\n"},
        TextCase{"typeIsNotShown", {.type = "Home", .country = "USA"}, "USA"},
        TextCase{"everyValueAbsent", {}, ""}),
    [](const auto& row) { return row.param.label; });

class GoogleAddress : public ::testing::TestWithParam<TextCase> {};

// The separators are part of the result, so the expected texts keep a trailing space or comma
// where later parts are absent.
TEST_P(GoogleAddress, GivesTheOneLineQuery) {
  const auto address = makeAddress(GetParam().fields);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->googleAddress(), GetParam().expected);
}

// Streets and city form a group that ends in a comma and a space, state and postal code each end
// in a space, and the country ends in nothing. That is why a lone state gives "IL " and a lone
// country "USA". street2 brings its leading space even without street1, which gives " Apt 2, ".
// zipPlus does not appear here, unlike in formattedLines.
INSTANTIATE_TEST_SUITE_P(
    Values, GoogleAddress,
    ::testing::Values(TextCase{"onlyState", {.state = "IL"}, "IL "},
                      TextCase{"streetAndCity",
                               {.street1 = "1 Main St", .city = "Springfield"},
                               "1 Main St Springfield, "},
                      TextCase{"fullAddressLeavesOutZipPlus",
                               with(kSpringfield, &AddressFields::street2, "Apt 2"),
                               "1 Main St Apt 2 Springfield, IL 62701 USA"},
                      TextCase{"onlyStreet2", {.street2 = "Apt 2"}, " Apt 2, "},
                      TextCase{"onlyCountry", {.country = "USA"}, "USA"},
                      TextCase{"zeroLengthStreetAddsNoSeparator",
                               {.street1 = "", .state = "IL", .postalCode = "62701"},
                               "IL 62701 "},
                      TextCase{"everyValueAbsent", {}, ""}),
    [](const auto& row) { return row.param.label; });

// --- displayNumber -------------------------------------------------------------------------------

struct NumberCase {
  std::string label;
  Text type, number, extension;
  std::string expected;
};

void PrintTo(const NumberCase& row, std::ostream* out) {
  *out << row.label;
}

class DisplayNumber : public ::testing::TestWithParam<NumberCase> {};

// The shown text is the type, a colon and a space, the number, then the extension in square
// brackets. An absent or empty type takes the colon away with it, while an absent number leaves
// "Mobile: ".
TEST_P(DisplayNumber, ShowsTheCapitalisedTypeTheNumberAndTheExtension) {
  const NumberCase& c = GetParam();
  auto telephone = Telephone::make();
  ASSERT_TRUE(telephone);
  telephone->type = c.type;
  telephone->number = c.number;
  telephone->extension = c.extension;
  EXPECT_EQ(telephone->displayNumber(), c.expected);
}

// Each word of the type gets a capital first letter and the rest is lowered, so "BUSINESS FAX"
// becomes "Business Fax". The row "éCOLE" needs case mapping by character, because its first
// letter takes two bytes in UTF-8 and a byte-wise change would leave it small. An empty extension
// writes no brackets, the same as an absent one.
INSTANTIATE_TEST_SUITE_P(
    Values, DisplayNumber,
    ::testing::Values(
        NumberCase{"withExtension", "mobile phone", "555-0100", "12",
                   "Mobile Phone: 555-0100 [12]"},
        NumberCase{"emptyExtension", "mobile phone", "555-0100", "", "Mobile Phone: 555-0100"},
        NumberCase{"absentExtension", "Business", "555-0100", std::nullopt, "Business: 555-0100"},
        NumberCase{"upperCaseTypeIsLowered", "BUSINESS FAX", "555-0100", std::nullopt,
                   "Business Fax: 555-0100"},
        NumberCase{"mixedCaseType", "hOME", "555-0100", std::nullopt, "Home: 555-0100"},
        NumberCase{"nonAsciiType", "éCOLE", "555-0100", std::nullopt, "École: 555-0100"},
        NumberCase{"absentTypeShowsTheNumberAlone", std::nullopt, "555-0100", "12",
                   "555-0100 [12]"},
        NumberCase{"emptyTypeShowsTheNumberAlone", "", "555-0100", std::nullopt, "555-0100"},
        NumberCase{"absentNumber", "Mobile", std::nullopt, std::nullopt, "Mobile: "}),
    [](const auto& row) { return row.param.label; });

// --- through the runtime -------------------------------------------------------------------------

objc::Id text(const char* value) {
  // The setters are sent objects here, so a plain text has to be wrapped in a value object first.
  return ns::ValueObject::make(ns::Value(value));
}

// Nil gives nullopt. An object that holds something other than text gives a marker instead, so it
// matches neither nullopt nor an expected text and the comparison fails visibly.
std::optional<std::string> textOf(const objc::Id& object) {
  if (!object) return std::nullopt;
  const ns::Value value = ns::valueOf(object);
  if (const auto* given = value.as<std::string>()) return *given;
  return "<not text>";
}

// Returns what init answers, not the object that was created, since an Objective-C init may hand
// back a different one. When creation fails, nothing is sent and the caller's assertion reports
// it.
objc::Id newInstance(const char* className) {
  objc::Id object = objc::createInstance(objc::getClass(className));
  if (!object) return nullptr;
  return objc::send<objc::Id>(object, "init");
}

// The same rules as in the tables, now reached by selector: every setter is read back through its
// getter, and both derived texts are built from what the setters stored.
TEST(ValuesThroughTheRuntime, AnAddressIsWrittenAndReadBySelector) {
  const objc::Id address = newInstance("MRPAddress");
  ASSERT_TRUE(address);
  EXPECT_TRUE(objc::send<bool>(address, "empty"));
  // A value that was not set reads as nil, not as an empty text.
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "street1")), std::nullopt);

  objc::send<void>(address, "setType:", text("Home"));
  EXPECT_TRUE(objc::send<bool>(address, "empty"));
  objc::send<void>(address, "setStreet1:", text("1 Main St"));
  objc::send<void>(address, "setCity:", text("Springfield"));
  objc::send<void>(address, "setState:", text("IL"));
  objc::send<void>(address, "setPostalCode:", text("62701"));
  objc::send<void>(address, "setZipPlus:", text("1234"));
  objc::send<void>(address, "setCountry:", text("USA"));

  EXPECT_FALSE(objc::send<bool>(address, "empty"));
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "type")), "Home");
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "street1")), "1 Main St");
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "city")), "Springfield");
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "state")), "IL");
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "postalCode")), "62701");
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "zipPlus")), "1234");
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "country")), "USA");
  EXPECT_EQ(objc::send<std::string>(address, "formattedLines"),
            "1 Main St\nSpringfield, IL\n62701+1234\nUSA");
  EXPECT_EQ(objc::send<std::string>(address, "googleAddress"),
            "1 Main St Springfield, IL 62701 USA");

  // Adding street2 puts a third line above the postal code, so the country moves from its own line
  // to the end of the postal line.
  objc::send<void>(address, "setStreet2:", text("Apt 2"));
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "street2")), "Apt 2");
  EXPECT_EQ(objc::send<std::string>(address, "formattedLines"),
            "1 Main St\nApt 2\nSpringfield, IL\n62701+1234,  USA");
}

// A setter tells three inputs apart: nil and the null object clear the value, while an object that
// is not text leaves the earlier value in place.
TEST(ValuesThroughTheRuntime, NilAndTheNullObjectClearAndOtherValuesAreRefused) {
  const objc::Id address = newInstance("MRPAddress");
  ASSERT_TRUE(address);
  // The city is set before the number is sent, so that a refused value can be told from a cleared
  // one: afterwards the city must still read "Springfield".
  objc::send<void>(address, "setCity:", text("Springfield"));
  objc::send<void>(address, "setCity:", ns::ValueObject::make(ns::Value(42)));
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "city")), "Springfield");

  objc::send<void>(address, "setCity:", ns::ValueObject::make(ns::Value(nullptr)));
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "city")), std::nullopt);

  objc::send<void>(address, "setCountry:", text("USA"));
  objc::send<void>(address, "setCountry:", nullptr);
  EXPECT_EQ(textOf(objc::send<objc::Id>(address, "country")), std::nullopt);
  // City and country were the only values set, so once both are cleared the address counts as
  // empty again.
  EXPECT_TRUE(objc::send<bool>(address, "empty"));
}

TEST(ValuesThroughTheRuntime, ATelephoneIsWrittenAndReadBySelector) {
  const objc::Id telephone = newInstance("MRPTelephone");
  ASSERT_TRUE(telephone);
  EXPECT_EQ(textOf(objc::send<objc::Id>(telephone, "number")), std::nullopt);
  objc::send<void>(telephone, "setType:", text("mobile phone"));
  objc::send<void>(telephone, "setNumber:", text("555-0100"));
  objc::send<void>(telephone, "setExtension:", text("12"));
  EXPECT_EQ(textOf(objc::send<objc::Id>(telephone, "type")), "mobile phone");
  EXPECT_EQ(textOf(objc::send<objc::Id>(telephone, "number")), "555-0100");
  EXPECT_EQ(textOf(objc::send<objc::Id>(telephone, "extension")), "12");
  EXPECT_EQ(objc::send<std::string>(telephone, "displayNumber"), "Mobile Phone: 555-0100 [12]");
}

// Change notices a value's observers saw, by key, in order.
class Notices {
 public:
  // The callback captures this, so a Notices object must stay where it was built while its
  // observations live. The key is captured by value, because the loop's reference ends with each
  // pass.
  Notices(objc::Object& object, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
      observations_.push_back(objc::observeValueForKey(
          object, key, [this, key](const objc::ChangeNotice&) { seen.push_back(key); }));
  }
  // Declared before the observations, so it is destroyed after them and outlives the callbacks
  // that write to it.
  std::vector<std::string> seen;

 private:
  std::vector<objc::Observation> observations_;
};

TEST(ValuesThroughTheRuntime, SettersAnnounceTheDerivedTextsThatDependOnThem) {
  const objc::Id address = newInstance("MRPAddress");
  ASSERT_TRUE(address);
  Notices notices(*address, {"formattedLines", "googleAddress"});

  // zipPlus feeds formattedLines but not googleAddress, so just one key is announced. There is no
  // postal code yet, so the text itself does not change; the notice follows the setter, not a
  // comparison of texts.
  objc::send<void>(address, "setZipPlus:", text("1234"));
  EXPECT_THAT(notices.seen, ::testing::ElementsAre("formattedLines"));
  // Cleared between steps, so each check sees the notices of one setter only.
  notices.seen.clear();
  objc::send<void>(address, "setStreet1:", text("1 Main St"));
  // street1 feeds both texts. The order of the two notices is not part of the rule, so it is not
  // checked.
  EXPECT_THAT(notices.seen, ::testing::UnorderedElementsAre("formattedLines", "googleAddress"));
  notices.seen.clear();
  // The type appears in neither text, so setting it must announce neither.
  objc::send<void>(address, "setType:", text("Home"));
  EXPECT_THAT(notices.seen, ::testing::IsEmpty());

  const objc::Id telephone = newInstance("MRPTelephone");
  ASSERT_TRUE(telephone);
  // All three telephone values feed displayNumber, so three setters give three notices.
  Notices shown(*telephone, {"displayNumber"});
  objc::send<void>(telephone, "setType:", text("Mobile"));
  objc::send<void>(telephone, "setNumber:", text("555-0100"));
  objc::send<void>(telephone, "setExtension:", text("12"));
  EXPECT_THAT(shown.seen,
              ::testing::ElementsAre("displayNumber", "displayNumber", "displayNumber"));
}

}  // namespace

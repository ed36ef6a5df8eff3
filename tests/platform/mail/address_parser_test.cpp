// The client's address parser, in C++ and through the runtime's "EAEmailAddressParser" as the
// plug-in calls it.

#include "platform/mail/address_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mail/lists.h"
#include "platform/objc/runtime.h"

namespace {

// Looks the class up by name and sends the selector as text, so a renamed class or method fails
// here even if the C++ functions still work.
std::string sendText(const char* selector, const std::string& argument) {
  return objc::send<std::string>(objc::getClass(mail::kAddressParserClassName), selector, argument);
}

struct AddressCase {
  const char* name;
  const char* text;
  const char* raw;          // rawAddressFromFullAddress:
  // Where the text gives no name, the address itself is expected.
  const char* displayName;  // displayNameFromAddress:
};

// Text without a complete address gives two empty strings, not an error. Of several addresses the
// first counts, also inside a group. In the encoded name, =E9 is the ISO-8859-1 byte for é and the
// underscore stands for a space.
const AddressCase kAddressCases[] = {
    {"NameAndAngleAddress", "Jane Doe <jane@example.com>", "jane@example.com", "Jane Doe"},
    {"CaseKept", "Jane Doe <Jane.Doe@Example.COM>", "Jane.Doe@Example.COM", "Jane Doe"},
    {"BareAddress", "jane@example.com", "jane@example.com", "jane@example.com"},
    {"AngleOnly", "<jane@example.com>", "jane@example.com", "jane@example.com"},
    {"QuotedNameWithComma", "\"Doe, Jane\" <jane@example.com>", "jane@example.com", "Doe, Jane"},
    {"CommentName", "jane@example.com (Jane Doe)", "jane@example.com", "Jane Doe"},
    {"EncodedName", "=?ISO-8859-1?Q?Andr=E9_L=E9vy?= <andre@example.fr>", "andre@example.fr",
     "André Lévy"},
    {"FirstOfAList", "a@example.com, B <b@example.com>", "a@example.com", "a@example.com"},
    {"FirstMemberOfAGroup", "Team: Carla <carla@example.com>, d@example.com;", "carla@example.com",
     "Carla"},
    {"MissingClosingAngle", "Jane <jane@example.com", "jane@example.com", "Jane"},
    {"Empty", "", "", ""},
    {"NoAddress", "not an address", "", ""},
    {"EmptyAngles", "<>", "", ""},
    {"NoDomain", "jane@", "", ""},
    {"Punctuation", "@@@,,,<<", "", ""},
};

class AddressForms : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressForms, RawAddressAndDisplayName) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(sendText("rawAddressFromFullAddress:", c.text), c.raw);
  EXPECT_EQ(sendText("displayNameFromAddress:", c.text), c.displayName);
}

// The name field becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Parser, AddressForms, ::testing::ValuesIn(kAddressCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct ListCase {
  const char* name;
  const char* text;
  // The expected entries in order, each as a full address with its name if it has one.
  std::vector<std::string> full;
};

// A group dissolves into its members at the place where it stood: its name, colon and semicolon
// vanish, so the second case yields four entries. A comma inside quotes does not split, and a name
// given as a comment moves in front of the address.
const ListCase kListCases[] = {
    {"QuotedCommaStaysOneAddress",
     "\"Doe, Jane\" <jane@example.com>, bob@example.org",
     {"\"Doe, Jane\" <jane@example.com>", "bob@example.org"}},
    {"GroupMembersInPlace",
     "first@example.com, Team: Carla <carla@example.com>, d@example.com;, last@example.com",
     {"first@example.com", "Carla <carla@example.com>", "d@example.com", "last@example.com"}},
    {"EmptyGroup", "Undisclosed recipients:;", {}},
    {"CommentBecomesName", "jane@example.com (Jane Doe)", {"Jane Doe <jane@example.com>"}},
    {"CaseKept", "A <A@Example.COM>, b@EXAMPLE.org", {"A <A@Example.COM>", "b@EXAMPLE.org"}},
    {"Nothing", "", {}},
    {"Junk", ";;;:::", {}},
};

class AddressLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddressLists, SplitIntoFullAddresses) {
  const ListCase& c = GetParam();
  const objc::Id list = objc::send<objc::Id>(objc::getClass(mail::kAddressParserClassName),
                                             "addressListFromString:", std::string(c.text));
  EXPECT_EQ(mail::stringsOf(list), c.full);
  // Asked by message as well, so the result is also checked as the runtime object that a plug-in
  // would get.
  EXPECT_EQ(objc::send<unsigned long>(list, "count"), c.full.size());
}

INSTANTIATE_TEST_SUITE_P(Parser, AddressLists, ::testing::ValuesIn(kListCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Unlike addressListFromString:, normalizing keeps the group's name and end mark; here it only
// puts a space after the comma.
TEST(AddressParser, NormalizedListKeepsGroupsAndQuotes) {
  EXPECT_EQ(mail::normalizedAddressList("Team: a@example.com,\"Doe, J\" <j@example.com>;"),
            "Team: a@example.com, \"Doe, J\" <j@example.com>;");
  EXPECT_EQ(mail::normalizedAddressList("no address here"), "");
}

TEST(AddressParser, FormatQuotesNamesThatNeedIt) {
  EXPECT_EQ(mail::formatAddress("Morgan Ellery", "morgan@example.com"),
            "Morgan Ellery <morgan@example.com>");
  // Without the quotes the comma would read as the end of one address.
  EXPECT_EQ(mail::formatAddress("Ellery, Morgan", "morgan@example.com"),
            "\"Ellery, Morgan\" <morgan@example.com>");
  // An empty name leaves the bare address, without angle brackets.
  EXPECT_EQ(mail::formatAddress("", "morgan@example.com"), "morgan@example.com");
  // What is formatted reads back as the same name and address.
  auto parsed = mail::parseAddress(mail::formatAddress("Say \"Hi\", Bo", "bo@example.com"));
  // The name holds both quotes and a comma, so formatting has to escape the inner quotes and
  // parsing has to undo that.
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->displayName, "Say \"Hi\", Bo");
  EXPECT_EQ(parsed->address, "bo@example.com");
}

// The text opens with a valid address, so an empty result shows that the whole text is refused and
// not just its long tail. It is 15 + 71680 = 71695 characters.
TEST(AddressParser, OverlongTextHoldsNoAddress) {
  std::string text = "a@example.com, ";
  text += std::string(70 * 1024, 'x');
  EXPECT_TRUE(mail::parseAddressList(text).empty());
}

struct LegalCase {
  const char* name;
  const char* text;
  bool legal;
};

// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const LegalCase& c, std::ostream* os) { *os << c.name; }

class LegalAddresses : public ::testing::TestWithParam<LegalCase> {};

TEST_P(LegalAddresses, OnlyOneBareAddressIsLegal) {
  const auto& c = GetParam();
  EXPECT_EQ(mail::isLegalEmailAddress(c.text), c.legal);
  // The selector must agree with the C++ function on every row.
  EXPECT_EQ(objc::send<bool>(objc::getClass(mail::kAddressParserClassName), "isLegalEmailAddress:",
                             std::string(c.text)),
            c.legal);
}

INSTANTIATE_TEST_SUITE_P(
    Parser, LegalAddresses,
    ::testing::Values(LegalCase{"Bare", "jo@bloggs.test", true},
                      LegalCase{"CaseAndPlus", "Jo.Bloggs+crm@Bloggs.Test", true},
                      LegalCase{"WithName", "Jo <jo@bloggs.test>", false},
                      LegalCase{"Angles", "<jo@bloggs.test>", false},
                      LegalCase{"TwoAddresses", "jo@bloggs.test, sam@smith.test", false},
                      LegalCase{"NoDomainDot", "jo@localhost", false},
                      LegalCase{"TrailingDot", "jo@bloggs.", false},
                      LegalCase{"NoLocalPart", "@bloggs.test", false},
                      LegalCase{"TwoAts", "jo@x@bloggs.test", false},
                      LegalCase{"Space", "jo bloggs@bloggs.test", false},
                      LegalCase{"TrailingNewline", "jo@bloggs.test\n", false},
                      LegalCase{"Empty", "", false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

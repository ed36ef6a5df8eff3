// The test whether an address is one of the user's own.

#include <gtest/gtest.h>

#include <string>

#include "platform/mail/account.h"
#include "plugin/core/hooks/mf_mail_account_mrp.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"

namespace {

// The initialiser runs before main, so the environment is registered in time for its SetUp to run
// ahead of the first test. GoogleTest owns and deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new qvtest::GraftedHooks);

// The accounts are shared by the whole process, so each test sets them up afresh and the
// destructor empties them again.
class OwnAddress : public ::testing::Test {
 protected:
  OwnAddress() {
    mail::configureMailAccounts(
        {{.name = "Work",
          .fullUserName = "Ann Example",
          .emailAddresses = {"ann@example.com", "Sales@Example.com"}},
         {.name = "Home", .fullUserName = "Ann", .emailAddresses = {"ann.home@example.net"}}});
  }
  ~OwnAddress() override { mail::setMailAccounts({}); }
};

struct AddressCase {
  const char* address;
  bool own;
};

TEST_F(OwnAddress, ComparesWholeLowerCasedBareAddressesOnEveryRelease) {
  const AddressCase cases[] = {
      {"", false},
      {"nobody@example.com", false},
      {"ann@example.com", true},
      {"ANN@EXAMPLE.COM", true},
      {"Ann Example <Ann@Example.com>", true},
      {"\"Example, Ann\" <ann@example.com>", true},
      {"sales@example.com", true},
      {"ann.home@example.net", true},
      {"ann@example.co", false},
      {"nn@example.com", false},
      {"ann@example.com.evil", false},
      {"not an address", false},
  };
  // The release is an argument here, so one process can cover several of them, although the
  // environment has fixed it at 13.
  for (const long release : {9L, 11L, 12L, 13L}) {
    for (const auto& c : cases) {
      EXPECT_EQ(qv::core::isEmailAddressForUser(c.address, release), c.own)
          << '"' << c.address << "\" on 10." << release;
    }
  }
}

// Goes through the runtime by selector instead of calling the function, so it also depends on the
// load steps that the environment ran.
TEST_F(OwnAddress, TheGraftedClassMethodAnswers) {
  objc::Class* accounts = objc::getClass("MFMailAccount");
  EXPECT_TRUE(objc::send<bool>(
      accounts, "isEmailAddressForQuorvellaUser:", std::string("Ann <ANN@example.com>")));
  EXPECT_FALSE(
      objc::send<bool>(accounts, "isEmailAddressForQuorvellaUser:", std::string("x@example.com")));
}

// Doesn't use the fixture, so it empties the accounts itself.
TEST(OwnAddressWithoutAccounts, IsNeverOwn) {
  mail::setMailAccounts({});
  EXPECT_FALSE(qv::core::isEmailAddressForUser("ann@example.com", 13));
}

// Lowering only the ASCII letters would leave the Ä as it is.
TEST(Lowercased, FollowsUnicode) {
  EXPECT_EQ(qv::core::lowercased("ÄNN@Example.COM"), "änn@example.com");
}

}  // namespace

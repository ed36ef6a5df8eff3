// The recent-contacts library: what a look-up by address, domain, sending address and kinds finds.

#include "platform/mail/recent_contacts.h"

#include <gmock/gmock.h>

#include "platform/foundation/collections.h"

namespace {

using mail::RecentContact;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The library under test is the process-wide default instance, so it is emptied both before and
// after each test. Otherwise recents from one test would turn up in the look-ups of another.
class RecentContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library = mail::RecentContactsLibrary::defaultInstance();
    ASSERT_TRUE(library);
    library->removeAll();
  }
  void TearDown() override { library->removeAll(); }

  // Gives the display names in the library's own order, so tests can check ranking too. An empty
  // sending address doesn't narrow the look-up, whereas an empty list of kinds matches nothing.
  std::vector<std::string> namesFor(std::string_view address, std::string_view sending = {},
                                    std::vector<std::string> kinds = {"email"},
                                    std::string_view domain = mail::kRecentsDomainMail) {
    std::vector<std::string> names;
    for (const auto& recent : library->recentsMatching(address, domain, sending, kinds))
      names.push_back(recent.displayName);
    return names;
  }

  std::shared_ptr<mail::RecentContactsLibrary> library;
};

// The order of recording is part of the test, since results come latest first. Of the five
// recents, one differs by address, one by kind and one by domain, which leaves two for the default
// look-up.
TEST_F(RecentContactsTest, ALookUpFindsTheAddressInItsDomainAndKindsLatestFirst) {
  library->record({.address = "mira@oven.example", .displayName = "Mira Oven"});
  library->record({.address = "other@oven.example", .displayName = "Other"});
  library->record({.address = "Mira@Oven.example",
                   .displayName = "Mira T. Oven",
                   .sendingAddress = "me@own.example"});
  library->record({.address = "mira@oven.example", .displayName = "Phone Mira", .kind = "phone"});
  library->record(
      {.address = "mira@oven.example", .displayName = "Elsewhere", .domain = "com.other"});

  EXPECT_THAT(namesFor("MIRA@oven.example"), ElementsAre("Mira T. Oven", "Mira Oven"))
      << "letter case ignored; other kinds and domains left out";
  // Naming a sending address keeps only recents recorded with it, so "Mira Oven", which has none,
  // drops out.
  EXPECT_THAT(namesFor("mira@oven.example", "me@own.example"), ElementsAre("Mira T. Oven"));
  // With both kinds asked for, the phone entry joins the list and leads it, having been recorded
  // after the two email entries.
  EXPECT_THAT(namesFor("mira@oven.example", "", {"email", "phone"}),
              ElementsAre("Phone Mira", "Mira T. Oven", "Mira Oven"));
  EXPECT_THAT(namesFor("mira@oven.example", "", {}), IsEmpty());
  EXPECT_THAT(namesFor("nobody@oven.example"), IsEmpty());
}

// Address without regard to case, together with the sending address, tells recents apart here. The
// third record matches the first, so it renames that entry and moves it to the front; the second
// has its own sending address and stays separate. Three records thus give two names.
TEST_F(RecentContactsTest, SeeingARecentAgainMovesItUpWithItsNewName) {
  library->record({.address = "mira@oven.example", .displayName = "Mira"});
  library->record({.address = "mira@oven.example", .displayName = "Mira", .sendingAddress = "a@x"});
  library->record({.address = "MIRA@oven.example", .displayName = "Mira Tal Oven"});
  EXPECT_THAT(namesFor("mira@oven.example"), ElementsAre("Mira Tal Oven", "Mira"));
}

TEST_F(RecentContactsTest, TheRuntimeLookUpAnswersRecentObjects) {
  library->record({.address = "mira@oven.example", .displayName = "Mira Tal Oven"});
  objc::Class* cls = objc::getClass(mail::kRecentContactsLibraryClassName);
  const auto shared = objc::send<objc::Id>(cls, "defaultInstance");
  // The runtime class method and the C++ accessor must give the same object, or the contact
  // recorded above through C++ would not be found through messages.
  EXPECT_EQ(shared, objc::Id(library));
  // The kinds travel as an object wrapping an array, since the runtime call takes an object where
  // the C++ call takes a vector of strings.
  const objc::Id kinds = ns::ValueObject::make(ns::Array{"email"});
  const auto found = ns::objectsOf(objc::send<objc::Id>(
      shared, "recentsMatchingAddress:inDomain:sendingAddress:kinds:", "mira@oven.example",
      "com.apple.mail", "", kinds));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(objc::send<std::string>(found[0], "displayName"), "Mira Tal Oven");
  EXPECT_EQ(objc::send<std::string>(found[0], "address"), "mira@oven.example");
  EXPECT_EQ(objc::send<std::string>(found[0], "kind"), "email");
  // A null kinds object acts like an empty list and gives an empty result.
  EXPECT_TRUE(ns::objectsOf(objc::send<objc::Id>(
                                shared, "recentsMatchingAddress:inDomain:sendingAddress:kinds:",
                                "mira@oven.example", "com.apple.mail", "", objc::Id()))
                  .empty())
      << "no kinds, no match";
}

}  // namespace

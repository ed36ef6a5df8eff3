// The record base and the CRM user, made from cache objects and read through the runtime.

#include "plugin/crm/user_record.h"

#include <gmock/gmock.h>

#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "plugin/crm/model_object.h"

namespace {

using qv::crm::User;

// GoogleTest builds a new fixture for each test, so every test starts with its own coordinator and
// context, and rows from one test never reach another.
class UserRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    // A fatal failure here leaves SetUp and GoogleTest skips the test body, so the dereference of
    // model below only runs after a successful load.
    ASSERT_TRUE(model) << model.error();
    auto coordinator =
        std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    cache = cd::Context::make(coordinator);
  }

  // Sets neither a postal code nor groups, which the first test relies on to see unset values. Ids
  // may repeat within one context, as the equality test needs.
  std::shared_ptr<cd::ManagedObject> userRow(std::int64_t id, const char* first, const char* last) {
    auto row = cache->insert("User");
    row->setValue("Id", id);
    row->setValue("FirstName", first);
    row->setValue("LastName", last);
    row->setValue("City", "Berlin");
    return row;
  }

  std::shared_ptr<cd::Context> cache;
};

TEST_F(UserRecordTest, AUserTakesItsValuesFromItsRow) {
  const auto user = User::make(userRow(7, "Ada", "Lovelace"));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->identifier(), 7);
  EXPECT_EQ(objc::send<long long>(user, "identifier"), 7);
  EXPECT_EQ(objc::send<std::string>(user, "firstName"), "Ada");
  EXPECT_EQ(objc::send<std::string>(user, "city"), "Berlin");
  // The row never received a postal code, and the getter answers with an empty string.
  EXPECT_EQ(objc::send<std::string>(user, "postalCode"), "");
  EXPECT_EQ(objc::send<objc::Id>(user, "groups"), nullptr)
      << "unknown until the client learns them";
  EXPECT_FALSE(objc::send<bool>(user, "administrator"));

  // The setter takes an object, so the array travels boxed. Reading it back through both the C++
  // member and the getter shows that the two views agree.
  objc::send<void(objc::Id)>(user, "setGroups:", objc::Id(ns::ValueObject::make(ns::Array{1, 3})));
  EXPECT_THAT(*user->groups, ::testing::ElementsAre(1, 3));
  EXPECT_EQ(ns::valueOf(objc::send<objc::Id>(user, "groups")), ns::Value(ns::Array{1, 3}));

  const auto none = User::make(nullptr);
  EXPECT_EQ(none->identifier(), 0) << "a new local record";
}

TEST_F(UserRecordTest, FullNamesHaveNoStrayBlanks) {
  // The separating blank appears only when both parts are non-empty: "Ada" with "" must give
  // "Ada", not "Ada" plus a trailing blank.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Ada", "Lovelace", "Ada Lovelace"},
      {"Ada", "", "Ada"},
      {"", "Lovelace", "Lovelace"},
      {"", "", ""}};
  for (const auto& [first, last, full] : cases) {
    const auto user = User::make(userRow(1, first, last));
    EXPECT_EQ(objc::send<std::string>(user, "fullName"), full) << first << "|" << last;
  }
}

TEST_F(UserRecordTest, UsersAreEqualByIdentifier) {
  const auto ada = User::make(userRow(7, "Ada", "Lovelace"));
  const auto sameId = User::make(userRow(7, "Someone", "Else"));
  const auto grace = User::make(userRow(9, "Grace", "Hopper"));
  EXPECT_TRUE(objc::send<bool>(ada, "isEqual:", objc::Id(sameId)));
  EXPECT_FALSE(objc::send<bool>(ada, "isEqual:", objc::Id(grace)));
  // The boxed number 7 matches ada's identifier yet must compare unequal, because it is not a
  // user.
  EXPECT_FALSE(objc::send<bool>(ada, "isEqual:", objc::Id(ns::ValueObject::make(7))));
}

TEST_F(UserRecordTest, TheBaseRecordWritesNothingIntoTheCache) {
  const objc::Id record = objc::make(objc::getClass(qv::crm::kModelObjectClassName));
  // The returned object is ignored, so the checks below read the instance made above.
  objc::send<objc::Id>(record, "initWithManagedObject:", objc::Id(userRow(42, "A", "B")));
  EXPECT_EQ(objc::send<long long>(record, "identifier"), 42);
  EXPECT_EQ(objc::send<std::string>(record, "identifierKeyName"), "Id");
  EXPECT_EQ(objc::send<objc::Id>(record, "managedObject"), nullptr);
}

}  // namespace

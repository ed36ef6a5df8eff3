// A message's CRM person: made once from the address the lookup rules choose, in the CRM cache
// the plug-in's principal instance holds, and kept for the message.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/account.h"
#include "platform/objc/runtime.h"
#include "plugin/core/principal/product_facts.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"

namespace {

using objc::Id;

// A model that fails to load is recorded as a test failure with its error text, and the result is
// then null.
std::shared_ptr<cd::Context> makeCache() {
  auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
  EXPECT_TRUE(model) << (model ? "" : model.error());
  if (!model) return nullptr;
  return cd::Context::make(
      std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model)));
}

// The principal instance, as far as a message's person needs it: the CRM cache it holds. It is
// defined before the load steps run, so the plug-in's own principal class (which would start the
// whole plug-in) is not made in this program.
struct Principal {
  // A static inside the function is built on first use, so the method bodies below can reach it
  // without depending on the order in which globals are set up.
  static Principal& shared() {
    static Principal principal;
    return principal;
  }
  std::shared_ptr<cd::Context> cache;
  Id instance;
};

class FakePrincipal : public ::testing::Environment {
 public:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    Principal::shared().cache = makeCache();
    objc::Class* cls = objc::defineClass(
        {.name = std::string(qv::core::kExternalClassName), .setup = [](objc::Class& made) {
           // sharedInstance is a class method and so goes on the metaclass, while moc is added to
           // the class itself.
           objc::addMethod(
               made.metaclass(), objc::sel("sharedInstance"),
               objc::imp([](objc::Class&, objc::SEL) { return Principal::shared().instance; }));
           objc::addMethod(&made, objc::sel("moc"), objc::imp([](objc::Object&, objc::SEL) -> Id {
             return Principal::shared().cache;
           }));
         }});
    ASSERT_NE(cls, nullptr);
    Principal::shared().instance = objc::make(cls);
  }
  // Lets go of the cache and the instance here, not during the destruction of statics at exit.
  void TearDown() override { Principal::shared() = {}; }
};

// GoogleTest owns both environments, sets them up in the order of registration and tears them down
// in reverse. This line must therefore stay above the next, so that the principal class exists
// before the hooks are set up.
const auto* const kPrincipal = ::testing::AddGlobalTestEnvironment(new FakePrincipal);
const auto* const kHooks = ::testing::AddGlobalTestEnvironment(new qvtest::GraftedHooks);

// Anything that is not a string yields a marker text, so a wrong kind of value fails the
// comparison readably instead of dereferencing null.
std::string textOf(const Id& object) {
  const ns::Value value = ns::valueOf(object);
  const auto* text = value.as<std::string>();
  return text != nullptr ? *text : std::string("(not a text)");
}

class MessagePerson : public ::testing::Test {
 protected:
  void SetUp() override {
    mail::configureMailAccounts(
        {{.name = "Work", .fullUserName = "Ann Own", .emailAddresses = {"ann@own.test"}}});
  }
  void TearDown() override { mail::setMailAccounts({}); }
};

// The caller's headers must each end in CRLF, because the subject line is appended directly after
// them.
std::shared_ptr<mail::Message> message(const std::string& headers) {
  return qvtest::messageFrom(headers + "Subject: Hello\r\n\r\nHello there.\r\n");
}

TEST_F(MessagePerson, IsMadeOnceFromTheChosenAddressInThePrincipalsCache) {
  const auto received = message(
      "From: Bo Lind <bo@lind.test>\r\nReply-To: Desk <desk@lind.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(received);
  const Id person = objc::send<Id>(received, "quorvellaCustomer");
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(objc::className(person.get()), "MRPCustomer");
  EXPECT_EQ(textOf(objc::send<Id>(person, "email")), "desk@lind.test") << "Reply-To wins";
  EXPECT_EQ(textOf(objc::send<Id>(person, "emailComment")), "Desk");
  EXPECT_EQ(objc::send<Id>(person, "moc"), Id(Principal::shared().cache));
  EXPECT_EQ(objc::send<Id>(received, "customer"), person) << "kept on the message";
  EXPECT_EQ(objc::send<Id>(received, "quorvellaCustomer"), person) << "made once";
  EXPECT_EQ(objc::send<Id>(received, "parseOtherInfoForQuorvellaCustomer"), person);
}

TEST_F(MessagePerson, AMessageTheUserSentGetsItsFirstRecipient) {
  const auto sent =
      message("From: Ann Own <ann@own.test>\r\nTo: Cy <cy@far.test>, di@far.test\r\n");
  ASSERT_TRUE(sent);
  const Id person = objc::send<Id>(sent, "quorvellaCustomer");
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(textOf(objc::send<Id>(person, "email")), "cy@far.test");
}

TEST_F(MessagePerson, TwoMessagesOfOneAddressTextShareTheRecordAndAPersonSetStays) {
  const auto first = message("From: Bo Lind <bo@lind.test>\r\nTo: ann@own.test\r\n");
  const auto second = message("From: Bo Lind <bo@lind.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(objc::send<Id>(first, "quorvellaCustomer"), objc::send<Id>(second, "quorvellaCustomer"))
      << "the record cache gives one record per address text";

  const auto chosen = message("From: Eve <eve@else.test>\r\nTo: ann@own.test\r\n");
  ASSERT_TRUE(chosen);
  const Id set = objc::send<Id>(first, "quorvellaCustomer");
  objc::send<void(Id)>(chosen, "setCustomer:", set);
  EXPECT_EQ(objc::send<Id>(chosen, "quorvellaCustomer"), set) << "a person already set is kept";
}

}  // namespace

// Teardowns grafted from providers that end in a base call: they run once and reach the mail
// client's teardown, also for instances of subclasses of the class they were grafted onto.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "plugin/core/swizzle.h"
#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

using ::testing::ElementsAre;
using testing::freshName;
using ::testing::IsEmpty;
using testing::makeClass;
using testing::ProviderBuilder;

// Records which teardowns ran, in order, and what the runtime logged meanwhile.
class Teardown : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = objc::setLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      runtimeLog_.emplace_back(line);
    });
  }
  void TearDown() override { objc::setLogSink(std::move(previousSink_)); }

  // A teardown that notes `label` and then calls its base class's (the class above `owner`).
  const objc::Imp* teardownNoting(std::string label, objc::Class* const& owner) {
    return objc::imp([this, label, &owner](objc::Object& self, objc::SEL) {
      note(label);
      objc::sendSuper<void>(self, owner->superclass(), "dealloc");
    });
  }

  // A mail-client class with a teardown of its own.
  objc::Class* mailClass(objc::Class*& slot, objc::Class* superclass, const std::string& name,
                         const std::string& label) {
    slot = makeClass(superclass, name);
    objc::addMethod(slot, objc::sel("dealloc"), teardownNoting(label, slot));
    return slot;
  }

  // A provider whose teardown notes `label` and ends in a base call, as its source would.
  objc::Class* provider(objc::Class*& slot, const std::string& name, const std::string& label) {
    slot = objc::allocateClassPair(swizzleClass(), name);
    objc::addMethod(slot, objc::sel("dealloc"), teardownNoting(label, slot));
    objc::registerClassPair(slot);
    return slot;
  }

  void note(const std::string& label) {
    std::lock_guard lock(mutex_);
    ran_.push_back(label);
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  std::vector<std::string> runtimeLog() {
    std::lock_guard lock(mutex_);
    return runtimeLog_;
  }
  // Makes an instance and lets it go.
  static void release(objc::Class* cls) { objc::Id object = objc::make(cls); }

  objc::Class* mail = nullptr;
  objc::Class* mailBase = nullptr;
  objc::Class* hook = nullptr;
  objc::Class* otherHook = nullptr;

 private:
  std::mutex mutex_;
  std::vector<std::string> ran_;
  std::vector<std::string> runtimeLog_;
  objc::LogSink previousSink_;
};

TEST_F(Teardown, AnExchangedTeardownReachesTheMailTeardownOnceForSubclassInstances) {
  const std::string name = freshName("MailWindow");
  mailClass(mail, objc::rootClass(), name, "mail");
  objc::Class* below = makeClass(mail, freshName("MailWindowBelow"));
  objc::Class* sibling = makeClass(objc::rootClass(), freshName("OtherWindow"));
  swizzle(*provider(hook, name + "_MRP", "hook"));

  release(mail);
  release(below);
  release(sibling);

  EXPECT_THAT(ran(), ElementsAre("hook", "mail", "hook", "mail"));
  EXPECT_THAT(runtimeLog(), IsEmpty()) << "every teardown reached the root's";
}

TEST_F(Teardown, ATeardownOnARuntimeSubclassReachesItsBaseOnceForSubclassInstances) {
  mailClass(mailBase, objc::rootClass(), freshName("MailBundle"), "mail bundle");
  objc::Class* made =
      makeSubclassOf(*provider(hook, freshName("Module") + "_MRP", "module"), mailBase);
  ASSERT_NE(made, nullptr);
  objc::Class* below = makeClass(made, freshName("ModuleBelow"));

  release(made);
  release(below);

  EXPECT_THAT(ran(), ElementsAre("module", "mail bundle", "module", "mail bundle"));
  EXPECT_THAT(runtimeLog(), IsEmpty());
}

TEST_F(Teardown, NestedGraftedTeardownsEachRunOnce) {
  // A runtime subclass of a mail class whose own teardown was exchanged, above another mail class.
  mailClass(mailBase, objc::rootClass(), freshName("MailRoot"), "mail root");
  const std::string name = freshName("MailView");
  mailClass(mail, mailBase, name, "mail view");
  swizzle(*provider(hook, name + "_MRP", "view hook"));
  objc::Class* made =
      makeSubclassOf(*provider(otherHook, freshName("WebView") + "_MRP", "web view"), mail);
  ASSERT_NE(made, nullptr);
  objc::Class* below = makeClass(made, freshName("WebViewBelow"));

  release(below);

  EXPECT_THAT(ran(), ElementsAre("web view", "view hook", "mail view", "mail root"));
  EXPECT_THAT(runtimeLog(), IsEmpty());
}

}  // namespace
}  // namespace qv::core

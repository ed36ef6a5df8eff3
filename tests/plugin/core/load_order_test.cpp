// The hook classes' load steps run in their fixed order whatever order the classes were registered
// in. The classes are registered from static initialisers as a bundle's are, here in the reverse of
// that order, some of them missing as classes not built yet would be.

#include "plugin/core/load_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "plugin/core/swizzle.h"

namespace {

using ::testing::ElementsAreArray;

std::mutex ranMutex;
std::vector<std::string>& ranSteps() {
  static std::vector<std::string> steps;
  return steps;
}
std::vector<std::string> ran() {
  std::lock_guard lock(ranMutex);
  return ranSteps();
}

void noteStep(objc::Class& cls, objc::SEL) {
  std::lock_guard lock(ranMutex);
  ranSteps().push_back(cls.name());
}

// Not built here: they keep their places without holding up the others.
bool builtHere(std::string_view name) {
  return name != "MailApp_MRP" && name != "CommonComposeEditor_MRP";
}

// Providers derive from the engine's class; the optional view controller does not.
std::string superclassOf(std::string_view name) {
  return name == "MRPOptionalViewController" ? "NSObject" : "MRPSwizzle";
}

std::vector<objc::ClassRegistrar> registerInReverse() {
  std::vector<objc::ClassRegistrar> registrars;
  // One class outside the list, registered first.
  registrars.emplace_back(objc::ClassDefinition{
      .name = "UnlistedThing_MRP", .superclass = "MRPSwizzle", .setup = [](objc::Class& cls) {
        qv::core::addLoadStep(cls, objc::imp(&noteStep));
      }});
  for (auto it = qv::core::kLoadOrder.rbegin(); it != qv::core::kLoadOrder.rend(); ++it) {
    if (!builtHere(*it)) continue;
    const std::string name(*it);
    registrars.emplace_back(objc::ClassDefinition{
        .name = name, .superclass = superclassOf(name), .setup = [name](objc::Class& cls) {
          if (name == "MRPSidebarModule_MRP") {
            // As the principal's step does: the preferences hook's step once more.
            qv::core::addLoadStep(cls, objc::imp([](objc::Class& self, objc::SEL selector) {
                                    noteStep(self, selector);
                                    objc::send<void>(objc::getClass("NSPreferences_MRP"), "load");
                                  }));
          } else {
            qv::core::addLoadStep(cls, objc::imp(&noteStep));
          }
        }});
  }
  return registrars;
}

const std::vector<objc::ClassRegistrar> kRegistrars = registerInReverse();

std::vector<std::string> expectedOrder() {
  std::vector<std::string> order;
  for (const auto name : qv::core::kLoadOrder) {
    if (!builtHere(name)) continue;
    order.emplace_back(name);
    if (name == "MRPSidebarModule_MRP") order.emplace_back("NSPreferences_MRP");
  }
  order.emplace_back("UnlistedThing_MRP");
  return order;
}

TEST(LoadOrder, StepsRunInTheirFixedOrderOnceAndALaterClassRunsInItsTurn) {
  // Registered in reverse, yet the runtime's pass over the classes runs them in order.
  objc::runPendingLoadSteps();
  EXPECT_THAT(ran(), ElementsAreArray(expectedOrder()));
  for (const auto name : qv::core::kLoadOrder) {
    if (objc::Class* cls = objc::getClass(name)) {
      EXPECT_EQ(objc::ownMethod(cls->metaclass(), objc::sel("load")), nullptr)
          << name << " must not run in the runtime's own order";
    }
  }

  // Nothing runs twice.
  objc::runPendingLoadSteps();
  EXPECT_EQ(ran().size(), expectedOrder().size());

  // A class set up after the steps ran (a later bundle) runs its step when the runtime loads it.
  objc::defineClass(
      {.name = "MailApp_MRP", .superclass = "MRPSwizzle", .setup = [](objc::Class& c) {
         qv::core::addLoadStep(c, objc::imp(&noteStep));
       }});
  EXPECT_EQ(ran().size(), expectedOrder().size());
  objc::runPendingLoadSteps();
  ASSERT_EQ(ran().size(), expectedOrder().size() + 1);
  EXPECT_EQ(ran().back(), "MailApp_MRP");
}

}  // namespace

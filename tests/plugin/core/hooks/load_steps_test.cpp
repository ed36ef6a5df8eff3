// The bundle's hook classes leave their load steps to the fixed order: none of them defines a
// `+load` of its own, which the runtime would run in the order the object files were linked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "plugin/core/load_order.h"

namespace {

TEST(HookLoadSteps, NoHookClassOfTheBundleRunsInTheRuntimesOwnOrder) {
  std::vector<std::string> built;
  for (const auto name : qv::core::kLoadOrder) {
    objc::Class* cls = objc::getClass(name);
    if (cls == nullptr) continue;
    built.emplace_back(name);
    EXPECT_EQ(objc::ownMethod(cls->metaclass(), objc::sel("load")), nullptr) << name;
  }
  EXPECT_THAT(built,
              ::testing::IsSupersetOf({"ConversationViewController_MRP", "TableViewManager_MRP",
                                       "MessageViewer_MRP", "MRPSidebarModule_MRP", "MCMessage_MRP",
                                       "MFMailAccount_MRP"}));
}

}  // namespace

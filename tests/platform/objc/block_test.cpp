// Block objects: called with the signature they were made for, and with nothing else.

#include "platform/objc/block.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Blocks, RunWithTheirOwnSignatureOnly) {
  objc::runPendingLoadSteps();
  std::string seen;
  // The block writes to seen by reference, so seen shows exactly which invocations ran.
  const objc::Id block = objc::makeBlock<void(objc::Id, bool)>(
      [&](objc::Id, bool notAdded) { seen += notAdded ? "not added;" : "added;"; });
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(objc::className(block.get()), "NSBlock");
  EXPECT_TRUE(objc::invokeBlock<void(objc::Id, bool)>(block, objc::Id(), false));
  EXPECT_FALSE(objc::invokeBlock<void(objc::Id)>(block, objc::Id())) << "another signature";
  EXPECT_FALSE(objc::invokeBlock<void(objc::Id, bool)>(objc::Id(), objc::Id(), true)) << "nil";
  EXPECT_FALSE(
      objc::invokeBlock<void(objc::Id, bool)>(objc::make(objc::rootClass()), objc::Id(), true))
      << "an object that is no block";
  // Only the matching call, which passed false, left a trace. The nil and non-block calls passed
  // true and would have added "not added;".
  EXPECT_EQ(seen, "added;");
  // An empty function still goes through makeBlock; the invocation is what answers false.
  const objc::Id empty = objc::makeBlock<void()>({});
  EXPECT_FALSE(objc::invokeBlock<void()>(empty)) << "a block made without a function";
}

}  // namespace

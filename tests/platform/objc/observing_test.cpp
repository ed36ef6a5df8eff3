// Key-value change notices.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace objc {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Notices : public ::testing::Test {
 protected:
  ChangeObserver recorder(std::string name) {
    return [this, name](const ChangeNotice& notice) {
      seen.push_back(name + (notice.phase == ChangePhase::willChange ? " will " : " did ") +
                     std::string(notice.key) + (&notice.object == object.get() ? "" : " (other)"));
    };
  }

  void change(Object& target, std::string_view key) {
    willChangeValueForKey(target, key);
    didChangeValueForKey(target, key);
  }

  Id object = make(rootClass());
  Id other = make(rootClass());
  std::vector<std::string> seen;
};

TEST_F(Notices, ObserversSeeChangesOfTheirObjectAndKey) {
  Observation first = observeValueForKey(*object, "contact", recorder("first"));
  Observation second =
      observeValueForKey(*object, "contact", recorder("second"), {.willChange = true});
  Observation otherKey = observeValueForKey(*object, "flagged", recorder("flagged"));

  change(*object, "contact");
  change(*other, "contact");
  EXPECT_THAT(seen, ElementsAre("second will contact", "first did contact", "second did contact"));
}

TEST_F(Notices, AResetObservationIsNotCalled) {
  Observation observation = observeValueForKey(*object, "contact", recorder("gone"));
  Observation moved = std::move(observation);
  EXPECT_FALSE(observation);
  moved.reset();
  change(*object, "contact");
  { Observation scoped = observeValueForKey(*object, "contact", recorder("scoped")); }
  change(*object, "contact");
  EXPECT_THAT(seen, IsEmpty());
}

TEST_F(Notices, AnObserverMayRemoveItselfWhileCalled) {
  Observation self;
  self = observeValueForKey(*object, "contact", [&](const ChangeNotice&) {
    seen.push_back("once");
    self.reset();
  });
  change(*object, "contact");
  change(*object, "contact");
  EXPECT_THAT(seen, ElementsAre("once"));
}

TEST_F(Notices, ObserversGoWithTheirObject) {
  Observation observation = observeValueForKey(*object, "contact", recorder("kept"));
  object.reset();
  Id next = make(rootClass());  // may take the freed object's address
  change(*next, "contact");
  EXPECT_THAT(seen, IsEmpty());
}

}  // namespace
}  // namespace objc

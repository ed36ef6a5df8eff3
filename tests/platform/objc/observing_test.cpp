// Key-value change notices.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "tests/platform/objc/support.h"

namespace objc {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Notices : public ::testing::Test {
 protected:
  // Builds an observer that records entries such as "first did contact". The name is captured by
  // value because the observer outlives this call, while the entries go to the fixture's shared
  // list.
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

  // Only the second observer asked for the will phase, so it comes first and alone. The did phase
  // then reaches both in the order they were registered, and the observer of "flagged" hears
  // nothing.
  change(*object, "contact");
  change(*other, "contact");
  EXPECT_THAT(seen, ElementsAre("second will contact", "first did contact", "second did contact"));
}

TEST_F(Notices, AResetObservationIsNotCalled) {
  Observation observation = observeValueForKey(*object, "contact", recorder("gone"));
  Observation moved = std::move(observation);
  EXPECT_FALSE(observation);
  // The move emptied the first variable, so the registration is now ended through this one. The
  // scoped observation further down ends by leaving its block instead.
  moved.reset();
  change(*object, "contact");
  { Observation scoped = observeValueForKey(*object, "contact", recorder("scoped")); }
  change(*object, "contact");
  EXPECT_THAT(seen, IsEmpty());
}

TEST_F(Notices, AnObserverMayRemoveItselfWhileCalled) {
  Observation self;
  // The variable is captured by reference because it receives the observation only after this
  // lambda has been made. By the time a notice arrives it holds the registration to end.
  self = observeValueForKey(*object, "contact", [&](const ChangeNotice&) {
    seen.push_back("once");
    // Ends the registration while its own callback is running, so the sender must cope with its
    // list of observers changing during delivery.
    self.reset();
  });
  change(*object, "contact");
  change(*object, "contact");
  EXPECT_THAT(seen, ElementsAre("once"));
}

TEST_F(Notices, ObserversGoWithTheirObject) {
  Observation observation = observeValueForKey(*object, "contact", recorder("kept"));
  // Drops the only reference, so the object goes while its observation is still held.
  // Registrations filed under a bare address would otherwise pass to the next object placed there.
  object.reset();
  Id next = make(rootClass());  // may take the freed object's address
  change(*next, "contact");
  EXPECT_THAT(seen, IsEmpty());
}

// A class whose "fullName" derives from "first" and "last", "label" from "fullName", and
// "loop" and "again" from each other.
class DependentKeys : public Notices {
 protected:
  void SetUp() override {
    cls = testing::makeClass(rootClass(), "Dependent");
    setKeysAffectingValueForKey(cls, "fullName", {"first", "last"});
    setKeysAffectingValueForKey(cls, "label", {"fullName"});
    setKeysAffectingValueForKey(cls, "loop", {"again"});
    setKeysAffectingValueForKey(cls, "again", {"loop"});
    // Replaces the root object made by the base fixture, whose class declares none of these
    // dependencies. The recorder compares with this member, so it has to be the observed object.
    object = make(cls);
  }

  Class* cls = nullptr;
};

TEST_F(DependentKeys, ANoticeReachesTheKeysDerivedFromIt) {
  Observation full =
      observeValueForKey(*object, "fullName", recorder("full"), {.willChange = true});
  Observation label = observeValueForKey(*object, "label", recorder("label"));
  Observation first = observeValueForKey(*object, "first", recorder("first"));

  change(*object, "first");
  // A change of "first" is sent on to "fullName" and from there to "label", which never names
  // "first" itself. The did phase goes outwards from the changed key; only the fullName observer
  // asked for the will phase.
  EXPECT_THAT(seen, ElementsAre("full will fullName", "first did first", "full did fullName",
                                "label did label"));
  seen.clear();
  change(*object, "last");
  EXPECT_THAT(seen, ElementsAre("full will fullName", "full did fullName", "label did label"));
  seen.clear();
  change(*object, "middle");
  EXPECT_THAT(seen, IsEmpty()) << "no declared dependency";
}

TEST_F(DependentKeys, DependenciesHoldForSubclassesOnly) {
  // The dependencies were declared on the superclass, so this instance shows that they are
  // inherited. The plain object observes the same key but its class is above the declaring one,
  // and it hears nothing.
  object = make(testing::makeClass(cls, "DependentSub"));
  Id plain = make(rootClass());
  Observation subFull = observeValueForKey(*object, "fullName", recorder("sub"));
  Observation plainFull = observeValueForKey(*plain, "fullName", recorder("plain"));
  change(*object, "last");
  change(*plain, "last");
  EXPECT_THAT(seen, ElementsAre("sub did fullName"));
  // The answer includes indirect dependents: "label" is listed because it derives from "fullName",
  // which derives from "first".
  EXPECT_THAT(keysDependingOnKey(cls, "first"), ElementsAre("fullName", "label"));
  EXPECT_THAT(keysDependingOnKey(rootClass(), "first"), IsEmpty());
}

TEST_F(DependentKeys, ACycleSendsEachKeyOnce) {
  Observation loop = observeValueForKey(*object, "loop", recorder("loop"));
  Observation again = observeValueForKey(*object, "again", recorder("again"));
  change(*object, "loop");
  // Following "loop" leads to "again" and back to "loop". A key already reached is not sent again,
  // which both ends the walk and keeps each notice single.
  EXPECT_THAT(seen, ElementsAre("loop did loop", "again did again"));
}

}  // namespace
}  // namespace objc

// Observing a key path through to-one links: the last key's changes on the object reached, link
// changes and following the new object, nil links, the will phase, and ending the observation.

#include "platform/objc/key_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace objc {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An object with a to-one link "customer" (and "manager") it can change with notices.
class Holder final : public Object {
 public:
  explicit Holder(Class* cls) : Object(cls) {}
  Id customer;
  Id manager;

  // Sends the will notice, stores the link, then sends the did notice, so a will-phase observer
  // still reads the old link and a did-phase observer reads the new one. The key must name the
  // same link that the member pointer selects, since nothing here checks that they agree.
  void setLink(Id Holder::*link, const char* key, Id value) {
    willChangeValueForKey(*this, key);
    this->*link = std::move(value);
    didChangeValueForKey(*this, key);
  }
};

// Defined inside a static initialiser because a class lives under its name for the whole process;
// later calls return the class from the first. The two getters make the C++ fields readable by
// selector, which a path needs to step from one object to the next.
Class* holderClass() {
  static Class* cls = [] {
    defineClass(
        {.name = "KeyPathTestHolder", .factory = instanceFactory<Holder>(), .setup = [](Class& c) {
           addMethod(&c, sel("customer"), imp([](Holder& self, SEL) { return self.customer; }));
           addMethod(&c, sel("manager"), imp([](Holder& self, SEL) { return self.manager; }));
         }});
    return getClass("KeyPathTestHolder");
  }();
  return cls;
}

std::shared_ptr<Holder> holder() {
  return std::dynamic_pointer_cast<Holder>(make(holderClass()));
}

// Sends a matched pair of notices without altering any value. Observers act on the notices alone,
// so this is enough to stand for a change of any key.
void change(Object& target, std::string_view key) {
  willChangeValueForKey(target, key);
  didChangeValueForKey(target, key);
}

class KeyPaths : public ::testing::Test {
 protected:
  ChangeObserver recorder() {
    return [this](const ChangeNotice& notice) {
      // The suffix shows whether a notice names the pane or some other object. Expected texts
      // without " (other)" therefore also prove that a change on the linked object is reported as
      // the pane's own, under the whole path.
      seen.push_back(std::string(notice.phase == ChangePhase::willChange ? "will " : "did ") +
                     std::string(notice.key) + (&notice.object == pane.get() ? "" : " (other)"));
    };
  }

  std::shared_ptr<Holder> pane = holder();
  std::shared_ptr<Holder> ada = holder();
  std::shared_ptr<Holder> grace = holder();
  std::vector<std::string> seen;
};

TEST_F(KeyPaths, TheLastKeyOfTheLinkedObjectIsHeardAsThePath) {
  pane->customer = ada;
  // The result has to be kept in a variable: an observation ends when it is destroyed.
  const auto watching = observeValueForKeyPath(*pane, "customer.tasks", recorder());
  change(*ada, "tasks");
  // This is another key on the right object, and the next line is the right key on the wrong
  // object. Neither may be heard, which leaves one entry from three changes.
  change(*ada, "notes");
  change(*pane, "tasks");
  EXPECT_THAT(seen, ElementsAre("did customer.tasks"));
}

TEST_F(KeyPaths, AChangedLinkIsHeardAndTheNewObjectFollowedNotTheOld) {
  pane->customer = ada;
  const auto watching = observeValueForKeyPath(*pane, "customer.tasks", recorder());
  // Replacing the link can change what the path leads to, so it counts as a change of the path
  // although grace's own tasks sent no notice.
  pane->setLink(&Holder::customer, "customer", grace);
  EXPECT_THAT(seen, ElementsAre("did customer.tasks"));
  change(*ada, "tasks");
  EXPECT_THAT(seen, ElementsAre("did customer.tasks")) << "the old customer is no longer heard";
  change(*grace, "tasks");
  EXPECT_THAT(seen, ElementsAre("did customer.tasks", "did customer.tasks"));
}

TEST_F(KeyPaths, TheOldObjectsNoticeInFlightWhenTheLinkChangesIsNotHeard) {
  pane->customer = ada;
  // Called first with ada's notice: it moves the pane on to another customer.
  const Observation mover = observeValueForKey(*ada, "tasks", [this](const ChangeNotice&) {
    pane->setLink(&Holder::customer, "customer", grace);
  });
  // Registered after mover, so that mover has already replaced the link when ada's notice gets
  // round to this observation.
  const auto watching = observeValueForKeyPath(*pane, "customer.tasks", recorder());
  // While ada's did notice is being delivered, mover sets the link to grace, which records one
  // entry. The rest of the same delivery must then skip the path's former hold on ada, or there
  // would be two entries.
  change(*ada, "tasks");
  EXPECT_THAT(seen, ElementsAre("did customer.tasks")) << "only the link's change";
}

TEST_F(KeyPaths, ANilLinkEndsThePathUntilItIsSet) {
  // The pane has no customer yet. The path is still observed, but only its first link can be
  // heard.
  const auto watching = observeValueForKeyPath(*pane, "customer.tasks", recorder());
  change(*ada, "tasks");
  EXPECT_THAT(seen, IsEmpty());
  pane->setLink(&Holder::customer, "customer", ada);
  change(*ada, "tasks");
  pane->setLink(&Holder::customer, "customer", nullptr);
  change(*ada, "tasks");
  // The three entries are the link being set, ada's change while linked, and the link being
  // cleared. Ada's changes before the first and after the last add nothing.
  EXPECT_THAT(seen, ElementsAre("did customer.tasks", "did customer.tasks", "did customer.tasks"));
}

TEST_F(KeyPaths, ALinkDeeperDownIsFollowedToo) {
  pane->customer = ada;
  ada->manager = grace;
  const auto second = holder();
  const auto watching = observeValueForKeyPath(*pane, "customer.manager.tasks", recorder());
  change(*grace, "tasks");
  // The change is on ada, one step down, yet it is heard as the full path and moves the last step
  // from grace to second.
  ada->setLink(&Holder::manager, "manager", second);
  EXPECT_EQ(seen.size(), 2u);
  change(*grace, "tasks");
  EXPECT_EQ(seen.size(), 2u) << "the old manager is no longer heard";
  change(*second, "tasks");
  EXPECT_EQ(seen.size(), 3u);
  // Replacing the first link drops the second link's old object as well: grace has no manager.
  pane->setLink(&Holder::customer, "customer", grace);
  // Second is still ada's manager, but ada is no longer on the path. The fourth entry comes from
  // the pane's link change alone, and this change adds none.
  change(*second, "tasks");
  EXPECT_THAT(seen, ElementsAre("did customer.manager.tasks", "did customer.manager.tasks",
                                "did customer.manager.tasks", "did customer.manager.tasks"));
}

TEST_F(KeyPaths, TheWillPhaseOnlyWhenAskedFor) {
  pane->customer = ada;
  const auto watching =
      observeValueForKeyPath(*pane, "customer.tasks", recorder(), {.willChange = true});
  change(*ada, "tasks");
  // With the option set, a replaced link gives both phases too, just like a change of the last
  // key, so two changes make four entries.
  pane->setLink(&Holder::customer, "customer", grace);
  EXPECT_THAT(seen, ElementsAre("will customer.tasks", "did customer.tasks", "will customer.tasks",
                                "did customer.tasks"));
}

TEST_F(KeyPaths, AnEndedObservationHearsNothingAndABadPathObservesNothing) {
  pane->customer = ada;
  { const auto scoped = observeValueForKeyPath(*pane, "customer.tasks", recorder()); }
  auto moved = observeValueForKeyPath(*pane, "customer.tasks", recorder());
  auto kept = std::move(moved);
  EXPECT_FALSE(moved);
  // The observation now belongs to kept, so resetting kept must end it. Had the move left a copy
  // behind, the changes below would be recorded.
  kept.reset();
  change(*ada, "tasks");
  pane->setLink(&Holder::customer, "customer", grace);
  // Each of these paths has an empty key: the only one, the middle one, the first or the last. All
  // give an empty observation instead of observing the part that could be read.
  for (const char* bad : {"", "customer..tasks", ".tasks", "customer."}) {
    EXPECT_FALSE(observeValueForKeyPath(*pane, bad, recorder())) << bad;
  }
  EXPECT_THAT(seen, IsEmpty());
}

TEST_F(KeyPaths, AnObserverMayReplaceTheLinkWhileCalled) {
  pane->customer = ada;
  bool replaced = false;
  const auto watching = observeValueForKeyPath(*pane, "customer.tasks", [&](const ChangeNotice&) {
    seen.push_back("heard");
    // Setting the link calls this observer again from inside itself. Without the flag each nested
    // call would set the link once more and the recursion would not end.
    if (!replaced) {
      replaced = true;
      pane->setLink(&Holder::customer, "customer", grace);
    }
  });
  change(*ada, "tasks");
  change(*ada, "tasks");
  change(*grace, "tasks");
  // The first change of ada gives one entry and the nested link change a second. Ada's second
  // change is unheard because the path has moved on, and grace's change gives the third.
  EXPECT_THAT(seen, ElementsAre("heard", "heard", "heard"));
}

}  // namespace
}  // namespace objc

/*
 * These tests drive ns::NotificationCenter through addObserver, post and the tokens it returns,
 * with callbacks that record what they see in locals captured by reference. They cover matching,
 * changes made during a post, token lifetime and delivery on queues. A callback bound to the main
 * queue runs only when the test turns the loop of MainThreadTest, so such tests check once before
 * and once after runUntil. The last test shares the process-wide center and relies on its token to
 * unregister at scope end.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

objc::Id makeObject() {
  return std::make_shared<objc::Object>(nullptr);
}

using Notifications = qvtest::MainThreadTest;

TEST_F(Notifications, ObserversMatchByNameAndObjectInRegistrationOrder) {
  ns::NotificationCenter center;
  const objc::Id mine = makeObject();
  const objc::Id other = makeObject();
  std::vector<std::string> calls;
  // Each callback keeps its own copy of `who` but refers to the one shared `calls`, so the vector
  // must be cleared in place between posts.
  auto record = [&](std::string who) {
    return [&calls, who](const ns::Notification& n) { calls.push_back(who + ":" + n.name); };
  };
  auto anyName = center.addObserver("", nullptr, record("all"));
  auto byName = center.addObserver("Changed", nullptr, record("name"));
  auto byObject = center.addObserver("", mine, record("object"));
  auto byBoth = center.addObserver("Changed", mine, record("both"));

  // A post without an object reaches just the observers that named none: "Other" with nullptr
  // gives "all:Other" and skips the observer tied to `mine`.
  struct Case {
    std::string name;
    objc::Id object;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Changed", mine, {"all:Changed", "name:Changed", "object:Changed", "both:Changed"}},
      {"Changed", other, {"all:Changed", "name:Changed"}},
      {"Changed", nullptr, {"all:Changed", "name:Changed"}},
      {"Other", mine, {"all:Other", "object:Other"}},
      {"Other", nullptr, {"all:Other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.object == mine ? " from mine" : " from another or none"));
    calls.clear();
    center.post(c.name, c.object, {{"key", ns::Value(1)}});
    // Comparing whole vectors checks the order as well as the set, so this fails if callbacks run
    // in another order than they were registered.
    EXPECT_EQ(calls, c.expected);
  }
}

TEST_F(Notifications, UserInfoAndObjectReachTheObserver) {
  ns::NotificationCenter center;
  const objc::Id sender = makeObject();
  std::optional<ns::Notification> seen;
  auto token = center.addObserver("N", nullptr, [&](const ns::Notification& n) { seen = n; });
  center.post("N", sender, {{"count", ns::Value(3)}});
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->object, sender);
  EXPECT_EQ(seen->userInfo.at("count").integerValue(), 3);
}

TEST_F(Notifications, RemovalAndAdditionDuringAPostAreSafe) {
  ns::NotificationCenter center;
  std::vector<std::string> calls;
  ns::ObserverToken second;
  ns::ObserverToken added;
  // The callback refers to `second` and `added`, which are declared first because their tokens are
  // assigned later. The active() check lets the second post leave the registration made in the
  // first one alone. The first post gives first, self; the second gives first, added, so an
  // observer added during a post waits for the next.
  auto first = center.addObserver("N", nullptr, [&](const ns::Notification&) {
    calls.push_back("first");
    second.remove();  // not yet called in this post: must not run
    if (!added.active()) {
      added = center.addObserver("N", nullptr,
                                 [&](const ns::Notification&) { calls.push_back("added"); });
    }
  });
  second =
      center.addObserver("N", nullptr, [&](const ns::Notification&) { calls.push_back("second"); });
  // Declared apart from its assignment, since the lambda needs a token to refer to before
  // addObserver has returned one.
  ns::ObserverToken self;
  self = center.addObserver("N", nullptr, [&](const ns::Notification&) {
    calls.push_back("self");
    self.remove();  // removing itself from inside its own callback
  });

  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self"}));
  calls.clear();
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST_F(Notifications, TokenRemovesOnScopeExitAndReleaseKeepsTheObserver) {
  ns::NotificationCenter center;
  int scoped = 0;
  int kept = 0;
  {
    auto token = center.addObserver("N", nullptr, [&](const ns::Notification&) { ++scoped; });
    auto keep = center.addObserver("N", nullptr, [&](const ns::Notification&) { ++kept; });
    // After release() the end of the block no longer unregisters this observer. Both counters
    // reach 1 inside the block, and the post after it raises only `kept`, to 2.
    keep.release();
    center.post("N");
  }
  center.post("N");
  EXPECT_EQ(scoped, 1);
  EXPECT_EQ(kept, 2);
}

TEST_F(Notifications, ObservedObjectIsNotKeptAlive) {
  ns::NotificationCenter center;
  objc::Id object = makeObject();
  objc::WeakId weak = object;
  int calls = 0;
  auto token = center.addObserver("", object, [&](const ns::Notification&) { ++calls; });
  // This drops the last strong reference, so the expired weak one proves that registering took no
  // ownership.
  object.reset();
  EXPECT_TRUE(weak.expired());
  center.post("N", makeObject());  // may reuse the address; a dead observed object matches nothing
  EXPECT_EQ(calls, 0);
}

TEST_F(Notifications, QueueObserverRunsAsABlockOnItsQueue) {
  ns::NotificationCenter center;
  auto queue = ns::Queue::serial("test.observer");
  // These two are atomic because the serial queue's callback may run on another thread.
  // mainObserverRan is a plain bool because its callback runs on the thread that reads it.
  std::atomic<bool> onQueue{false};
  std::atomic<bool> ran{false};
  bool mainObserverRan = false;
  auto onSerial = center.addObserver("N", nullptr, queue, [&](const ns::Notification&) {
    // onQueue is stored before `ran`, so once the wait below sees `ran` the result is ready to
    // read.
    onQueue = queue.isCurrent();
    ran = true;
  });
  auto onMain = center.addObserver("N", nullptr, ns::Queue::main(),
                                   [&](const ns::Notification&) { mainObserverRan = true; });
  center.post("N");
  EXPECT_FALSE(mainObserverRan);  // not during the post: on the next turn of the main queue
  EXPECT_TRUE(loop.runUntil([&] { return ran.load() && mainObserverRan; }, 5));
  EXPECT_TRUE(onQueue);
}

TEST_F(Notifications, MainQueueHelperPostsAtOnceOnMainAndViaTheMainQueueElsewhere) {
  auto& center = ns::NotificationCenter::defaultCenter();
  std::vector<bool> onMain;
  auto token = center.addObserver("test.helper", nullptr, [&](const ns::Notification&) {
    onMain.push_back(ns::RunLoop::isMainThread());
  });
  ns::postOnMainQueue("test.helper");
  EXPECT_EQ(onMain, std::vector<bool>{true});

  std::thread worker([] { ns::postOnMainQueue("test.helper"); });
  // Joining first means the helper has returned on the worker, so a size still at 1 shows that the
  // post was queued and not merely late.
  worker.join();
  EXPECT_EQ(onMain.size(), 1u);  // queued, not posted on the worker
  EXPECT_TRUE(loop.runUntil([&] { return onMain.size() == 2; }, 5));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

}  // namespace

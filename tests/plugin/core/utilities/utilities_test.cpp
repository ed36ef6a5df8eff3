/*
 * Drives network-status tracking and main-queue posting through the main run loop in virtual time.
 * A scripted monitor reports the network up or down, the tracker turns the reports into
 * notifications, and an observer on the default centre records what arrives. Delivery of these
 * goes through the main queue, so a test has to run the loop before it looks at the result. The
 * fixture binds the main loop to the test's own thread, which makes every std::thread started here
 * another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/scripted_reachability.h"
#include "platform/objc/runtime.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/notification_additions.h"

namespace {

using qv::core::kNetworkStatusAvailable;
using qv::core::kNetworkStatusUnavailable;
using qv::core::MRPUtilities;

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    ns::Clock::shared().useVirtualTime(1'700'000'000.0);
  }
  // The clock is shared, so virtual time left on would carry over into whatever runs next.
  void TearDown() override { ns::Clock::shared().useRealTime(); }
};

// The network-status notifications seen on the default centre, and whether each ran on the main
// thread.
class StatusObserver {
 public:
  // The handlers capture this, so the observer must not be copied or moved while they are
  // registered.
  StatusObserver() {
    for (std::string_view name : {kNetworkStatusAvailable, kNetworkStatusUnavailable}) {
      tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
          std::string(name), nullptr, [this](const ns::Notification& n) {
            seen.push_back(n.name == kNetworkStatusAvailable ? "available" : "unavailable");
            // Both flags can only go from true to false, so one delivery off the main thread, or
            // one with an object or user info, marks the whole sequence. With no delivery at all
            // they stay true.
            allOnMain = allOnMain && ns::RunLoop::isMainThread();
            plain = plain && n.object == nullptr && n.userInfo.empty();
          }));
    }
  }
  std::vector<std::string> seen;
  bool allOnMain = true;
  bool plain = true;

 private:
  std::vector<ns::ObserverToken> tokens_;
};

using ReachabilityTest = MainThreadTest;

TEST_F(ReachabilityTest, ReportSequencesPostOnTheMainQueueAsTheCallbacksSay) {
  enum Report { R, U };
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::string> posted;
    bool connected;
  };
  // Repeats are treated unevenly: every reachable report posts, but an unreachable one posts only
  // if the network was up before it. R, U, U therefore gives a single "unavailable", and a leading
  // U gives nothing.
  const Case cases[] = {
      {"reachable twice", {R, R}, {"available", "available"}, true},
      {"unreachable from the start", {U}, {}, false},
      {"unreachable twice from the start", {U, U}, {}, false},
      {"reachable then unreachable twice", {R, U, U}, {"available", "unavailable"}, false},
      {"down, up, down, up", {U, R, U, R}, {"available", "unavailable", "available"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made before the tracker, so it is registered before the first report and destroyed after the
    // tracker. Each case gets new objects and starts offline again.
    StatusObserver observer;
    MRPUtilities utilities;
    auto monitor = std::make_shared<net::ScriptedReachability>("crm.example");
    utilities.startTrackingReachability(monitor);
    EXPECT_EQ(utilities.reachability(), monitor);
    EXPECT_TRUE(monitor->isNotifying());
    EXPECT_FALSE(utilities.hasInternetConnection());  // offline until the first report
    for (Report report : c.reports) {
      report == R ? monitor->reportReachable() : monitor->reportUnreachable();
    }
    // Virtual time moves on only once the monitor's queue has handed everything to the main queue.
    ns::RunLoop::main().runFor(1.0);
    EXPECT_EQ(observer.seen, c.posted);
    EXPECT_TRUE(observer.allOnMain);
    EXPECT_TRUE(observer.plain);
    EXPECT_EQ(utilities.hasInternetConnection(), c.connected);
  }
}

TEST_F(ReachabilityTest, TheFlagIsReadFromOtherThreadsAndTheSharedInstanceAnswersIt) {
  auto monitor = std::make_shared<net::ScriptedReachability>();
  MRPUtilities::sharedInstance().startTrackingReachability(monitor);
  monitor->reportReachable();
  ns::RunLoop::main().runFor(1.0);
  std::atomic<bool> seenElsewhere{false};
  // The join completes the read before the flag is checked, and the atomic carries the answer back
  // to this thread.
  std::thread([&] { seenElsewhere = MRPUtilities::networkReachable(); }).join();
  EXPECT_TRUE(seenElsewhere);
  monitor->reportUnreachable();
  ns::RunLoop::main().runFor(1.0);
  EXPECT_FALSE(MRPUtilities::networkReachable());
  // The shared instance lives on after this test, so the monitor it was given is stopped here.
  monitor->stopNotifier();
}

TEST_F(ReachabilityTest, ReportsAfterTheUtilitiesWentAwayPostNothing) {
  StatusObserver observer;
  auto monitor = std::make_shared<net::ScriptedReachability>();
  {
    // The tracker ends with this block while the test still holds the monitor, so the report below
    // comes from a live monitor whose tracker is gone.
    MRPUtilities utilities;
    utilities.startTrackingReachability(monitor);
  }
  monitor->reportReachable();
  ns::RunLoop::main().runFor(1.0);
  EXPECT_TRUE(observer.seen.empty());
}

using PostingTest = MainThreadTest;

TEST_F(PostingTest, OnTheMainThreadObserversRunBeforeTheCallReturns) {
  std::vector<std::string> order;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      "QVTestPostingNotification", nullptr, [&](const ns::Notification& n) {
        order.push_back("observer " + n.userInfo.at("n").description());
      });
  qv::core::postNotificationToMainQueueWithNameObjectUserInfo("QVTestPostingNotification", nullptr,
                                                              {{"n", 1}});
  // The loop is not run between the call and this line, so "observer 1" can only stand first if
  // the observer ran inside the call.
  order.push_back("returned");
  EXPECT_EQ(order, (std::vector<std::string>{"observer 1", "returned"}));
}

TEST_F(PostingTest, FromAnotherThreadTheCallReturnsFirstAndObserversRunOnTheMainThreadInOrder) {
  struct Seen {
    std::string n;
    bool onMain;
    bool callerReturned;
    objc::Id object;
  };
  std::vector<Seen> seen;
  std::atomic<bool> callerReturned{false};
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      "QVTestPostingNotification", nullptr, [&](const ns::Notification& n) {
        // The second post carries no user info, so the entry may be missing; "none" then tells the
        // two posts apart when their order is checked.
        const ns::Value* number = ns::find(n.userInfo, "n");
        seen.push_back({number ? number->description() : "none", ns::RunLoop::isMainThread(),
                        callerReturned.load(), n.object});
      });
  // Weak, so that the test does not keep the object alive itself. The strong reference is local to
  // the thread and gone after the join, which leaves the queued post as the holder.
  objc::WeakId posted;
  std::thread([&] {
    objc::Id object = objc::make(objc::rootClass());
    posted = object;
    qv::core::postNotificationToMainQueueWithNameObjectUserInfo("QVTestPostingNotification", object,
                                                                {{"n", 1}});
    qv::core::postNotificationToMainQueueWithNameObject("QVTestPostingNotification", nullptr);
    // Set after both calls, so an observer that ran inside either of them would have recorded
    // false.
    callerReturned = true;
  }).join();
  EXPECT_TRUE(seen.empty());       // nothing ran while the caller was busy
  EXPECT_FALSE(posted.expired());  // the queued post holds its object
  // Ends as soon as both posts have arrived. It has to stop the test on failure, since the lines
  // below index two entries.
  ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return seen.size() == 2; }, 1.0));
  EXPECT_EQ(seen[0].n, "1");
  EXPECT_EQ(seen[1].n, "none");
  EXPECT_EQ(seen[0].object, posted.lock());
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.onMain);
    EXPECT_TRUE(s.callerReturned);
  }
}

}  // namespace

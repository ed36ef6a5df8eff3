/*
 * Drives reachability monitors, one scripted and others made from a host name, and checks which
 * reports arrive, in what order and on which queue. Each monitor test attaches a Recorder before
 * startNotifier, so the first report finds its callback in place. Callbacks append to the Recorder
 * from the monitor's queue while the test thread polls with waitFor, so the recorded lists are
 * compared only after the expected number of reports has come in. The host check is also called
 * directly, without a monitor, and follows the same simulated link.
 */
#include "platform/net/reachability.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/queue.h"
#include "platform/net/linux_reachability.h"
#include "platform/net/scripted_reachability.h"

namespace {

// What a monitor reported, in order, with the label of the queue each callback ran on.
class Recorder {
 public:
  void attach(net::Reachability& monitor) {
    monitor.setReachableCallback([this] { add("reachable"); });
    monitor.setUnreachableCallback([this] { add("unreachable"); });
  }
  // Returns a copy made under the lock, so the caller can walk it while further reports are still
  // being appended.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> queues() const {
    std::lock_guard lock(mutex_);
    return queues_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  // Both lists grow under one lock, so entry i of each describes the same report. The label is
  // read inside the callback, which makes it that of the queue running it.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    queues_.push_back(ns::Queue::currentLabel());
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> queues_;
};

// Waits (really: the reports run on a real queue) until `count` reports arrived.
bool waitFor(const Recorder& recorder, std::size_t count) {
  // Gives up after 500 sleeps of 10 ms, about five seconds, and returns early once enough reports
  // are in.
  for (int i = 0; i < 500 && recorder.size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return recorder.size() >= count;
}

TEST(ScriptedReachability, DeliversEveryReportInOrderOnItsOwnQueue) {
  net::ScriptedReachability monitor("crm.example");
  Recorder recorder;
  recorder.attach(monitor);
  ASSERT_TRUE(monitor.startNotifier());
  monitor.reportReachable();
  monitor.reportReachable();
  monitor.reportUnreachable();
  ASSERT_TRUE(waitFor(recorder, 3));
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"reachable", "reachable", "unreachable"}));
  for (const auto& label : recorder.queues())
    EXPECT_EQ(label, "net.reachability.crm.example");
}

TEST(ScriptedReachability, ReportsOutsideStartAndStopAreDropped) {
  net::ScriptedReachability monitor;
  Recorder recorder;
  recorder.attach(monitor);
  monitor.reportReachable();  // not started yet
  ASSERT_TRUE(monitor.startNotifier());
  monitor.reportUnreachable();
  // The first report has to arrive before the stop, so that it counts as delivered while the
  // monitor was running.
  ASSERT_TRUE(waitFor(recorder, 1));
  monitor.stopNotifier();
  EXPECT_FALSE(monitor.isNotifying());
  monitor.reportReachable();  // stopped: dropped at once, never queued
  ASSERT_TRUE(monitor.startNotifier());
  monitor.reportUnreachable();
  ASSERT_TRUE(waitFor(recorder, 2));
  // Both dropped reports were "reachable", so a leaked one would show up here by name.
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"unreachable", "unreachable"}));
}

TEST(HostRoutable, LoopbackIsRoutableAndMalformedNamesNeverReachTheResolver) {
  EXPECT_TRUE(net::isHostRoutable("127.0.0.1"));
  EXPECT_TRUE(net::isHostRoutable("localhost"));
  for (const char* bad : {"", "two words", "host/with/slash", "a;rm -rf", "x\ny"}) {
    EXPECT_FALSE(net::isHostRoutable(bad)) << bad;
  }
  EXPECT_FALSE(net::isHostRoutable(std::string(254, 'a')));
}

TEST(LinuxReachability, ReportsTheFirstResultOnItsQueue) {
  struct Case {
    const char* host;
    const char* expected;
  };
  for (const Case& c : {Case{"localhost", "reachable"}, Case{"not a host", "unreachable"}}) {
    auto monitor = net::Reachability::forHostName(c.host);
    Recorder recorder;
    recorder.attach(*monitor);
    ASSERT_TRUE(monitor->startNotifier()) << c.host;
    ASSERT_TRUE(waitFor(recorder, 1)) << c.host;
    EXPECT_EQ(recorder.events().front(), c.expected) << c.host;
    // The label carries the host text unchanged, even for the name with spaces.
    EXPECT_EQ(recorder.queues().front(), std::string("net.reachability.") + c.host);
  }
}

TEST(LinuxReachability, StopsAndRestarts) {
  auto monitor = net::Reachability::forHostName("127.0.0.1");
  Recorder recorder;
  recorder.attach(*monitor);
  ASSERT_TRUE(monitor->startNotifier());
  ASSERT_TRUE(waitFor(recorder, 1));
  monitor->stopNotifier();
  // A restart reports its first result again although nothing changed, hence two equal entries.
  ASSERT_TRUE(monitor->startNotifier());
  ASSERT_TRUE(waitFor(recorder, 2));
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"reachable", "reachable"}));
}

TEST(LinuxReachability, FollowsTheSimulatedLinkDownAndUpAgain) {
  auto monitor = net::Reachability::forHostName("127.0.0.1");
  Recorder recorder;
  recorder.attach(*monitor);
  ASSERT_TRUE(monitor->startNotifier());
  ASSERT_TRUE(waitFor(recorder, 1));
  net::setLinkUp(false);
  EXPECT_FALSE(net::isHostRoutable("127.0.0.1"));
  ASSERT_TRUE(waitFor(recorder, 2));
  net::setLinkUp(false);  // no change, no report
  net::setLinkUp(true);
  // Had the repeated setLinkUp(false) produced a report, the third entry would be a second
  // "unreachable".
  ASSERT_TRUE(waitFor(recorder, 3));
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"reachable", "unreachable", "reachable"}));
  EXPECT_TRUE(net::isHostRoutable("127.0.0.1"));
}

}  // namespace

// Sends from many threads while another thread changes method lists and implementations.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/objc/runtime.h"
#include "tests/platform/objc/support.h"

namespace objc {
namespace {

using testing::LogCapture;
using testing::makeClass;
using testing::uniqueName;

// Senders call methods without pause while the main thread adds methods, swaps implementations and
// registers classes, so look-ups and their caches are constantly invalidated under them.
TEST(Concurrency, SendsStayCorrectWhileMethodsAreAddedAndSwapped) {
  constexpr int kSenders = 4;
  constexpr int kChanges = 300;
  Class* base = makeClass(rootClass(), "ConcurrentBase");
  Class* sub = makeClass(base, "ConcurrentSub");
  const SEL value = sel("value");
  const SEL other = sel("otherValue");
  ASSERT_TRUE(addMethod(base, value, imp([](Object&, SEL) { return 1; })));
  ASSERT_TRUE(addMethod(base, other, imp([](Object&, SEL) { return 2; })));
  const Imp* three = imp([](Object&, SEL) { return 3; });

  LogCapture log;  // no send may be refused or go unrecognised
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> added{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      Id object = make(t % 2 == 0 ? sub : base);
      while (!done.load(std::memory_order_relaxed)) {
        int answer = send<int>(object, value);
        // Any of the three implementations may be current at the moment of the send, so the check
        // is on the range and not on one value.
        if (answer < 1 || answer > 3) ++wrong;
        // Selectors added so far must answer.
        const int known = added.load(std::memory_order_acquire);
        // The newest published method is number known - 1 and returns its index plus one. With
        // known at 5, "added4" must answer 5.
        if (known > 0 && send<int>(object, sel("added" + std::to_string(known - 1))) != known) {
          ++wrong;
        }
        if (getClass(sub->name()) != sub) ++wrong;
      }
    });
  }

  for (int i = 0; i < kChanges; ++i) {
    // The additions alternate between Base and the root; both are ancestors of every sender's
    // object, so each selector must resolve for all senders.
    ASSERT_TRUE(addMethod(i % 2 == 0 ? base : rootClass(), sel("added" + std::to_string(i)),
                          imp([i](Object&, SEL) { return i + 1; })));
    // Published only after the method is in place. The release store pairs with the senders'
    // acquire load, so a sender that sees the count can rely on the method.
    added.store(i + 1, std::memory_order_release);
    exchangeImplementations(ownMethod(base, value), ownMethod(base, other));
    if (i % 10 == 0) setImplementation(ownMethod(base, other), three);
    makeClass(sub, uniqueName("ConcurrentLeaf"));
    std::this_thread::yield();
  }
  done = true;
  for (auto& thread : senders)
    thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

}  // namespace
}  // namespace objc

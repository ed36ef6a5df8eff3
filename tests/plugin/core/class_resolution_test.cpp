// MRPClassFromString: the order of the look-up steps, what is remembered, and many threads at
// once.

#include "plugin/core/class_resolution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/objc/runtime.h"
#include "plugin/core/plugin_bundle.h"
#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

using testing::makeClass;

// Which of the candidate classes exist for one name.
struct OrderCase {
  std::string name;
  bool plain, mf, mc, mapped;
  std::string expected;  // the name of the class found, "" for none
};

// The table is built on the first call and returned by reference, so the suite's mapping plist and
// the loop of the order test read the same rows and can't drift apart.
const std::vector<OrderCase>& orderCases() {
  // Each row takes away the earliest candidate of the row above, so the expected name moves one
  // step down the look-up. OrderMCAndTable, for instance, has no plain and no MF class, so the MC
  // class must win over the mapped one.
  static const std::vector<OrderCase> cases = {
      {"OrderAllExist", true, true, true, true, "OrderAllExist"},
      {"OrderPrefixedOnly", false, true, true, true, "MFOrderPrefixedOnly"},
      {"OrderMCAndTable", false, false, true, true, "MCOrderMCAndTable"},
      {"OrderTableOnly", false, false, false, true, "OrderTableOnlyOnThisRelease"},
      {"OrderNothing", false, false, false, false, ""},
  };
  return cases;
}

// The mapping tables of a bundle of its own, built for release 10.13: each name of the order table
// is called name + "OnThisRelease" there.
class Resolution : public ::testing::Test {
 protected:
  // Runs once for the suite. The order counts: the plist must be on disk and the bundle set before
  // the rebuild, which makes the mappings from them.
  static void SetUpTestSuite() {
    bundle_ = new testing::TemporaryFolder;
    ns::Array table;
    for (const OrderCase& c : orderCases()) {
      // For the row OrderTableOnly the entry maps 10.7 to "OrderTableOnly" and 10.13 to
      // "OrderTableOnlyOnThisRelease", the name that row expects.
      ns::Dictionary entry;
      entry.emplace("10.7", ns::Value(c.name));
      entry.emplace("10.13", ns::Value(c.name + "OnThisRelease"));
      table.emplace_back(std::move(entry));
    }
    testing::writePlist(bundle_->path() / "Contents/Resources/PluginClassMappings.plist", table);
    setPluginBundle(testing::makeBundle(bundle_->path()));
    const auto abstractor = MRPMailAbstractor::sharedInstance();
    // 13 selects the 10.13 names, whatever release the tests run on. It is set before the rebuild
    // so that the mappings are made for it.
    abstractor->setTestVersionOS(13);
    abstractor->rebuildCurrentMappings();
  }
  static void TearDownTestSuite() {
    // The bundle is taken away before its folder is deleted, so the plugin isn't left with a
    // bundle whose files are gone.
    setPluginBundle(nullptr);
    delete bundle_;
  }

 private:
  static testing::TemporaryFolder* bundle_;
};

testing::TemporaryFolder* Resolution::bundle_ = nullptr;

TEST_F(Resolution, TriesTheNameThenMFThenMCThenTheTable) {
  for (const OrderCase& c : orderCases()) {
    SCOPED_TRACE(c.name);
    // The test never removes the classes it makes, so a row's name must not be used by another
    // test. The other tests take theirs from freshName.
    if (c.plain) makeClass(objc::rootClass(), c.name);
    if (c.mf) makeClass(objc::rootClass(), "MF" + c.name);
    if (c.mc) makeClass(objc::rootClass(), "MC" + c.name);
    if (c.mapped) makeClass(objc::rootClass(), c.name + "OnThisRelease");

    objc::Class* found = MRPClassFromString(c.name);

    EXPECT_EQ(found, c.expected.empty() ? nullptr : objc::getClass(c.expected));
    // The comparison above would also hold if the expected class had not been registered and both
    // sides were null. This check ties a found class to a row that names one.
    EXPECT_EQ(found != nullptr, !c.expected.empty());
  }
}

TEST_F(Resolution, ANameFoundLaterResolvesThen) {
  const std::string name = testing::freshName("LateFramework");
  EXPECT_EQ(MRPClassFromString(name), nullptr);
  // Asked twice before the class exists, so that a miss that was remembered would show up in the
  // last expectation.
  EXPECT_EQ(MRPClassFromString(name), nullptr);

  objc::Class* late = makeClass(objc::rootClass(), "MC" + name);

  EXPECT_EQ(MRPClassFromString(name), late);
}

TEST_F(Resolution, AFoundClassIsRemembered) {
  const std::string name = testing::freshName("Remembered");
  objc::Class* prefixed = makeClass(objc::rootClass(), "MF" + name);
  // No plain class exists yet, so the MF class is the answer. This look-up also puts it in memory
  // for the second one.
  ASSERT_EQ(MRPClassFromString(name), prefixed);

  // A class of the plain name appearing later does not change the answer once it is remembered
  // (the read waits behind the write that remembered it).
  makeClass(objc::rootClass(), name);
  EXPECT_EQ(MRPClassFromString(name), prefixed);
}

TEST_F(Resolution, ResolvesTheSameFromManyThreadsAtOnce) {
  struct Name {
    std::string requested;
    objc::Class* expected;
  };
  std::vector<Name> names;
  // Forty names give ten of each kind: plain, MF, MC and no class at all. The last kind must stay
  // null in every thread.
  for (int i = 0; i < 40; ++i) {
    const std::string name = testing::freshName("Concurrent");
    switch (i % 4) {
      case 0:
        names.push_back({name, makeClass(objc::rootClass(), name)});
        break;
      case 1:
        names.push_back({name, makeClass(objc::rootClass(), "MF" + name)});
        break;
      case 2:
        names.push_back({name, makeClass(objc::rootClass(), "MC" + name)});
        break;
      default:
        names.push_back({name, nullptr});
        break;
    }
  }
  const std::string late = testing::freshName("ConcurrentLate");

  std::atomic<int> wrong{0};
  std::atomic<bool> lateSeen{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    // t is copied because the loop goes on changing it. The rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (const Name& n : names) {
          // Mismatches are counted in an atomic, so 16 x 200 x 40 = 128,000 look-ups end in a
          // single expectation.
          if (MRPClassFromString(n.requested) != n.expected) ++wrong;
        }
        // Thread 0 registers the class between look-ups, while the others may be asking for the
        // same name. Their answers may be null or not at that moment, so they aren't compared.
        // Thread 0 itself asks again from round 100 to 199, which is why lateSeen must end up
        // true.
        if (t == 0 && round == 100) makeClass(objc::rootClass(), late);
        if (MRPClassFromString(late) != nullptr) lateSeen = true;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(lateSeen.load());
  EXPECT_EQ(MRPClassFromString(late), objc::getClass(late));
}

}  // namespace
}  // namespace qv::core

/*
 * Pins the wording for how far a date lies from now, from days through weeks and months to more
 * than a year. The clock is set to a fixed virtual time and the shared utilities object gets a
 * bundle with a known string table, so exact texts can be compared. Clock and utilities are shared
 * by the whole process, so the fixture sets both before each test and puts them back afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/plist.h"
#include "plugin/core/utilities/date_additions.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "tests/support/test_bundle.h"

namespace {

constexpr double kDay = 86400.0;
constexpr double kNow = 1'700'000'000.0;

// A plug-in bundle whose default string table words every relative-time entry differently from
// its key, so a test can tell a looked-up text from a key shown as it is.
class RelativeTimeTest : public ::testing::Test {
 protected:
  // The bundle is built once and serves all tests of the suite; only its link to the shared
  // utilities is renewed for each test.
  static void SetUpTestSuite() {
    bundle_ = std::make_unique<qvtest::TestBundle>(
        "com.example.relative-time-test",
        ns::Dictionary{{"day", "Tag"},
                       {"days", "Tage"},
                       {"%ld weeks", "%ld Wochen"},
                       {"about %ld weeks", "etwa %ld Wochen"},
                       {"about %ld months", "etwa %ld Monate"},
                       {"about %ld 1/2 months", "etwa %ld \xc2\xbd Monate"},
                       {"over a year", "mehr als ein Jahr"}});
  }
  static void TearDownTestSuite() { bundle_.reset(); }
  void SetUp() override {
    ns::Clock::shared().useVirtualTime(kNow);
    qv::core::MRPUtilities::sharedInstance().setBundle(bundle_->bundle());
  }
  // Unhooks the bundle before the suite destroys it, and gives later tests in the same process
  // real time again.
  void TearDown() override {
    qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
    ns::Clock::shared().useRealTime();
  }

  // Fractions count: 0.99 days gives a date 85536 seconds before kNow.
  static std::string daysAgo(double days) {
    return qv::core::stringOfRelativeTimeToNow(ns::Date{kNow - days * kDay});
  }

  static inline std::unique_ptr<qvtest::TestBundle> bundle_;
};

// Rows sit on both sides of each change of wording: days up to 13, weeks from 14, months from 49,
// a year from 360. In weeks, 16 % 7 == 2 still reads as plain two weeks, while 17 % 7 == 3 turns
// it into "about". In months, remainders 14 to 17 give the half: 73 % 30 == 13 and 78 % 30 == 18
// fall just outside.
TEST_F(RelativeTimeTest, EveryRangeOfTheTable) {
  struct Case {
    double days;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 Tage"},
      {0.99, "0 Tage"},
      {1, "1 Tag"},
      {1.99, "1 Tag"},  // the fraction of a day is dropped
      {2, "2 Tage"},
      {13, "13 Tage"},
      {14, "2 Wochen"},
      {16, "2 Wochen"},
      {17, "etwa 2 Wochen"},
      {19, "etwa 3 Wochen"},  // 19 % 7 == 5: rounded up, and "about"
      {20, "3 Wochen"},       // 20 % 7 == 6: rounded up, plain
      {47, "etwa 7 Wochen"},
      {48, "7 Wochen"},
      {49, "etwa 1 Monate"},
      {57, "etwa 2 Monate"},  // 57 % 30 == 27: rounded up
      {73, "etwa 2 Monate"},
      {74, "etwa 2 \xc2\xbd Monate"},  // 74 % 30 == 14
      {75, "etwa 2 \xc2\xbd Monate"},
      {77, "etwa 2 \xc2\xbd Monate"},
      {78, "etwa 2 Monate"},
      {359, "etwa 12 Monate"},
      {360, "mehr als ein Jahr"},
      {5000, "mehr als ein Jahr"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(daysAgo(c.days), c.expected) << c.days << " days";
}

// The four distances take one sample each from the days, weeks, months and year wordings.
TEST_F(RelativeTimeTest, TheFutureReadsLikeThePast) {
  for (double days : {3.0, 19.0, 75.0, 400.0}) {
    EXPECT_EQ(qv::core::stringOfRelativeTimeToNow(ns::Date{kNow + days * kDay}), daysAgo(days));
  }
}

// For days only the word is looked up, so the number and the space remain. For weeks the whole
// format comes from the table, so the number vanishes with it.
TEST_F(RelativeTimeTest, WithoutABundleTheWordsAreEmpty) {
  qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
  EXPECT_EQ(daysAgo(3), "3 ");
  EXPECT_EQ(daysAgo(19), "");
  EXPECT_EQ(daysAgo(400), "");
}

}  // namespace

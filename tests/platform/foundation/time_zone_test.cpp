// Time zones of the ICU database and the short time of a moment in one of them.

#include "platform/foundation/time_zone.h"

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "platform/foundation/date_formatter.h"

namespace {

// 2026-03-01 12:34:56 UTC.
constexpr double kMoment = 1772368496;

struct ShortTimeCase {
  std::string label;
  std::string zone;
  std::string locale;
  std::string expected;
};

// GoogleTest finds this overload by argument lookup and prints the label for a row instead of its
// raw bytes.
void PrintTo(const ShortTimeCase& row, std::ostream* out) {
  *out << row.label;
}

class ShortTime : public ::testing::TestWithParam<ShortTimeCase> {};

// The seconds are cut off, not rounded: 12:34:56 UTC shows as 12:34 in GMT and as 21:34 in Tokyo,
// nine hours ahead.
TEST_P(ShortTime, ShowsTheHourAndMinuteOfTheZone) {
  const auto formatter = ns::DateFormatter::shortTime(GetParam().zone, GetParam().locale);
  ASSERT_TRUE(formatter);
  EXPECT_EQ(formatter->format(kMoment), GetParam().expected);
}

// New York is still on winter time on 1 March, five hours behind UTC, which gives 07:34. Kolkata's
// offset of 5:30 also moves the minutes, giving 18:04. The US locale puts a narrow no-break space,
// U+202F, before PM, so an ordinary space would not match.
INSTANTIATE_TEST_SUITE_P(
    Zones, ShortTime,
    ::testing::Values(ShortTimeCase{"tokyo24h", "Asia/Tokyo", "en_GB", "21:34"},
                      ShortTimeCase{"newYorkWinter", "America/New_York", "en_GB", "07:34"},
                      ShortTimeCase{"halfHourOffset", "Asia/Kolkata", "en_GB", "18:04"},
                      ShortTimeCase{"gmt", "GMT", "en_GB", "12:34"},
                      ShortTimeCase{"tokyo12h", "Asia/Tokyo", "en_US", "9:34\u202fPM"}),
    [](const auto& row) { return row.param.label; });

TEST(TimeZones, UnknownIdentifiersAreRefused) {
  // The last name differs from a real zone in case and by a trailing space, so input is not
  // trimmed into a match.
  for (const char* name : {"", "Mars/Olympus_Mons", "asia/tokyo "}) {
    EXPECT_FALSE(ns::isKnownTimeZone(name)) << name;
    EXPECT_FALSE(ns::DateFormatter::shortTime(name)) << name;
    EXPECT_EQ(ns::TimeZoneObject::named(name), nullptr) << name;
  }
  EXPECT_TRUE(ns::isKnownTimeZone("Europe/Berlin"));
}

TEST(TimeZones, AZoneObjectIsMadeAndComparedThroughTheRuntime) {
  objc::Class* cls = objc::getClass(ns::kTimeZoneClassName);
  ASSERT_NE(cls, nullptr);
  const auto tokyo = objc::send<objc::Id>(cls, "timeZoneWithName:", "Asia/Tokyo");
  ASSERT_NE(tokyo, nullptr);
  EXPECT_EQ(objc::send<std::string>(tokyo, "name"), "Asia/Tokyo");
  EXPECT_EQ(objc::send<objc::Id>(cls, "timeZoneWithName:", "Nowhere/Land"), nullptr);

  const objc::Id again = ns::TimeZoneObject::named("Asia/Tokyo");
  const objc::Id berlin = ns::TimeZoneObject::named("Europe/Berlin");
  // The two Tokyo objects come from separate calls, one through the runtime and one direct.
  // Comparing with a null object gives false.
  EXPECT_TRUE(objc::send<bool>(tokyo, "isEqual:", again));
  EXPECT_FALSE(objc::send<bool>(tokyo, "isEqual:", berlin));
  EXPECT_FALSE(objc::send<bool>(tokyo, "isEqual:", objc::Id()));
}

}  // namespace

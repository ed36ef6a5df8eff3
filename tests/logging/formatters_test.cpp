/*
 * Checks how a log message becomes one line of text. A message with fixed text, time and call site
 * is built with a chosen flag and context, passed to a feature or bug formatter, and compared with
 * the whole expected line. The flag picks the level tag, the context decides whether the line
 * belongs to a feature or a bug, and an optional table turns the flag into a name. Times are shown
 * in the process's zone, which is set during static initialisation, so the expected local times
 * hold on any machine.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "logging/mrp_feature_formatter.h"

namespace qvl {
namespace {

// Lines show local time: a zone far from GMT, set before anything reads the zone.
const bool kZoneSet = [] {
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  // The value only gives the constant an initialiser, which is what makes the two calls run ahead
  // of the test bodies.
  return true;
}();

constexpr double kWhen = 1766113140.123;                       // 2025-12-19 02:59:00.123 GMT
// Kolkata is 5:30 ahead of GMT, so 02:59 becomes 08:29; the half hour also shows up a shift by
// whole hours only.
constexpr const char* kLocalTime = "2025/12/19 08:29:00.123";  // the same in Kolkata

// Everything but flag and context is fixed, so a difference between two lines can come only from
// those two.
plog::LogMessage message(std::uint32_t flag, std::uint32_t context) {
  plog::LogMessage result;
  result.text = "hi";
  result.timestamp = kWhen;
  result.flag = flag;
  result.context = context;
  result.file = "a/b/Widget";
  result.function = "f";
  result.line = 12;
  return result;
}

// withTable chooses between a formatter that knows names for flags 1 and 8 and one without a
// table.
struct LineCase {
  const char* label;
  std::uint32_t flag;
  std::uint32_t context;
  bool withTable;
  std::string expected;  // after the time
};

TEST(FeatureFormatter, LaysOutEachLineByFlagAndContext) {
  ASSERT_TRUE(kZoneSet);
  // Combined flags fix the order of the tags: 9 is 8 + 1 and reads Debug, 3 is 1 + 2 and reads
  // Err, 6 is 4 + 2 and reads Info. With context 4 the flag is a feature bit instead, so 8 gives
  // the name "Debugging" and no tag. A line without a tag keeps both spaces around the gap.
  const LineCase cases[] = {
      {"info", 4, 0, false, " <Info> [Widget:12 f] | hi"},
      {"error", 1, 0, false, " <Err> [Widget:12 f] | hi"},
      {"warning", 2, 0, false, " <Warn> [Widget:12 f] | hi"},
      {"debug", 8, 0, false, " <Debug> [Widget:12 f] | hi"},
      {"verbose has no tag", 16, 0, false, "  [Widget:12 f] | hi"},
      {"debug wins over error", 9, 0, false, " <Debug> [Widget:12 f] | hi"},
      {"error wins over warning", 3, 0, false, " <Err> [Widget:12 f] | hi"},
      {"info wins over warning", 6, 0, false, " <Info> [Widget:12 f] | hi"},
      {"no flag", 0, 0, true, "  [Widget:12 f] | hi"},
      {"masked line as ordinary", 8, 2, true, " <Debug> [Widget:12 f] | hi"},
      {"feature named", 1, 4, true, "  [Widget:12 f] (Sidebar) | hi"},
      {"feature unnamed", 2, 4, true, "  [Widget:12 f] | hi"},
      {"feature with a level bit has no tag", 8, 4, true, "  [Widget:12 f] (Debugging) | hi"},
      {"feature without a table", 1, 4, false, "  [Widget:12 f] | hi"},
      {"named flag outside a feature line", 1, 0, true, " <Err> [Widget:12 f] | hi"},
      {"bug line as ordinary", 1, 8, true, " <Err> [Widget:12 f] | hi"},
  };
  for (const auto& c : cases) {
    // New for each row, so that the table of one row cannot name a flag in the next.
    MRPFeatureFormatter formatter;
    if (c.withTable)
      formatter.setFeatureMappings(FeatureMappings{{1, "Sidebar"}, {8, "Debugging"}});
    EXPECT_EQ(formatter.formatLogMessage(message(c.flag, c.context)),
              std::string(kLocalTime) + c.expected)
        << c.label;
  }
}

TEST(FeatureFormatter, TimeIsLocalTimeWithMilliseconds) {
  // Cross-checked against the C library, which reads the same zone.
  auto seconds = static_cast<time_t>(kWhen);
  struct tm local {};
  ::localtime_r(&seconds, &local);
  // strftime knows no milliseconds, so ".123" is written into the pattern as plain text.
  char expected[64];
  std::strftime(expected, sizeof expected, "%Y/%m/%d %H:%M:%S.123", &local);
  MRPFeatureFormatter formatter;
  auto line = formatter.formatLogMessage(message(4, 0));
  ASSERT_TRUE(line);
  // The date and time take 23 characters: 10 for the date, a space, and 12 for the time with
  // milliseconds.
  EXPECT_EQ(line->substr(0, 23), expected);
}

// One formatter uses its built-in date handling, the other is given a date formatter with the same
// pattern and zone. Both get the same times and must agree on each line.
TEST(FeatureFormatter, TimesOfLinesInOneSecondMatchICUsOwn) {
  MRPFeatureFormatter kept;  // its own date formatter, kept a second at a time
  MRPFeatureFormatter asked;
  auto same = ns::DateFormatter::make(MRPFeatureFormatter::kDatePattern,
                                        ns::DateFormatter::Zone::Local);
  ASSERT_TRUE(same);
  asked.setDateFormatter(std::make_shared<const ns::DateFormatter>(std::move(*same)));
  double when = kWhen;
  // 31 of the steps, at multiples of 97, jump just short of a day and so carry the time past New
  // Year. The others add 0 to 0.0822 seconds; a step of 0 repeats the time before it.
  for (int i = 0; i < 3000; ++i) {
    // Steps of a few milliseconds, some across second, day and year boundaries.
    when += (i % 97 == 0) ? 86399.9991 : 0.0137 * (i % 7);
    auto line = message(4, 0);
    line.timestamp = when;
    ASSERT_EQ(kept.formatLogMessage(line), asked.formatLogMessage(line)) << std::fixed << when;
  }
}

TEST(FeatureFormatter, UsesTheDateFormatterItIsGiven) {
  MRPFeatureFormatter formatter;
  // Differs from the default in pattern and zone, so 02:59 instead of 08:29 proves that both are
  // taken from it.
  auto gmt = ns::DateFormatter::make("HH:mm", ns::DateFormatter::Zone::Gmt);
  ASSERT_TRUE(gmt);
  formatter.setDateFormatter(std::make_shared<const ns::DateFormatter>(std::move(*gmt)));
  EXPECT_EQ(formatter.formatLogMessage(message(4, 0)), "02:59 <Info> [Widget:12 f] | hi");
}

// The bug context is tested as a bit: 12 is 8 + 4 and is still written, while 0, 2 and 4 give no
// line at all. The tag is Bug whatever the flag; the flag only looks up the name, so 4, which the
// table lacks, leaves the name out.
TEST(BugFormatter, WritesBugLinesOnly) {
  MRPBugFormatter formatter;
  formatter.setFeatureMappings(FeatureMappings{{1, "Crash"}});
  const std::pair<std::uint32_t, std::uint32_t> skipped[] = {{1, 0}, {1, 2}, {1, 4}, {4, 0}};
  for (auto [flag, context] : skipped) {
    EXPECT_EQ(formatter.formatLogMessage(message(flag, context)), std::nullopt)
        << "context " << context;
  }
  EXPECT_EQ(formatter.formatLogMessage(message(1, 8)),
            std::string(kLocalTime) + " <Bug> [Widget:12 f] (Crash) | hi");
  EXPECT_EQ(formatter.formatLogMessage(message(4, 8)),
            std::string(kLocalTime) + " <Bug> [Widget:12 f] | hi");
  EXPECT_EQ(formatter.formatLogMessage(message(1, 12)),
            std::string(kLocalTime) + " <Bug> [Widget:12 f] (Crash) | hi");
}

// A trailing slash is ignored, so "a/b/" gives "b", but a path that is nothing but a slash stays
// "/".
TEST(FeatureFormatter, ShowsTheLastPathComponentOfTheSourceFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/Widget", "Widget"},
      {"/src/plugin/core/module.cpp", "module.cpp"},
      {"plain.cpp", "plain.cpp"},
      {"a/b/", "b"},
      {"", ""},
      {"/", "/"}};
  for (auto [path, expected] : cases)
    EXPECT_EQ(lastPathComponent(path), expected) << path;
}

}  // namespace
}  // namespace qvl

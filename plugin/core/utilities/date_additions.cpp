#include "plugin/core/utilities/date_additions.h"

#include <cmath>
#include <cstdint>

#include "platform/foundation/clock.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::core {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr std::int64_t kYearDays = 360;

std::string localized(std::string_view key) {
  return MRPUtilities::sharedInstance().localizedString(key);
}

// The localized format filled with one count; a table entry that does not fit its count is logged
// and shown unfilled.
std::string countText(std::string_view key, long count) {
  const std::string pattern = localized(key);
  auto text = ns::format(pattern, count);
  if (text) return *text;
  if (!pattern.empty()) ns::logLine("relative time: \"" + pattern + "\": " + text.error());
  return pattern;
}

}  // namespace

std::string stringOfRelativeTimeToNow(ns::Date date) {
  const double distance = std::fabs(date.secondsSince1970 - ns::Clock::shared().now());
  // Distances beyond any calendar (and NaN) count as more than a year.
  if (!(distance < static_cast<double>(kYearDays) * kSecondsPerDay))
    return localized("over a year");
  const auto days = static_cast<std::int64_t>(distance / kSecondsPerDay);
  if (days <= 13) {
    return std::to_string(days) + " " + localized(days == 1 ? "day" : "days");
  }
  if (days <= 48) {
    const std::int64_t rest = days % 7;
    const long weeks = static_cast<long>(days / 7 + (rest >= 5 ? 1 : 0));
    return countText(rest >= 3 && rest <= 5 ? "about %ld weeks" : "%ld weeks", weeks);
  }
  const std::int64_t rest = days % 30;
  const long months = static_cast<long>(days / 30 + (rest >= 27 ? 1 : 0));
  return countText(rest >= 14 && rest <= 17 ? "about %ld 1/2 months" : "about %ld months", months);
}

}  // namespace qv::core

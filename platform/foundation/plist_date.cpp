/*
 * Converts between seconds since 1970 and the fixed 20-character UTC text of a property list date,
 * leaving the calendar arithmetic to std::chrono. Both directions keep to the same years, so a
 * text that parses can be written back unchanged.
 */
#include "platform/foundation/plist_date.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace ns {
namespace {

namespace chr = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;

// The number of `width` digits at `at`, or -1 when they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t width) {
  int number = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

}  // namespace

bool isPlistDate(Date date) {
  // The end is exclusive: 253402300799.5 still passes and is written as 9999-12-31T23:59:59Z.
  return date.secondsSince1970 >= kFirstPlistDate && date.secondsSince1970 < kEndOfPlistDates;
}

Result<std::string> plistDateText(Date date) {
  // Must come before the cast below, since converting NaN or a huge double to an integer is
  // undefined.
  if (!isPlistDate(date)) {
    return Error{"a date outside the years 1 to 9999 cannot be written in a property list"};
  }
  // floor, not truncation: -0.5 becomes -1 and gives 1969-12-31T23:59:59Z, where truncation would
  // give 1970.
  const chr::sys_seconds moment{
      chr::seconds{static_cast<std::int64_t>(std::floor(date.secondsSince1970))}};
  const auto day = chr::floor<chr::days>(moment);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss time{moment - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return std::string(text);
}

Result<Date> parsePlistDateText(std::string_view text) {
  const auto refused = [&] {
    return Error{"property list date \"" + std::string(text.substr(0, 40)) +
                 "\" is not a date of the form YYYY-MM-DDTHH:MM:SSZ"};
  };
  // The length is tested first, which keeps the fixed positions here and in the digits calls
  // inside the text.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return refused();
  }
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                chr::day{static_cast<unsigned>(day)}};
  // A field with a non-digit is -1 and its cast above means nothing, hence the sign tests beside
  // ok(). ok() refuses days such as 2023-02-29; second 60 is refused too.
  if (year < 1 || month < 0 || day < 0 || !ymd.ok() || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return refused();
  }
  const std::int64_t days = chr::sys_days{ymd}.time_since_epoch().count();
  return Date{static_cast<double>(days * kSecondsPerDay + hour * 3600 + minute * 60 + second)};
}

}  // namespace ns

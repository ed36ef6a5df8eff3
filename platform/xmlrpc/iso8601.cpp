/*
 * Converts between seconds since 1970 and calendar texts by UTC calendar arithmetic, so the
 * machine's time zone plays no part. Parsing moves one position through the text: digits and skip
 * advance it only on a match, and the text is accepted only if the position reaches its end.
 */
#include "platform/xmlrpc/iso8601.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace xmlrpc {

namespace {

using namespace std::chrono;

// Reads `count` decimal digits at `pos`, moving `pos` past them.
std::optional<int> digits(std::string_view text, std::size_t& pos, int count) {
  if (pos + static_cast<std::size_t>(count) > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Moved only after every digit matched, so a failed read leaves the position where it was.
  pos += static_cast<std::size_t>(count);
  return value;
}

bool skip(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::string formatIso8601(ns::Date date) {
  // Rounding goes toward the past, before 1970 too: -0.5 becomes -1 and is written as
  // 19691231T23:59:59.
  const auto seconds = sys_seconds(
      std::chrono::seconds(static_cast<std::int64_t>(std::floor(date.secondsSince1970))));
  const auto day = floor<days>(seconds);
  const year_month_day ymd(day);
  const hh_mm_ss time(seconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<ns::Date> parseIso8601(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
    text.remove_suffix(1);
  std::size_t pos = 0;
  const auto y = digits(text, pos, 4);
  // The first separator settles the form: after one dash the second is required, and without it a
  // later dash makes the day's digits fail.
  const bool dashes = skip(text, pos, '-');
  const auto mo = digits(text, pos, 2);
  if (dashes && !skip(text, pos, '-')) return std::nullopt;
  const auto d = digits(text, pos, 2);
  if (!skip(text, pos, 'T')) return std::nullopt;
  const auto h = digits(text, pos, 2);
  const bool colons = skip(text, pos, ':');
  const auto mi = digits(text, pos, 2);
  if (colons && !skip(text, pos, ':')) return std::nullopt;
  const auto s = digits(text, pos, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  // Second 60 is let through for leap seconds and carries over: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (*h > 23 || *mi > 59 || *s > 60) return std::nullopt;

  int offsetMinutes = 0;
  if (pos < text.size()) {
    const char sign = text[pos];
    if (sign == 'Z') {
      ++pos;
    } else if (sign == '+' || sign == '-') {
      ++pos;
      const auto oh = digits(text, pos, 2);
      skip(text, pos, ':');
      const auto om = digits(text, pos, 2);
      if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
      // Subtracted below to reach UTC: "+01:00" gives 60, so 09:05 becomes 08:05, and "-0500"
      // gives -300, so it becomes 14:05.
      offsetMinutes = (*oh * 60 + *om) * (sign == '-' ? -1 : 1);
    }
  }
  if (pos != text.size()) return std::nullopt;

  const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)),
                           day(static_cast<unsigned>(*d))};
  // Refuses days the calendar lacks, such as 20240230.
  if (!ymd.ok()) return std::nullopt;
  const auto when = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s) - minutes(offsetMinutes);
  return ns::Date{static_cast<double>(when.time_since_epoch().count())};
}

}  // namespace xmlrpc

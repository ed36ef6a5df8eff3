#pragma once

// A date pattern in one time zone, formatted and parsed through ICU. Safe to share between threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

class DateFormatter {
 public:
  enum class Zone { Local, Gmt };

  // Local: the current locale and time zone. Gmt: offset 0 and fixed (POSIX) digits, for names
  // that must read back the same everywhere. Nothing when ICU refuses the pattern.
  static std::optional<DateFormatter> make(std::string_view pattern, Zone zone);

  // The short time style without a date ("9:41 PM", "21:41") in the time zone of that identifier
  // ("Asia/Tokyo"), in the given locale or, when empty, the current one. Nothing for a zone ICU
  // does not know.
  static std::optional<DateFormatter> shortTime(std::string_view timeZoneId,
                                                std::string_view locale = {});

  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  ~DateFormatter();

  // `seconds` since 1970.
  std::string format(double seconds) const;
  // Seconds since 1970, when the whole of `text` reads as a date with the pattern.
  std::optional<double> parse(std::string_view text) const;

 private:
  struct State;
  explicit DateFormatter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether ICU knows the time-zone identifier as a zone of its database ("Europe/Berlin", "GMT").
bool isKnownTimeZone(std::string_view timeZoneId);

}  // namespace ns

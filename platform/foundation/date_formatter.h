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

}  // namespace ns

#pragma once

// The text of a date in an XML property list: "YYYY-MM-DDTHH:MM:SSZ", UTC, in the proleptic
// Gregorian calendar, for the years 1 to 9999 (the years that text can hold).

#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace ns {

// Seconds since 1970 of the first and of one past the last moment a property list's date text can
// hold (0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z).
inline constexpr double kFirstPlistDate = -62135596800.0;
inline constexpr double kEndOfPlistDates = 253402300800.0;

// Whether a date lies within those years (false for a date that is not a number).
bool isPlistDate(Date date);

// The text of the date, to the whole second (the fraction is dropped towards the past); an error
// for a date outside the years 1 to 9999.
Result<std::string> plistDateText(Date date);

// The date of a text in exactly the form above; an error for any other text.
Result<Date> parsePlistDateText(std::string_view text);

}  // namespace ns

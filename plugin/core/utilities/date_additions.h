#pragma once

// The relative-time text of a date: its distance from now (the process clock), in the past or in
// the future alike, in whole days d:
//   d <= 13      "%d " and the localized "day" (d == 1) or "days"
//   14 ... 48    weeks w = d / 7, one more when d % 7 >= 5; the localized "about %ld weeks" when
//                d % 7 is 3, 4 or 5, else "%ld weeks"
//   49 ... 359   months m = d / 30, one more when d % 30 >= 27; the localized
//                "about %ld 1/2 months" when d % 30 is 14 to 17, else "about %ld months"
//   360 and more the localized "over a year"
// Localized strings come from the default string table of MRPUtilities' bundle.

#include <string>

#include "platform/foundation/value.h"

namespace qv::core {

std::string stringOfRelativeTimeToNow(ns::Date date);

}  // namespace qv::core

#pragma once

// "MFMailAccount_MRP": the test whether an address is one of the user's own, added to the mail
// client's account class "MFMailAccount" (its load step grafts with `swizzle`).
//
//   +isEmailAddressForQuorvellaUser: (text) → bool
//       the argument, possibly with a display name, reduced to its bare address and lower-cased,
//       equals one of the addresses of the user's accounts, lower-cased, exactly: no trimming, no
//       partial match. Nil, empty text or text the address parser cannot reduce gives NO.

#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

inline constexpr const char* kMailAccountProviderClassName = "MFMailAccount_MRP";

// Every address of every account as the client lists it on the release (the minor number of 10.x).
std::vector<std::string> userAccountAddresses(long release);

// The own-address test on the release.
bool isEmailAddressForUser(std::string_view address, long release);

// Lower case by Unicode rules, as the platform's text lower-cases.
std::string lowercased(std::string_view text);

}  // namespace qv::core

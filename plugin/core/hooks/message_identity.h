#pragma once

// The identity a message has for the CRM record-keeping: "<date sent>-<digest of the sender>". The
// same message gives the same identifier on every machine, so the local store and the sync service
// key their records by it.

#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

// Seconds since 1970 written as a number's standard text: whole seconds as integer digits with no
// decimal point ("1700000000", never "1.7e+09"), other values with the shortest digits after the
// point that read back as the same number ("1700000000.25").
std::string dateSentText(double secondsSince1970);

// "<dateSentText>-<lower-case SHA-1 of the bare sender address>", the address digested exactly as
// written (letter case kept). Nothing when the address is empty.
std::optional<std::string> uniqueIdentifier(double dateSent, std::string_view bareSenderAddress);

}  // namespace qv::core

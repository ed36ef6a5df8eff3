#pragma once

// The web address of a CRM account: "https://" + the account's name + "." + the CRM's account
// domain. Only a name that is one host label (letters, digits and inner hyphens, at most 63
// characters) makes an address, since the name comes from the CRM and must not choose another
// host.

#include <optional>
#include <string>

namespace qv::core {

std::optional<std::string> accountAddress(const std::string& applicationName,
                                          const std::string& accountDomain);

}  // namespace qv::core

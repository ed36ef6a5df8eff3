#pragma once

// The signed-in account's address in the CRM's web application, from which the person pane and
// the sequence editor make their page links.

#include <optional>
#include <string>

namespace qv::sidebar {

// "https://" + the account's name + "." + the CRM's account domain (the plug-in's CRM service
// resource names it), or nothing while either is missing or the name is not one host label.
std::optional<std::string> signedInAccountAddress();

}  // namespace qv::sidebar

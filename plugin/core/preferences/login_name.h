#pragma once

// The login name of a sign-in form post: only a committed request to the CRM's sign-in host
// (host and port exactly as configured) whose path begins with "/login" is read, and of its body
// only the "username" field (name compared without regard to case). Its value is percent-decoded
// as UTF-8 ("+" stays "+") and lower-cased; a value that does not decode gives nothing, and of
// several "username" fields the last one that decodes counts. Nothing else of the body (the
// password is in it) is read, kept or logged.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url_loading.h"

namespace qv::core {

std::optional<std::string> loginNameFromRequest(const ns::URLRequest& request,
                                                std::string_view signInHost);

// The text with its %XX escapes replaced; nothing when an escape is malformed or the result is no
// UTF-8 text.
std::optional<std::string> strictPercentDecode(std::string_view text);

}  // namespace qv::core

#pragma once

// Text made safe inside HTML text and attribute values: & < > " and ' become entities, so
// whatever the text holds shows as text and cannot end a quoted attribute.

#include <string>
#include <string_view>

namespace qv::core {

std::string escapeHtml(std::string_view text);

}  // namespace qv::core

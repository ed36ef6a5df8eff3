#pragma once

// dateTime.iso8601 texts. Written as "20240131T09:05:00" in UTC (whole seconds, no zone, the form
// every XML-RPC peer reads). Read also with dashes ("2024-01-31T09:05:00"), without colons
// ("20240131T090500") and with a zone ("Z", "+01:00", "-0500"); a text without a zone is UTC.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace xmlrpc {

std::string formatIso8601(ns::Date date);
std::optional<ns::Date> parseIso8601(std::string_view text);

}  // namespace xmlrpc

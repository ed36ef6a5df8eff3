#pragma once

// The editors read and write their CRM records through the runtime, as the records hand their
// values out: texts and dates as value objects (nil when absent), identifiers and numbers as long
// long, flags as BOOL. A record that does not answer reads as absent or 0 and ignores the write.

#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace qv::sidebar {

std::optional<std::string> textValue(const objc::Id& record, const char* getter);
void setTextValue(const objc::Id& record, const char* setter,
                  const std::optional<std::string>& text);
std::optional<ns::Date> dateValue(const objc::Id& record, const char* getter);
void setDateValue(const objc::Id& record, const char* setter, const std::optional<ns::Date>& date);
long long integerValue(const objc::Id& record, const char* getter);
void setIntegerValue(const objc::Id& record, const char* setter, long long value);
bool boolValue(const objc::Id& record, const char* getter);
void setBoolValue(const objc::Id& record, const char* setter, bool value);

// The current time as a date.
ns::Date now();

}  // namespace qv::sidebar

/*
 * Reads and writes of a record's values by selector name: each getter and setter first asks
 * whether the record responds, then sends the message with the signature its value type needs.
 */
#include "plugin/sidebar/editors/record_values.h"

#include "platform/appkit/date_picker.h"
#include "platform/appkit/responder.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"

namespace qv::sidebar {
namespace {

// A null record fails here, before respondsTo is asked, so callers may pass a lookup's result
// without testing it first.
bool answers(const objc::Id& record, const char* selector) {
  return record && ui::respondsTo(record, objc::sel(selector));
}

}  // namespace

// Nothing is converted: a value that is not a string, a number for example, reads as absent just
// as nil does.
std::optional<std::string> textValue(const objc::Id& record, const char* getter) {
  if (!answers(record, getter)) return std::nullopt;
  const ns::Value value = ns::valueOf(objc::send<objc::Id>(record, getter));
  const auto* text = value.as<std::string>();
  if (!text) return std::nullopt;
  return *text;
}

// Absent text still calls the setter, with nil, so the old text does not stay behind. An empty
// string is different: it is sent as a value object.
void setTextValue(const objc::Id& record, const char* setter,
                  const std::optional<std::string>& text) {
  if (!answers(record, setter)) return;
  const objc::Id object = text ? objc::Id(ns::ValueObject::make(ns::Value(*text))) : nullptr;
  objc::send<void(objc::Id)>(record, setter, object);
}

std::optional<ns::Date> dateValue(const objc::Id& record, const char* getter) {
  if (!answers(record, getter)) return std::nullopt;
  return ui::dateOf(objc::send<objc::Id>(record, getter));
}

void setDateValue(const objc::Id& record, const char* setter, const std::optional<ns::Date>& date) {
  if (answers(record, setter)) objc::send<void(objc::Id)>(record, setter, ui::dateObject(date));
}

long long integerValue(const objc::Id& record, const char* getter) {
  return answers(record, getter) ? objc::send<long long>(record, getter) : 0;
}

void setIntegerValue(const objc::Id& record, const char* setter, long long value) {
  if (answers(record, setter)) objc::send<void(long long)>(record, setter, value);
}

bool boolValue(const objc::Id& record, const char* getter) {
  return answers(record, getter) && objc::send<bool>(record, getter);
}

void setBoolValue(const objc::Id& record, const char* setter, bool value) {
  if (answers(record, setter)) objc::send<void(bool)>(record, setter, value);
}

ns::Date now() {
  return ns::Date{ns::Clock::shared().now()};
}

}  // namespace qv::sidebar

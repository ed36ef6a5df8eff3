#pragma once

// A time zone of the ICU database, as an object of the runtime class "NSTimeZone". Time zones
// never change once made; format times in one with DateFormatter::shortTime.
//
// Runtime class "NSTimeZone":
//   +timeZoneWithName: (text) → NSTimeZone or nil   nil for an identifier ICU does not know
//   -name → text                                   the identifier ("Asia/Tokyo")
//   -isEqual: (object) → BOOL                      another time zone with the same name

#include <memory>
#include <string>
#include <string_view>

#include "platform/objc/runtime.h"

namespace ns {

inline constexpr const char* kTimeZoneClassName = "NSTimeZone";

class TimeZoneObject final : public objc::Object {
 public:
  explicit TimeZoneObject(objc::Class* cls) : Object(cls) {}

  // Null for an identifier ICU does not know.
  static std::shared_ptr<TimeZoneObject> named(std::string_view identifier);

  const std::string& name() const noexcept { return name_; }
  std::string description() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace ns

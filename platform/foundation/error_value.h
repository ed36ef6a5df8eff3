#pragma once

// An error as the platform reports it: a domain, a code and a dictionary of details. It travels as
// a property-list value (in a notification's details) or as an object (a notification's object).
//
// Details the platform names: kLocalizedDescriptionKey (text) and kUnderlyingErrorKey (the error
// under this one, as a value).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace ns {

inline constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr std::string_view kUnderlyingErrorKey = "NSUnderlyingError";

struct ErrorValue {
  std::string domain;
  std::int64_t code = 0;
  Dictionary userInfo = {};

  std::string localizedDescription() const;
  std::optional<ErrorValue> underlyingError() const;
  // "Error Domain=<domain> Code=<code> "<description>"", for logs.
  std::string description() const;

  Value toValue() const;
  // Nothing when the value is not an error's.
  static std::optional<ErrorValue> fromValue(const Value& value);

  bool operator==(const ErrorValue&) const = default;
};

// An error as an object of the runtime class "NSError".
class ErrorObject final : public objc::Object {
 public:
  explicit ErrorObject(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<ErrorObject> make(ErrorValue error);

  const ErrorValue& error() const { return error_; }
  std::string description() const override { return error_.description(); }

 private:
  ErrorValue error_;
};

}  // namespace ns

/*
 * Makes script values and reads them back as a truth value under script's rules, as plain text or
 * as a log line, each chosen by the value's kind.
 */
#include "platform/webkit/script_value.h"

#include <cmath>
#include <cstdio>

namespace webkit {

// A null pointer becomes Null, so an Object made here has an object for description() to call.
ScriptValue ScriptValue::fromObject(std::shared_ptr<WebScriptObject> value) {
  if (!value) return null();
  auto out = of(Kind::Object);
  out.object = std::move(value);
  return out;
}

bool ScriptValue::truthy() const {
  switch (kind) {
    case Kind::Undefined:
    case Kind::Null:
      return false;
    case Kind::Boolean:
      return boolean;
    case Kind::Number:
      return number != 0 && !std::isnan(number);
    case Kind::String:
      return !string.empty();
    case Kind::Array:
    case Kind::Object:
      return true;
  }
  return false;
}

const std::string& ScriptValue::text() const {
  // A static, so the reference handed out for other kinds stays valid.
  static const std::string kEmpty;
  return kind == Kind::String ? string : kEmpty;
}

std::string ScriptValue::description() const {
  switch (kind) {
    case Kind::Undefined:
      return "undefined";
    case Kind::Null:
      return "(null)";
    case Kind::Boolean:
      return boolean ? "1" : "0";
    case Kind::Number: {
      // Whole numbers are printed in full, since %g keeps six digits: 1234567 gives "1234567", not
      // "1.23457e+06".
      if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return std::to_string(static_cast<long long>(number));
      char text[32];
      std::snprintf(text, sizeof text, "%g", number);
      return text;
    }
    case Kind::String:
      return string;
    case Kind::Array: {
      std::string out = "(";
      for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i].description();
      return out + ")";
    }
    case Kind::Object:
      return object->scriptDescription();
  }
  return {};
}

}  // namespace webkit

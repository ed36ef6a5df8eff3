/*
 * Turns field names and values into plain string keys, where a value's key opens with a letter for
 * its kind, so that the text "42" ("s42") and the number 42 ("n42") never meet.
 */
#include "platform/coredata/field_key.h"

#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace cd {

std::string fieldKey(std::string_view field) {
  std::string key(field);
  if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z')
    key[0] = static_cast<char>(key[0] - 'A' + 'a');
  return key;
}

std::optional<std::string> matchKey(const ns::Value& value, bool ignoringCase) {
  switch (value.kind()) {
    case ns::Value::Kind::kString: {
      const auto& text = *value.as<std::string>();
      if (!ignoringCase) return "s" + text;
      std::string folded;
      icu::UnicodeString::fromUTF8(text).foldCase().toUTF8String(folded);
      return "s" + folded;
    }
    case ns::Value::Kind::kBool:
    case ns::Value::Kind::kInteger:
      return "n" + std::to_string(value.integerValue());
    case ns::Value::Kind::kReal: {
      const double number = *value.as<double>();
      // NaN equals nothing, itself included, so it gets no key.
      if (std::isnan(number)) return std::nullopt;
      // A whole real takes the integer form, so 42.0 gives "n42" and -0.0 gives "n0"; the bound
      // stays below 2^63, from where the cast would be undefined.
      if (std::trunc(number) == number && std::fabs(number) < 9.2e18) {
        return "n" + std::to_string(static_cast<std::int64_t>(number));
      }
      char digits[32];
      const auto result = std::to_chars(digits, digits + sizeof digits, number);
      return "r" + std::string(digits, result.ptr);
    }
    case ns::Value::Kind::kDate: {
      char digits[32];
      const auto result =
          std::to_chars(digits, digits + sizeof digits, value.as<ns::Date>()->secondsSince1970);
      return "d" + std::string(digits, result.ptr);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace cd

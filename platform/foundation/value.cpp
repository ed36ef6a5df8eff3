/*
 * Reads property-list values as plain numbers and booleans and renders them as text. The three
 * readers try the stored kinds in turn and end at false or 0, so callers need no kind check first.
 * description() starts describe() at depth 0; describe() calls itself for array items and
 * dictionary values, carrying the depth for indentation and a flag that sends strings inside
 * containers through quoted().
 */
#include "platform/foundation/value.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace ns {

bool Value::boolValue() const {
  if (auto b = as<bool>()) return *b;
  if (auto i = as<std::int64_t>()) return *i != 0;
  if (auto d = as<double>()) return *d != 0;
  return false;
}

std::int64_t Value::integerValue() const {
  if (auto i = as<std::int64_t>()) return *i;
  if (auto b = as<bool>()) return *b ? 1 : 0;
  if (auto d = as<double>()) {
    if (!std::isfinite(*d)) return 0;
    // Casting a double outside the 64-bit range is undefined, so values are clamped from 9.2e18
    // on, a little below the limit of about 9.223e18. 1e19 gives the maximum, while 30.9 is cut to
    // 30.
    if (*d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (*d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*d);
  }
  return 0;
}

double Value::doubleValue() const {
  if (auto d = as<double>()) return *d;
  if (auto i = as<std::int64_t>()) return static_cast<double>(*i);
  if (auto b = as<bool>()) return *b ? 1.0 : 0.0;
  return 0;
}

namespace {

std::string indent(int depth) {
  return std::string(static_cast<std::size_t>(depth) * 4, ' ');
}

bool needsQuotes(const std::string& text) {
  if (text.empty()) return true;
  // Whatever is outside this ASCII set forces quotes, including each byte of a multi-byte UTF-8
  // character: a/b-1 stays bare, "a b" does not.
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '/' || c == '$' || c == ':' || c == '-';
    if (!plain) return true;
  }
  return false;
}

std::string quoted(const std::string& text) {
  if (!needsQuotes(text)) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string describe(const Value& value, int depth, bool nested) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return "<null>";
    case Value::Kind::kBool:
      return *value.as<bool>() ? "1" : "0";
    case Value::Kind::kInteger:
      return std::to_string(*value.as<std::int64_t>());
    case Value::Kind::kReal: {
      char text[32];
      // %.15g drops trailing zeros, so the real 900.0 shows as 900, just like the integer.
      std::snprintf(text, sizeof text, "%.15g", *value.as<double>());
      return text;
    }
    case Value::Kind::kString:
      return nested ? quoted(*value.as<std::string>()) : *value.as<std::string>();
    case Value::Kind::kData: {
      std::string out = "{length = " + std::to_string(value.as<Data>()->size()) + ", bytes = 0x";
      char hex[3];
      std::size_t shown = 0;
      for (auto byte : *value.as<Data>()) {
        // The dump stops after 32 bytes, but the length written before it is still the full size.
        if (++shown > 32) {
          out += "...";
          break;
        }
        std::snprintf(hex, sizeof hex, "%02x", byte);
        out += hex;
      }
      return out + "}";
    }
    case Value::Kind::kDate: {
      // floor rounds towards the past: -0.5 becomes -1 and shows as 23:59:59 on 1969-12-31, where
      // a bare cast would give 0 and show 1970.
      const auto seconds = static_cast<std::time_t>(std::floor(value.as<Date>()->secondsSince1970));
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      char text[40];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
      return text;
    }
    case Value::Kind::kArray: {
      const auto& array = *value.as<Array>();
      if (array.empty()) return "(\n" + indent(depth) + ")";
      std::string out = "(\n";
      for (std::size_t i = 0; i < array.size(); ++i) {
        out += indent(depth + 1) + describe(array[i], depth + 1, true);
        out += i + 1 < array.size() ? ",\n" : "\n";
      }
      return out + indent(depth) + ")";
    }
    case Value::Kind::kDictionary: {
      std::string out = "{\n";
      for (const auto& [key, item] : *value.as<Dictionary>()) {
        out += indent(depth + 1) + quoted(key) + " = " + describe(item, depth + 1, true) + ";\n";
      }
      return out + indent(depth) + "}";
    }
  }
  return {};
}

}  // namespace

std::string Value::description() const {
  return describe(*this, 0, false);
}

// The result points into the dictionary, so it is valid only until that entry is erased or the
// dictionary is destroyed.
const Value* find(const Dictionary& dictionary, std::string_view key) {
  auto found = dictionary.find(key);
  return found == dictionary.end() ? nullptr : &found->second;
}

}  // namespace ns

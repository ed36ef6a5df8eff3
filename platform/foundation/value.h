#pragma once

// Property-list values: null, boolean, integer, real, string (UTF-8), data, date, array and
// dictionary. Integers and reals stay distinct: 30 is an integer, 900.0 a real, and both keep their
// kind through property lists and JSON. Dictionary keys are kept sorted, so output is stable.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ns {

class Value;

using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;
using Data = std::vector<std::uint8_t>;

// A point in time, in seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

class Value {
 public:
  enum class Kind { kNull, kBool, kInteger, kReal, kString, kData, kDate, kArray, kDictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dictionary d) : v_(std::move(d)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }

  // The value when it is of that kind, else null.
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  T* as() {
    return std::get_if<T>(&v_);
  }

  // Numbers and booleans read as the other kinds read them; anything else reads as false or 0.
  bool boolValue() const;
  std::int64_t integerValue() const;
  double doubleValue() const;

  // Text that shows the value in logs and "%@" conversions: strings as they are, numbers as
  // numbers, containers in the platform's nested "( ... )" / "{ key = value; }" form.
  std::string description() const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array,
               Dictionary>
      v_;
};

// The value under `key`, or null when there is none.
const Value* find(const Dictionary& dictionary, std::string_view key);

}  // namespace ns

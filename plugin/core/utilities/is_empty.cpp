/*
 * Tests emptiness in two ways: a runtime object is asked by message, a property-list value is
 * judged by its kind. Before an object is asked for `length`, and then `count`, the method's type
 * encoding is read, so the message is sent with the result type the method declares. A value's
 * kind leads straight to the empty() of what it holds.
 */
#include "plugin/core/utilities/is_empty.h"

namespace qv::core {
namespace {

// The answer to `selector` when the object has that method with an integer result.
std::optional<long long> integerAnswer(const objc::Id& object, const char* name) {
  const objc::SEL selector = objc::sel(name);
  const objc::Method* method = objc::lookupMethod(object->cls(), selector);
  if (method == nullptr || method->implementation() == nullptr) return std::nullopt;
  const std::string_view encoding = method->implementation()->typeEncoding();
  // An encoding such as "q@:" is the result, the receiver and the selector. A method that takes
  // arguments has a longer one, and a result such as d or @ reaches the default below, so neither
  // kind is called.
  if (encoding.size() != 3 || encoding.substr(1) != "@:") return std::nullopt;
  switch (encoding[0]) {
    case 'c':
      return objc::send<char>(object, selector);
    case 'C':
      return objc::send<unsigned char>(object, selector);
    case 's':
      return objc::send<short>(object, selector);
    case 'S':
      return objc::send<unsigned short>(object, selector);
    case 'i':
      return objc::send<int>(object, selector);
    case 'I':
      return objc::send<unsigned int>(object, selector);
    case 'l':
      return objc::send<long>(object, selector);
    case 'L':
      // A number above the signed range turns negative here, but the caller only compares with 0,
      // and no other value converts to 0.
      return static_cast<long long>(objc::send<unsigned long>(object, selector));
    case 'q':
      return objc::send<long long>(object, selector);
    case 'Q':
      return static_cast<long long>(objc::send<unsigned long long>(object, selector));
    default:
      return std::nullopt;
  }
}

}  // namespace

bool MRPIsEmpty(const objc::Id& object) {
  if (!object) return true;
  for (const char* selector : {"length", "count"}) {
    // The first selector with an integer answer decides: with a length of 5 the object is not
    // empty, and `count` is not asked.
    if (const auto answer = integerAnswer(object, selector)) return *answer == 0;
  }
  return false;
}

bool MRPIsEmpty(const ns::Value* value) {
  if (value == nullptr) return true;
  switch (value->kind()) {
    case ns::Value::Kind::kNull:
      return true;
    case ns::Value::Kind::kString:
      return value->as<std::string>()->empty();
    case ns::Value::Kind::kData:
      return value->as<ns::Data>()->empty();
    case ns::Value::Kind::kArray:
      return value->as<ns::Array>()->empty();
    case ns::Value::Kind::kDictionary:
      return value->as<ns::Dictionary>()->empty();
    case ns::Value::Kind::kBool:
    case ns::Value::Kind::kInteger:
    case ns::Value::Kind::kReal:
    case ns::Value::Kind::kDate:
      return false;
  }
  return false;
}

}  // namespace qv::core

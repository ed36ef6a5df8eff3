/*
 * Converts errors between a plain struct, a property-list dictionary and a runtime object. The
 * struct holds the data; toValue and fromValue mirror each other, and an underlying error is
 * nested in userInfo in that same dictionary form.
 */
#include "platform/foundation/error_value.h"

namespace ns {
namespace {

// Ties the class name to ErrorObject, which make relies on when it looks the class up by name.
const objc::ClassRegistrar kErrorRegistrar{
    {.name = "NSError", .factory = objc::instanceFactory<ErrorObject>()}};

}  // namespace

std::string ErrorValue::localizedDescription() const {
  const Value* text = find(userInfo, kLocalizedDescriptionKey);
  return text && text->as<std::string>() ? *text->as<std::string>() : std::string();
}

std::optional<ErrorValue> ErrorValue::underlyingError() const {
  const Value* under = find(userInfo, kUnderlyingErrorKey);
  return under ? fromValue(*under) : std::nullopt;
}

std::string ErrorValue::description() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" +
         localizedDescription() + "\"";
}

Value ErrorValue::toValue() const {
  return Dictionary{{"domain", domain}, {"code", code}, {"userInfo", userInfo}};
}

std::optional<ErrorValue> ErrorValue::fromValue(const Value& value) {
  const auto* fields = value.as<Dictionary>();
  if (fields == nullptr) return std::nullopt;
  const Value* domain = find(*fields, "domain");
  const Value* code = find(*fields, "code");
  // Domain and code are required with these exact types, whereas a userInfo of another type is
  // ignored and left empty.
  if (!domain || !domain->as<std::string>() || !code || !code->as<std::int64_t>())
    return std::nullopt;
  ErrorValue error{*domain->as<std::string>(), *code->as<std::int64_t>()};
  if (const Value* info = find(*fields, "userInfo"); info && info->as<Dictionary>())
    error.userInfo = *info->as<Dictionary>();
  return error;
}

std::shared_ptr<ErrorObject> ErrorObject::make(ErrorValue error) {
  auto object = std::dynamic_pointer_cast<ErrorObject>(objc::make(objc::getClass("NSError")));
  // The cast gives null when the created object is not an ErrorObject, and callers then get that
  // null.
  if (object) object->error_ = std::move(error);
  return object;
}

}  // namespace ns

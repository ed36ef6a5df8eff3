/*
 * Moves record fields between typed cache values, optional members and runtime objects. Texts and
 * dates of the wrong kind read as absent, while integers and booleans go through the value's own
 * conversion. A setter's argument is unpacked first, then replaces the field, clears it or is
 * refused, and the returned bool tells the accessor whether to go on with its change.
 */
#include "plugin/crm/record_fields.h"

#include "logging/log.h"

namespace qv::crm::detail {
namespace {

// The value a setter was given: null for nil and the null object, else what the object carries
// (a value object's value; another kind of object reads as the object's description, so that it
// is refused below).
std::optional<ns::Value> givenValue(const objc::Id& object) {
  // A null value means "clear the field" and nullopt means "not a value object". The two must stay
  // apart, because nullopt leads to a refusal.
  if (!object) return ns::Value();
  if (const auto* value = dynamic_cast<const ns::ValueObject*>(object.get())) return value->value();
  return std::nullopt;
}

// `object` must not be nil, since its description is logged. The callers keep to this: nil reads
// as a null value, and they return before getting here.
void refuse(const objc::Object& record, std::string_view key, const objc::Id& object,
            std::string_view kind) {
  QVL_LOG_ERROR("%@ refused a value for %@ that is not %@: %@", objc::className(&record),
                std::string(key), std::string(kind), object->description());
}

}  // namespace

OptionalText optionalText(const cd::ManagedObject& object, std::string_view field) {
  const ns::Value value = object.value(field);
  // The pointer refers into the local `value`, so the text is copied into the result before that
  // local goes away.
  if (const auto* text = value.as<std::string>()) return *text;
  return std::nullopt;
}

OptionalDate optionalDate(const cd::ManagedObject& object, std::string_view field) {
  const ns::Value value = object.value(field);
  if (const auto* date = value.as<ns::Date>()) return *date;
  return std::nullopt;
}

std::int64_t integerField(const cd::ManagedObject& object, std::string_view field) {
  return object.value(field).integerValue();
}

bool boolField(const cd::ManagedObject& object, std::string_view field) {
  return object.value(field).boolValue();
}

ns::Value fieldValue(const OptionalText& text) {
  return text ? ns::Value(*text) : ns::Value();
}

ns::Value fieldValue(const OptionalDate& date) {
  return date ? ns::Value(*date) : ns::Value();
}

std::shared_ptr<cd::Context> contextOf(const objc::Id& moc) {
  // The cast gives null both for a nil moc and for an object of another class, so insertInto needs
  // one test for the two cases.
  return std::dynamic_pointer_cast<cd::Context>(moc);
}

std::shared_ptr<cd::ManagedObject> insertInto(const objc::Object& record, const objc::Id& moc,
                                              std::string_view entity) {
  const auto context = contextOf(moc);
  if (!context) {
    QVL_LOG_ERROR("%@ has no CRM cache context to write a %@ object into", objc::className(&record),
                  std::string(entity));
    return nullptr;
  }
  auto object = context->insert(entity);
  if (!object) {
    QVL_LOG_ERROR("%@ could not make a %@ object in the CRM cache", objc::className(&record),
                  std::string(entity));
  }
  return object;
}

objc::Id dateObject(const OptionalDate& date) {
  if (!date) return nullptr;
  return ns::ValueObject::make(ns::Value(*date));
}

bool textFromObject(const objc::Object& record, std::string_view key, const objc::Id& object,
                    OptionalText& field) {
  const auto value = givenValue(object);
  if (value && value->isNull()) {
    // `field` is touched only on the paths that return true. The accessors pass a temporary, so a
    // refused value causes no change notice.
    field.reset();
    return true;
  }
  if (const auto* text = value ? value->as<std::string>() : nullptr) {
    field = *text;
    return true;
  }
  refuse(record, key, object, "text");
  return false;
}

bool dateFromObject(const objc::Object& record, std::string_view key, const objc::Id& object,
                    OptionalDate& field) {
  const auto value = givenValue(object);
  if (value && value->isNull()) {
    field.reset();
    return true;
  }
  if (const auto* date = value ? value->as<ns::Date>() : nullptr) {
    field = *date;
    return true;
  }
  refuse(record, key, object, "a date");
  return false;
}

}  // namespace qv::crm::detail

/*
 * Carries optional texts to and from runtime objects, and makes sure a refused object changes
 * neither the field nor what observers hear.
 */
#include "plugin/crm/value_text.h"

#include "logging/log.h"
#include "platform/foundation/collections.h"

namespace qv::crm::detail {

objc::Id textObject(const OptionalText& text) {
  if (!text) return nullptr;
  return ns::ValueObject::make(ns::Value(*text));
}

void setTextFromObject(objc::Object& self, OptionalText& field, std::string_view key,
                       const std::vector<std::string_view>& dependents, const objc::Id& object) {
  OptionalText text;
  if (object) {
    // A null value counts as an absent text only when the object is itself a value object; another
    // kind of object that reads as null is refused.
    const ns::Value value = ns::valueOf(object);
    if (const auto* given = value.as<std::string>()) {
      text = *given;
    } else if (!value.isNull() || dynamic_cast<const ns::ValueObject*>(object.get()) == nullptr) {
      QVL_LOG_ERROR("%@ refused a value for %@ that is not text: %@", objc::className(&self),
                    std::string(key), object->description());
      return;
    }
  }
  // The notices nest, with key outermost. A refused object has returned by now and sends none.
  objc::willChangeValueForKey(self, key);
  for (const auto dependent : dependents)
    objc::willChangeValueForKey(self, dependent);
  field = std::move(text);
  for (const auto dependent : dependents)
    objc::didChangeValueForKey(self, dependent);
  objc::didChangeValueForKey(self, key);
}

}  // namespace qv::crm::detail

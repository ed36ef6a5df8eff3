/*
 * Registers two runtime classes, one holding a list of objects and one holding a property-list
 * value, and moves C++ data in and out of them. The registrars tie each class name to its factory
 * and to the function that adds its methods. Each make function asks the runtime for an instance
 * by that name, then fills the private member; objectsOf and valueOf go the other way, testing the
 * dynamic type and returning a copy.
 */
#include "platform/foundation/collections.h"

namespace ns {
namespace {

using ULong = unsigned long;

template <class T>
std::shared_ptr<T> makeInstance(const char* className) {
  // The cast gives null when the object is missing or has another C++ type, so callers check
  // before storing.
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

void addArrayMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](ArrayObject& self, objc::SEL) {
    // The cast fixes the method's return type as unsigned long, whatever std::size_t is on the
    // platform.
    return static_cast<ULong>(self.items().size());
  }));
}

void addValueMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](ValueObject& self, objc::SEL) {
    if (const auto* array = self.value().as<Array>()) return static_cast<ULong>(array->size());
    if (const auto* dict = self.value().as<Dictionary>()) return static_cast<ULong>(dict->size());
    // The returns of a lambda must agree on one type, so the zero is a ULong as well.
    return ULong{0};
  }));
  objc::addMethod(&cls, objc::sel("length"), objc::imp([](ValueObject& self, objc::SEL) {
    // Counts bytes rather than characters: "é" in UTF-8 gives 2.
    if (const auto* text = self.value().as<std::string>()) return static_cast<ULong>(text->size());
    if (const auto* data = self.value().as<Data>()) return static_cast<ULong>(data->size());
    return ULong{0};
  }));
}

const objc::ClassRegistrar kArrayRegistrar{{.name = kArrayClassName,
                                            .factory = objc::instanceFactory<ArrayObject>(),
                                            .setup = &addArrayMethods}};
const objc::ClassRegistrar kValueRegistrar{{.name = kValueObjectClassName,
                                            .factory = objc::instanceFactory<ValueObject>(),
                                            .setup = &addValueMethods}};

std::string describeObject(const objc::Id& object) {
  return object ? object->description() : std::string("(null)");
}

}  // namespace

std::shared_ptr<ArrayObject> ArrayObject::make(std::vector<objc::Id> items) {
  auto array = makeInstance<ArrayObject>(kArrayClassName);
  if (array) array->items_ = std::move(items);
  return array;
}

std::string ArrayObject::description() const {
  std::string text = "(";
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Items described as a and b give "(", "    a,", "    b" and ")" on four lines; an empty list
    // gives "()".
    text += (i == 0 ? "\n    " : ",\n    ") + describeObject(items_[i]);
  }
  return text + (items_.empty() ? ")" : "\n)");
}

std::shared_ptr<ValueObject> ValueObject::make(Value value) {
  auto object = makeInstance<ValueObject>(kValueObjectClassName);
  if (object) object->value_ = std::move(value);
  return object;
}

std::vector<objc::Id> objectsOf(const objc::Id& list) {
  if (const auto* array = dynamic_cast<const ArrayObject*>(list.get())) return array->items();
  return {};
}

Value valueOf(const objc::Id& object) {
  if (const auto* value = dynamic_cast<const ValueObject*>(object.get())) return value->value();
  return nullptr;
}

}  // namespace ns

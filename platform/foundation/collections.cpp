#include "platform/foundation/collections.h"

#include <algorithm>

namespace ns {
namespace {

using ULong = unsigned long;

template <class T>
std::shared_ptr<T> makeInstance(const char* className) {
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

objc::Id boxed(const Value* value) {
  if (value == nullptr) return nullptr;
  return ValueObject::make(*value);
}

void addArrayMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](ArrayObject& self, objc::SEL) {
    return static_cast<ULong>(self.items().size());
  }));
  objc::addMethod(&cls, objc::sel("objectAtIndex:"),
                  objc::imp([](ArrayObject& self, objc::SEL, ULong index) {
                    return index < self.items().size() ? self.items()[index] : objc::Id();
                  }));
  objc::addMethod(&cls, objc::sel("firstObject"), objc::imp([](ArrayObject& self, objc::SEL) {
    return self.items().empty() ? objc::Id() : self.items().front();
  }));
  objc::addMethod(&cls, objc::sel("lastObject"), objc::imp([](ArrayObject& self, objc::SEL) {
    return self.items().empty() ? objc::Id() : self.items().back();
  }));
  objc::addMethod(&cls, objc::sel("containsObject:"),
                  objc::imp([](ArrayObject& self, objc::SEL, objc::Id object) {
                    return std::find(self.items().begin(), self.items().end(), object) !=
                           self.items().end();
                  }));
}

void addDictionaryMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](DictionaryObject& self, objc::SEL) {
    return static_cast<ULong>(self.items().size());
  }));
  objc::addMethod(
      &cls, objc::sel("objectForKey:"),
      objc::imp([](DictionaryObject& self, objc::SEL, std::string key) { return self.find(key); }));
}

void addValueMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("count"), objc::imp([](ValueObject& self, objc::SEL) {
    if (const auto* array = self.value().as<Array>()) return static_cast<ULong>(array->size());
    if (const auto* dict = self.value().as<Dictionary>()) return static_cast<ULong>(dict->size());
    return ULong{0};
  }));
  objc::addMethod(&cls, objc::sel("length"), objc::imp([](ValueObject& self, objc::SEL) {
    if (const auto* text = self.value().as<std::string>()) return static_cast<ULong>(text->size());
    if (const auto* data = self.value().as<Data>()) return static_cast<ULong>(data->size());
    return ULong{0};
  }));
  objc::addMethod(&cls, objc::sel("stringValue"), objc::imp([](ValueObject& self, objc::SEL) {
    if (const auto* text = self.value().as<std::string>()) return *text;
    return self.value().description();
  }));
  objc::addMethod(&cls, objc::sel("integerValue"), objc::imp([](ValueObject& self, objc::SEL) {
    return static_cast<long long>(self.value().integerValue());
  }));
  objc::addMethod(&cls, objc::sel("doubleValue"), objc::imp([](ValueObject& self, objc::SEL) {
    return self.value().doubleValue();
  }));
  objc::addMethod(&cls, objc::sel("boolValue"),
                  objc::imp([](ValueObject& self, objc::SEL) { return self.value().boolValue(); }));
  objc::addMethod(&cls, objc::sel("objectForKey:"),
                  objc::imp([](ValueObject& self, objc::SEL, std::string key) {
                    const auto* dict = self.value().as<Dictionary>();
                    return dict != nullptr ? boxed(find(*dict, key)) : objc::Id();
                  }));
  objc::addMethod(
      &cls, objc::sel("objectAtIndex:"), objc::imp([](ValueObject& self, objc::SEL, ULong index) {
        const auto* array = self.value().as<Array>();
        return array != nullptr && index < array->size() ? boxed(&(*array)[index]) : objc::Id();
      }));
}

const objc::ClassRegistrar kArrayRegistrar{{.name = kArrayClassName,
                                            .factory = objc::instanceFactory<ArrayObject>(),
                                            .setup = &addArrayMethods}};
const objc::ClassRegistrar kDictionaryRegistrar{
    {.name = kDictionaryClassName,
     .factory = objc::instanceFactory<DictionaryObject>(),
     .setup = &addDictionaryMethods}};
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
    text += (i == 0 ? "\n    " : ",\n    ") + describeObject(items_[i]);
  }
  return text + (items_.empty() ? ")" : "\n)");
}

std::shared_ptr<DictionaryObject> DictionaryObject::make(Items items) {
  auto dictionary = makeInstance<DictionaryObject>(kDictionaryClassName);
  if (dictionary) dictionary->items_ = std::move(items);
  return dictionary;
}

objc::Id DictionaryObject::find(std::string_view key) const {
  const auto found = items_.find(key);
  return found != items_.end() ? found->second : nullptr;
}

std::string DictionaryObject::description() const {
  std::string text = "{";
  for (const auto& [key, object] : items_) {
    text += "\n    " + key + " = " + describeObject(object) + ";";
  }
  return text + (items_.empty() ? "}" : "\n}");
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

/*
 * Turns the properties a provider declares into accessor methods on a target class.
 * swizzlePropertiesToClass parses the declarations through allPropertyDetails and hands each typed
 * one to synthesizePropertyMethods, which picks a getter and setter by type code and adds those
 * the class lacks. The two accessors of a property are tied together only by their association
 * key, so the values live on the objects and no state is kept here.
 */
#include "plugin/core/swizzle_properties.h"

#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/core/boxed_value.h"
#include "plugin/core/system_log.h"

namespace qv::core {
namespace {

constexpr std::string_view kPropertyKeyPrefix = "ODRProperty_";
// Counts non-empty parts only. Attributes after the tenth are never read, so their fields in the
// description keep their defaults.
constexpr std::size_t kMostAttributeParts = 10;
constexpr objc::AssociationPolicy kStrongAtomic{objc::Retention::strong, true};

// Splits at each comma: "T@,&,N,V_name" gives "T@", "&", "N" and "V_name". The parts are views
// into the text, so the attribute string must outlive them.
std::vector<std::string_view> attributeParts(std::string_view text) {
  std::vector<std::string_view> parts;
  while (parts.size() < kMostAttributeParts) {
    const auto comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    // Dropping empty parts, as in "T@,,N", lets detailsForProperty call front() and substr(1)
    // without a length check.
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

// What a setter does: will-change, attach, did-change.
void attach(objc::Object& self, const std::string& name, objc::AssociationKey key, objc::Id value,
            objc::AssociationPolicy policy) {
  // The will-change notice has to come before the attachment, because observers that want the old
  // value read it at that moment. The did-change notice then lets them read the new one. Both must
  // carry the same name to pair up.
  objc::willChangeValueForKey(self, name);
  objc::setAssociatedObject(self, key, std::move(value), policy);
  objc::didChangeValueForKey(self, name);
}

// Null when nothing is attached and also when the attached object is not a BoxedValue, which can
// happen if an object property of the same name shares the key. The getters treat both cases as
// unset and answer their empty value.
std::shared_ptr<BoxedValue> attachedBox(const objc::Object& self, objc::AssociationKey key) {
  return std::dynamic_pointer_cast<BoxedValue>(objc::associatedObject(self, key));
}

// The getter and setter implementations for one value type.
struct Accessors {
  const objc::Imp* getter = nullptr;
  const objc::Imp* setter = nullptr;
};

// T is the declared C type, so the getter converts the boxed number back to the type the setter
// took. The setter captures the name as well as the key because the change notices need it.
template <class T>
Accessors numberAccessors(std::string name, objc::AssociationKey key) {
  return {
      objc::imp([key](objc::Object& self, objc::SEL) -> T {
        const auto box = attachedBox(self, key);
        return box ? box->numberAs<T>() : T{};
      }),
      objc::imp([key, name](objc::Object& self, objc::SEL, T value) {
        attach(self, name, key, BoxedValue::number(value), kStrongAtomic);
      }),
  };
}

// Objects are attached directly, without a box, so the declared policy applies to the value
// itself. Under the unretained default the attachment does not keep the object alive, and someone
// else must own it.
Accessors objectAccessors(std::string name, objc::AssociationKey key,
                          objc::AssociationPolicy policy) {
  return {
      objc::imp([key](objc::Object& self, objc::SEL) { return objc::associatedObject(self, key); }),
      objc::imp([key, name, policy](objc::Object& self, objc::SEL, objc::Id value) {
        attach(self, name, key, std::move(value), policy);
      }),
  };
}

// A pointer is kept in a box of its own. The box is held strongly whatever the declaration says:
// an unretained attachment here is a weak reference, and nothing else would keep the box alive.
Accessors pointerAccessors(std::string name, objc::AssociationKey key,
                           objc::AssociationPolicy policy) {
  // Only the retention is overridden; the declared atomicity still applies to the box.
  const objc::AssociationPolicy boxPolicy{objc::Retention::strong, policy.atomic};
  return {
      objc::imp([key](objc::Object& self, objc::SEL) -> void* {
        const auto box = attachedBox(self, key);
        return box ? box->pointerValue() : nullptr;
      }),
      objc::imp([key, name, boxPolicy](objc::Object& self, objc::SEL, void* value) {
        // Setting a null pointer attaches a null object instead of a box holding null. The getter
        // answers nullptr either way, so callers can't tell a cleared pointer from one never set.
        attach(self, name, key, value != nullptr ? BoxedValue::pointer(value) : nullptr, boxPolicy);
      }),
  };
}

// The getter hands out a string of its own, so changing the result does not change the attached
// text. Text set to empty reads the same as text never set.
Accessors textAccessors(std::string name, objc::AssociationKey key) {
  return {
      objc::imp([key](objc::Object& self, objc::SEL) {
        const auto box = attachedBox(self, key);
        return box ? box->textValue() : std::string();
      }),
      objc::imp([key, name](objc::Object& self, objc::SEL, std::string value) {
        attach(self, name, key, BoxedValue::text(std::move(value)), kStrongAtomic);
      }),
  };
}

// Only the first character of the encoding arrives here, so an object type naming its class, such
// as T@"NSString", still selects '@'. Codes outside the list, for instance '{' for a structure,
// give nullopt, and the caller then adds no accessor.
std::optional<Accessors> accessorsFor(char typeCode, std::string name, objc::AssociationKey key,
                                      objc::AssociationPolicy policy) {
  switch (typeCode) {
    case '@':
      return objectAccessors(std::move(name), key, policy);
    case '^':
      return pointerAccessors(std::move(name), key, policy);
    case 'c':
      return numberAccessors<char>(std::move(name), key);
    case 'C':
      return numberAccessors<unsigned char>(std::move(name), key);
    case 'B':
      return numberAccessors<bool>(std::move(name), key);
    case 's':
      return numberAccessors<short>(std::move(name), key);
    case 'S':
      return numberAccessors<unsigned short>(std::move(name), key);
    case 'i':
      return numberAccessors<int>(std::move(name), key);
    case 'I':
      return numberAccessors<unsigned int>(std::move(name), key);
    case 'l':
      return numberAccessors<long>(std::move(name), key);
    case 'L':
      return numberAccessors<unsigned long>(std::move(name), key);
    case 'q':
      return numberAccessors<long long>(std::move(name), key);
    case 'Q':
      return numberAccessors<unsigned long long>(std::move(name), key);
    case 'f':
      return numberAccessors<float>(std::move(name), key);
    case 'd':
      return numberAccessors<double>(std::move(name), key);
    case '*':
      return textAccessors(std::move(name), key);
    default:
      return std::nullopt;
  }
}

}  // namespace

// "color" gives the selector "ODRProperty_color". The runtime keeps one selector per name, so its
// address is the same at each call and can serve as the association key.
objc::SEL propertyKey(std::string_view propertyName) {
  return objc::sel(std::string(kPropertyKeyPrefix) + std::string(propertyName));
}

std::string defaultSetterName(std::string_view propertyName) {
  std::string setter = "set";
  if (!propertyName.empty()) {
    // The cast matters: std::toupper is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes. "color" becomes "setColor:", and an empty name becomes "set:".
    setter += static_cast<char>(std::toupper(static_cast<unsigned char>(propertyName.front())));
    setter += propertyName.substr(1);
  }
  setter += ':';
  return setter;
}

// For "T@,&,N,V_name" the type is "@", the retention strong, both atomic flags false and the ivar
// name "_name". Letters that act as flags ignore the text after them, unknown letters are skipped,
// and a repeated letter overwrites the earlier value.
PropertyDescription detailsForProperty(const objc::Property& property) {
  PropertyDescription details;
  details.propertyName = property.name;
  for (const std::string_view part : attributeParts(property.attributes)) {
    const std::string rest(part.substr(1));
    switch (part.front()) {
      case 'T':
        details.type = rest;
        break;
      case '&':
        details.retainPolicy.retention = objc::Retention::strong;
        break;
      case 'C':
        details.retainPolicy.retention = objc::Retention::copy;
        break;
      case 'W':
        details.weakReference = true;
        break;
      case 'N':
        details.atomic = false;
        // This is the flag the accessors act on; the one above only records the declaration.
        details.retainPolicy.atomic = false;
        break;
      case 'R':
        details.readOnly = true;
        break;
      case 'D':
        details.dynamic = true;
        break;
      case 'G':
        details.getterName = rest;
        break;
      case 'S':
        details.setterName = rest;
        break;
      case 'P':
        details.garbageCollectable = true;
        break;
      case 'V':
        details.ivarName = rest;
        break;
      default:
        break;
    }
  }
  return details;
}

std::map<std::string, PropertyDescription> allPropertyDetails(const objc::Class& provider) {
  std::map<std::string, PropertyDescription> all;
  for (const objc::Property& property : objc::propertyList(&provider)) {
    PropertyDescription details = detailsForProperty(property);
    if (details.getterName.empty()) details.getterName = details.propertyName;
    // A read-only property keeps an empty setter name unless its declaration spelled one out, so
    // the name alone does not show whether a property is writable.
    if (!details.readOnly && details.setterName.empty()) {
      details.setterName = defaultSetterName(details.propertyName);
    }
    all.insert_or_assign(property.name, std::move(details));
  }
  return all;
}

void swizzlePropertiesToClass(const objc::Class& provider, objc::Class* target) {
  if (target == nullptr) return;
  for (const auto& [name, details] : allPropertyDetails(provider)) {
    // A missing type and a bare "T" are both skipped here, since front() on an empty string is
    // undefined.
    if (!details.type || details.type->empty()) continue;
    synthesizePropertyMethods(name, details.type->front(), details.retainPolicy, target,
                              details.readOnly, details.getterName, details.setterName);
  }
}

void synthesizePropertyMethods(std::string_view name, char typeCode,
                               objc::AssociationPolicy retainPolicy, objc::Class* target,
                               bool readOnly, std::string_view getterName,
                               std::string_view setterName) {
  if (target == nullptr || name.empty()) return;
  const objc::SEL key = propertyKey(name);
  const objc::SEL getter = objc::sel(getterName.empty() ? name : getterName);
  const std::string setterText = !setterName.empty() ? std::string(setterName)
                                 : readOnly          ? std::string()
                                                     : defaultSetterName(name);
  const objc::SEL setter = objc::sel(setterText);

  // Only methods of the class itself count. An accessor it merely inherits does not stop the
  // graft, and the added method then overrides the inherited one for this class.
  const bool hasGetter = objc::ownMethod(target, getter) != nullptr;
  const bool hasSetter = setter && objc::ownMethod(target, setter) != nullptr;
  // Leaving before the type code is looked at means a property the class already implements logs
  // nothing, even when its type is unsupported.
  if (hasGetter && (readOnly || hasSetter)) return;

  const auto accessors = accessorsFor(typeCode, std::string(name), key.address(), retainPolicy);
  if (!accessors) {
    ns::log("No encoding for typeString %c", typeCode);
    return;
  }
  // The two halves are added independently: a class with its own getter can still receive the
  // setter, and the other way round.
  if (!hasGetter) objc::addMethod(target, getter, accessors->getter);
  if (setter && !hasSetter) objc::addMethod(target, setter, accessors->setter);
}

}  // namespace qv::core

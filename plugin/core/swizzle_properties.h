#pragma once

// Properties grafted by the hook engine. Every property a provider declares becomes, on the
// target, a getter and (unless read-only) a setter that keep the value attached to the object
// under the key "ODRProperty_" + the property's name. The key is one per property name: two
// classes grafting a property of the same name share the key, each object its own value.
//
// Values by the first character of the declared type code:
//   "@" objects, attached with the declared storage policy
//   "^" pointers, kept unchanged
//   "c" "C" "B" "s" "S" "i" "I" "l" "L" "q" "Q" "f" "d"  numbers, attached strong and atomic
//   "*" text (UTF-8), attached strong and atomic
// A getter with nothing attached answers nil, zero or NO. Every setter sends will-change, attaches
// the value (replacing the old one), then did-change, with the property's name as the key.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/runtime.h"

namespace qv::core {

// What one property declaration says, read from its attribute text ("T@,&,N,V_name").
struct PropertyDescription {
  std::string propertyName;
  // Unretained unless the declaration says strong ("&") or copy ("C"); atomic unless "N".
  objc::AssociationPolicy retainPolicy{objc::Retention::unretained, true};
  std::optional<std::string> type;  // the text after "T"
  std::string getterName;           // "G"; the property name once defaults are filled
  std::string setterName;           // "S"; "set" + Name + ":" for writable ones once filled
  bool readOnly = false;
  bool dynamic = false;             // recorded, not used
  bool garbageCollectable = false;  // recorded, not used
  bool weakReference = false;       // recorded, not used
  bool atomic = true;
  std::string ivarName;  // recorded, not used
  friend bool operator==(const PropertyDescription&, const PropertyDescription&) = default;
};

// The attachment key of a property of that name: the selector "ODRProperty_" + name.
objc::SEL propertyKey(std::string_view propertyName);

// "set" + the name with its first letter upper-cased + ":".
std::string defaultSetterName(std::string_view propertyName);

// The declaration as written (no defaults filled in).
PropertyDescription detailsForProperty(const objc::Property& property);

// Every property the provider itself declares, by name, with the getter and setter defaults.
std::map<std::string, PropertyDescription> allPropertyDetails(const objc::Class& provider);

// Synthesizes every property of the provider that has a type code onto `target`.
void swizzlePropertiesToClass(const objc::Class& provider, objc::Class* target);

// Adds accessors for one property to `target`, never replacing a method the class itself defines.
// An empty getter name means the property name; an empty setter name means the default for a
// writable property. An unknown type code is logged and adds nothing.
void synthesizePropertyMethods(std::string_view name, char typeCode,
                               objc::AssociationPolicy retainPolicy, objc::Class* target,
                               bool readOnly, std::string_view getterName,
                               std::string_view setterName);

}  // namespace qv::core

#pragma once

// How the CRM records read their values from cache objects and write them back, and how those
// values travel through the runtime: a text or a date as a value object holding it, an absent
// one as nil, a list of records as an NSArray.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"
#include "plugin/crm/value_text.h"

namespace qv::crm::detail {

using OptionalDate = std::optional<ns::Date>;

// --- Reading a cache object ---------------------------------------------------------------------
// A text field; absent when unset or not text.
OptionalText optionalText(const cd::ManagedObject& object, std::string_view field);
// A date field; absent when unset or not a date.
OptionalDate optionalDate(const cd::ManagedObject& object, std::string_view field);
// The integer value of a field, 0 when absent.
std::int64_t integerField(const cd::ManagedObject& object, std::string_view field);
// The boolean value of a field, NO when absent.
bool boolField(const cd::ManagedObject& object, std::string_view field);

// --- Writing a cache object ---------------------------------------------------------------------
// The value a record's text or date writes: null (clearing the field) when absent.
ns::Value fieldValue(const OptionalText& text);
ns::Value fieldValue(const OptionalDate& date);

// The cache context a record's moc names, or null.
std::shared_ptr<cd::Context> contextOf(const objc::Id& moc);

// A new object of `entity` in the record's context; nil, with a log line naming the record's
// class, when the record has no context or the context refuses the entity.
std::shared_ptr<cd::ManagedObject> insertInto(const objc::Object& record, const objc::Id& moc,
                                              std::string_view entity);

// --- Through the runtime ------------------------------------------------------------------------
// textObject (value_text.h) carries a text.
objc::Id dateObject(const OptionalDate& date);
// A setter's argument: nil or the null object clear; a value of another kind is refused with a
// log line naming the record's class and `key`, and false is returned (the field keeps its value).
bool textFromObject(const objc::Object& record, std::string_view key, const objc::Id& object,
                    OptionalText& field);
bool dateFromObject(const objc::Object& record, std::string_view key, const objc::Id& object,
                    OptionalDate& field);

// The records of a list as an NSArray, and the records of type T an NSArray holds (others are
// left out).
template <class T>
objc::Id listObject(const std::vector<std::shared_ptr<T>>& records);
template <class T>
std::vector<std::shared_ptr<T>> recordsOf(const objc::Id& list);

// The hash of records equal by identifier.
inline unsigned long long identifierHash(std::int64_t identifier) {
  return static_cast<unsigned long long>(identifier) * 0x9E3779B97F4A7C15ull;
}

}  // namespace qv::crm::detail

#include "platform/foundation/collections.h"

namespace qv::crm::detail {

template <class T>
objc::Id listObject(const std::vector<std::shared_ptr<T>>& records) {
  return ns::ArrayObject::make(std::vector<objc::Id>(records.begin(), records.end()));
}

template <class T>
std::vector<std::shared_ptr<T>> recordsOf(const objc::Id& list) {
  std::vector<std::shared_ptr<T>> records;
  for (const auto& item : ns::objectsOf(list)) {
    if (auto record = std::dynamic_pointer_cast<T>(item)) records.push_back(std::move(record));
  }
  return records;
}

// A record of type T made through the runtime and sent initWithManagedObject: with `object`
// (nil for a new record); null when the class is not registered.
template <class T>
std::shared_ptr<T> makeRecord(const char* className, const objc::Id& object) {
  auto record = std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
  if (!record) return nullptr;
  objc::send<objc::Id>(record, "initWithManagedObject:", object);
  return record;
}

// Runtime accessors of a record's member. Setters bracket the change with change notices for the
// getter's key.
template <class R, OptionalText R::*Field>
void addTextAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter),
                  objc::imp([](R& self, objc::SEL) { return textObject(self.*Field); }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](R& self, objc::SEL, objc::Id text) {
    OptionalText value;
    if (!textFromObject(self, getter, text, value)) return;
    objc::willChangeValueForKey(self, getter);
    self.*Field = std::move(value);
    objc::didChangeValueForKey(self, getter);
  }));
}

template <class R, OptionalDate R::*Field>
void addDateAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter),
                  objc::imp([](R& self, objc::SEL) { return dateObject(self.*Field); }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](R& self, objc::SEL, objc::Id date) {
    OptionalDate value;
    if (!dateFromObject(self, getter, date, value)) return;
    objc::willChangeValueForKey(self, getter);
    self.*Field = value;
    objc::didChangeValueForKey(self, getter);
  }));
}

template <class R, std::int64_t R::*Field>
void addIntegerAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter),
                  objc::imp([](R& self, objc::SEL) -> long long { return self.*Field; }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](R& self, objc::SEL, long long value) {
    objc::willChangeValueForKey(self, getter);
    self.*Field = value;
    objc::didChangeValueForKey(self, getter);
  }));
}

template <class R, bool R::*Field>
void addBoolAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter),
                  objc::imp([](R& self, objc::SEL) -> bool { return self.*Field; }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](R& self, objc::SEL, bool value) {
    objc::willChangeValueForKey(self, getter);
    self.*Field = value;
    objc::didChangeValueForKey(self, getter);
  }));
}

}  // namespace qv::crm::detail

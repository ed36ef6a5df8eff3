#pragma once

// The base of the CRM records: the record's CRM identifier and the CRM cache context it writes
// into. Records live on the main thread.
//
// Runtime class "MRPModelObject", instance methods:
//   initWithManagedObject: (cache object or nil) → the record   identifier from the object's "Id"
//   identifier, setIdentifier: (long long)
//   moc, setMoc: (the cache context)
//   identifierKeyName → text "Id"
//   managedObject → nil here (subclasses that write themselves into the cache override it)

#include <cstdint>
#include <memory>

#include "platform/coredata/context.h"
#include "platform/objc/runtime.h"

namespace qv::crm {

inline constexpr const char* kModelObjectClassName = "MRPModelObject";

class ModelObject : public objc::Object {
 public:
  explicit ModelObject(objc::Class* cls) : Object(cls) {}

  std::int64_t identifier() const noexcept { return identifier_; }
  void setIdentifier(std::int64_t identifier) noexcept { identifier_ = identifier; }
  const objc::Id& moc() const noexcept { return moc_; }
  void setMoc(objc::Id moc) { moc_ = std::move(moc); }

 private:
  std::int64_t identifier_ = 0;
  objc::Id moc_;
};

// The cache object a runtime value names, or null (nil, the null object, another kind of object).
std::shared_ptr<cd::ManagedObject> managedObjectOf(const objc::Id& object);

// The text of a cached field; empty when absent or not text.
std::string textField(const cd::ManagedObject& object, std::string_view field);

}  // namespace qv::crm

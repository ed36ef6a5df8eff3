#pragma once

// A user of the CRM account (table "User"): the signed-in user the CRM client keeps, and the
// assignees the note and task editors list. Main thread only.
//
// Runtime class "MRPUser" (an MRPModelObject), instance methods:
//   initWithManagedObject: (a "User" cache object or nil) → the user
//   firstName, lastName, postalCode, city → text, and their setters
//   groups → NSValueObject (list of group ids) or nil until known; setGroups:
//   administrator → BOOL; setAdministrator:
//   fullName → text
//   isEqual: (object) → BOOL   equal when both are users with the same identifier
//   hash → unsigned long long  alike for equal users

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/crm/model_object.h"

namespace qv::crm {

inline constexpr const char* kUserClassName = "MRPUser";

class User final : public ModelObject {
 public:
  explicit User(objc::Class* cls) : ModelObject(cls) {}

  // A user made as initWithManagedObject: makes it.
  static std::shared_ptr<User> make(const std::shared_ptr<cd::ManagedObject>& object);

  std::string firstName, lastName, postalCode, city;
  std::optional<std::vector<std::int64_t>> groups;  // unset until the CRM client learns them
  bool administrator = false;

  // The first name, a blank and the last name, each only when not empty.
  std::string fullName() const;
  std::string description() const override;
};

}  // namespace qv::crm

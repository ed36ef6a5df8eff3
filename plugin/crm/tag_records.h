#pragma once

// A contact's tags as the sidebar shows and edits them: a CRM tag (table "ContactGroup"), a tag
// category with its tags ("ContactGroupCategory") and a tag given to one contact
// ("ContactGroupAssign"). Tags of the three classes are equal, and hash alike, when their
// identifiers are equal: an assigned tag stands for the tag of its "GroupId". Main thread only.
//
// Runtime class "MRPTag" (an MRPModelObject), instance methods:
//   initWithManagedObject: (cache object or nil) → the tag   "Id"; from a "ContactGroup" object
//     also name "GroupName", label "GroupDescription", categoryId "GroupCategoryId"
//   name, label → text or nil; setName:, setLabel: (nil clears; a value not text is refused)
//   categoryId, setCategoryId: (long long)
//   isEqual: (object) → BOOL   a tag record (of any of the three classes) of the same identifier
//   hash → unsigned long long  alike for equal tags
//   managedObject → a new "ContactGroup" object in moc ("Id" only when not 0), or nil
//
// Runtime class "MRPTagGroup" (an MRPTag):
//   initWithManagedObject: from a "ContactGroupCategory" object: name "CategoryName", label
//     "CategoryDescription"; tags: the cache's "LoadCategoryTags" objects for CATEGORY_ID = the
//     identifier, fetched in the object's own context, in the order found; moc = that context
//   tags → NSArray of MRPTag; setTags:
//   managedObject → a new "ContactGroupCategory" object ("Id" only when not 0)
//
// Runtime class "MRPTagAssigned" (an MRPTag):
//   initWithManagedObject: from a "ContactGroupAssign" object: identifier "GroupId" (the tag's,
//     not the row's), name "ContactGroup", created "DateCreated", contactId "ContactId"
//   contactId, setContactId: (long long); created → date value or nil; setCreated:
//   managedObject → a new "ContactGroupAssign" object: "GroupId" only when not 0, "ContactGroup",
//     "ContactId", "DateCreated" only when set

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/crm/model_object.h"
#include "plugin/crm/record_fields.h"

namespace qv::crm {

inline constexpr const char* kTagClassName = "MRPTag";
inline constexpr const char* kTagGroupClassName = "MRPTagGroup";
inline constexpr const char* kTagAssignedClassName = "MRPTagAssigned";

class Tag : public ModelObject {
 public:
  explicit Tag(objc::Class* cls) : ModelObject(cls) {}

  // A tag made as initWithManagedObject: makes it (nil object: a new tag).
  static std::shared_ptr<Tag> make(const objc::Id& object);

  detail::OptionalText name, label;
  std::int64_t categoryId = 0;

  std::string description() const override;
};

class TagGroup final : public Tag {
 public:
  explicit TagGroup(objc::Class* cls) : Tag(cls) {}
  static std::shared_ptr<TagGroup> make(const objc::Id& object);

  std::vector<std::shared_ptr<Tag>> tags;
};

class TagAssigned final : public Tag {
 public:
  explicit TagAssigned(objc::Class* cls) : Tag(cls) {}
  static std::shared_ptr<TagAssigned> make(const objc::Id& object);

  std::int64_t contactId = 0;
  detail::OptionalDate created;
};

}  // namespace qv::crm

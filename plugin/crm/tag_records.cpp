/*
 * Turns CRM cache objects into tag records and back, by installing methods on three runtime
 * classes backed by Tag, TagGroup and TagAssigned. On the way in, make creates the instance and
 * initWithManagedObject: runs from superclass to subclass, with a block per class that copies
 * fields when the object belongs to that class's own table. On the way out, managedObject inserts
 * a new object through the record's moc and fills it from the members. Equality and hash are
 * installed once, on MRPTag, and rest on the identifier alone.
 */
#include "plugin/crm/tag_records.h"

#include "logging/log.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

using detail::fieldValue;
using detail::optionalDate;
using detail::optionalText;
using objc::Id;
using objc::SEL;

constexpr std::string_view kCategoryTagsTemplate = "LoadCategoryTags";
constexpr std::string_view kCategoryIdVariable = "CATEGORY_ID";

// What is put on MRPTag here also serves the two subclasses, which replace just
// initWithManagedObject: and managedObject.
void addTagMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](Tag& self, SEL selector, Id object) -> Id {
                    // The superclass comes from cls, the class this method was installed on. Taken
                    // from the class of self, an MRPTagGroup would lead back to MRPTag and so to
                    // this same method without end.
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    const auto managed = managedObjectOf(object);
                    // An object of another table leaves these members alone. That is the normal
                    // path when a subclass initialiser calls up to here with a category or an
                    // assignment.
                    if (managed && managed->entityName() == kMRPTableNameTag) {
                      self.name = optionalText(*managed, kMRPTagGroupNameFieldName);
                      self.label = optionalText(*managed, kMRPTagDescriptionFieldName);
                      self.categoryId = detail::integerField(*managed, kMRPTagCategoryIdFieldName);
                    }
                    return self.self();
                  }));
  detail::addTextAccessors<Tag, &Tag::name>(cls, "name", "setName:");
  detail::addTextAccessors<Tag, &Tag::label>(cls, "label", "setLabel:");
  detail::addIntegerAccessors<Tag, &Tag::categoryId>(cls, "categoryId", "setCategoryId:");
  // The cast accepts the subclasses too and gives null for nil or an object of another type, which
  // is then unequal. Two records whose identifiers are both 0 are equal.
  objc::addMethod(&cls, objc::sel("isEqual:"), objc::imp([](Tag& self, SEL, Id other) {
    const auto* tag = dynamic_cast<const Tag*>(other.get());
    return tag != nullptr && tag->identifier() == self.identifier();
  }));
  // Must rest on the same identifier as isEqual:, or equal tags could be missed in a hashed
  // collection.
  objc::addMethod(&cls, objc::sel("hash"), objc::imp([](Tag& self, SEL) {
    return detail::identifierHash(self.identifier());
  }));
  objc::addMethod(&cls, objc::sel("managedObject"), objc::imp([](Tag& self, SEL) -> Id {
    auto object = detail::insertInto(self, self.moc(), kMRPTableNameTag);
    if (!object) return nullptr;
    if (self.identifier() != 0) object->setValue(kMRPIdFieldName, self.identifier());
    object->setValue(kMRPTagDescriptionFieldName, fieldValue(self.label));
    object->setValue(kMRPTagGroupNameFieldName, fieldValue(self.name));
    object->setValue(kMRPTagCategoryIdFieldName, self.categoryId);
    return object;
  }));
}

// The category's tags as the cache's template finds them in the object's own context.
std::vector<std::shared_ptr<Tag>> categoryTags(const cd::ManagedObject& category,
                                               std::int64_t identifier) {
  // Stays empty without a context or after a failed fetch, so the group is still made and the log
  // tells why. For category 7 the template gets CATEGORY_ID = 7; if it finds two tags and an
  // object of another table, two tags are returned.
  std::vector<std::shared_ptr<Tag>> tags;
  const auto context = category.context();
  if (!context) {
    QVL_LOG_ERROR("The tag category %@ is in no CRM cache context; its tags cannot be loaded",
                  identifier);
    return tags;
  }
  auto found = context->fetch(kCategoryTagsTemplate,
                              ns::Dictionary{{std::string(kCategoryIdVariable), identifier}});
  if (!found) {
    QVL_LOG_ERROR("The tags of category %@ could not be loaded: %@", identifier, found.error());
    return tags;
  }
  for (const auto& object : *found) {
    // Tested before make, because Tag's initialiser takes an object of another table and would
    // leave the tag without name and label.
    if (object->entityName() != kMRPTableNameTag) continue;
    if (auto tag = Tag::make(object)) tags.push_back(std::move(tag));
  }
  return tags;
}

void addTagGroupMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](TagGroup& self, SEL selector, Id object) -> Id {
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    const auto managed = managedObjectOf(object);
                    if (managed && managed->entityName() == kMRPTableNameTagCategory) {
                      self.name = optionalText(*managed, kMRPTagCategoryNameFieldName);
                      self.label = optionalText(*managed, kMRPTagCategoryDescriptionFieldName);
                      // The fetch needs the identifier that the super call above has set, so it
                      // cannot move ahead of that call.
                      self.tags = categoryTags(*managed, self.identifier());
                      self.setMoc(managed->context());
                    }
                    return self.self();
                  }));
  objc::addMethod(&cls, objc::sel("tags"),
                  objc::imp([](TagGroup& self, SEL) { return detail::listObject(self.tags); }));
  objc::addMethod(&cls, objc::sel("setTags:"), objc::imp([](TagGroup& self, SEL, Id list) {
    objc::willChangeValueForKey(self, "tags");
    self.tags = detail::recordsOf<Tag>(list);
    objc::didChangeValueForKey(self, "tags");
  }));
  // Writes the category row alone; the tags in the list are not inserted with it.
  objc::addMethod(&cls, objc::sel("managedObject"), objc::imp([](TagGroup& self, SEL) -> Id {
    auto object = detail::insertInto(self, self.moc(), kMRPTableNameTagCategory);
    if (!object) return nullptr;
    if (self.identifier() != 0) object->setValue(kMRPIdFieldName, self.identifier());
    object->setValue(kMRPTagCategoryDescriptionFieldName, fieldValue(self.label));
    object->setValue(kMRPTagCategoryNameFieldName, fieldValue(self.name));
    return object;
  }));
}

void addTagAssignedMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](TagAssigned& self, SEL selector, Id object) -> Id {
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    const auto managed = managedObjectOf(object);
                    if (managed && managed->entityName() == kMRPTableNameTagsAssigned) {
                      // Comes after the super call so that this identifier is the one that stands.
                      // A row with Id 40 and GroupId 7 gets identifier 7 and is equal to the tag
                      // 7.
                      self.setIdentifier(detail::integerField(*managed, kMRPTagIdFieldName));
                      self.name = optionalText(*managed, kMRPTagNameFieldName);
                      self.created = optionalDate(*managed, kMRPTagCreatedFieldName);
                      self.contactId = detail::integerField(*managed, kMRPKeyContactID);
                    }
                    return self.self();
                  }));
  detail::addIntegerAccessors<TagAssigned, &TagAssigned::contactId>(cls, "contactId",
                                                                    "setContactId:");
  detail::addDateAccessors<TagAssigned, &TagAssigned::created>(cls, "created", "setCreated:");
  objc::addMethod(&cls, objc::sel("managedObject"), objc::imp([](TagAssigned& self, SEL) -> Id {
    auto object = detail::insertInto(self, self.moc(), kMRPTableNameTagsAssigned);
    if (!object) return nullptr;
    // The identifier returns to the field it was read from; the row's own Id is not set here.
    if (self.identifier() != 0) object->setValue(kMRPTagIdFieldName, self.identifier());
    object->setValue(kMRPTagNameFieldName, fieldValue(self.name));
    object->setValue(kMRPKeyContactID, self.contactId);
    if (self.created) object->setValue(kMRPTagCreatedFieldName, *self.created);
    return object;
  }));
}

// Static objects in one source file are constructed from top to bottom, so keep MRPTag ahead of
// the two entries that name it as their superclass.
const objc::ClassRegistrar kTagRegistrar{{.name = kTagClassName,
                                          .superclass = kModelObjectClassName,
                                          .factory = objc::instanceFactory<Tag>(),
                                          .setup = &addTagMethods}};
const objc::ClassRegistrar kTagGroupRegistrar{{.name = kTagGroupClassName,
                                               .superclass = kTagClassName,
                                               .factory = objc::instanceFactory<TagGroup>(),
                                               .setup = &addTagGroupMethods}};
const objc::ClassRegistrar kTagAssignedRegistrar{{.name = kTagAssignedClassName,
                                                  .superclass = kTagClassName,
                                                  .factory = objc::instanceFactory<TagAssigned>(),
                                                  .setup = &addTagAssignedMethods}};

}  // namespace

// The class name and the template type must stay a pair: the factory registered under that name
// builds exactly that type.
std::shared_ptr<Tag> Tag::make(const objc::Id& object) {
  return detail::makeRecord<Tag>(kTagClassName, object);
}

std::shared_ptr<TagGroup> TagGroup::make(const objc::Id& object) {
  return detail::makeRecord<TagGroup>(kTagGroupClassName, object);
}

std::shared_ptr<TagAssigned> TagAssigned::make(const objc::Id& object) {
  return detail::makeRecord<TagAssigned>(kTagAssignedClassName, object);
}

// Identifier 7 and name "Press" append " 7 Press" to the base text; without a name the text ends
// in a space.
std::string Tag::description() const {
  return Object::description() + " " + std::to_string(identifier()) + " " + name.value_or("");
}

}  // namespace qv::crm

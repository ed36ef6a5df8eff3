/*
 * Makes CRM user records from cache objects and exposes them to the runtime as a class derived
 * from the model object. User::make creates the instance and sends initWithManagedObject:, which
 * lets the superclass work first and then copies the name and address fields. Groups and the
 * administrator flag are not read from the cache object; they arrive through their setters.
 */
#include "plugin/crm/user_record.h"

#include "platform/foundation/collections.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/record_fields.h"

namespace qv::crm {
namespace {

using objc::Id;
using objc::SEL;

// Overwrites the four texts without looking at the object's table, so the caller must pass an
// object that has these fields.
void fill(User& user, const cd::ManagedObject& object) {
  user.firstName = textField(object, kMRPFirstNameFieldName);
  user.lastName = textField(object, kMRPLastNameFieldName);
  user.postalCode = textField(object, kMRPPostalCode1FieldName);
  user.city = textField(object, kMRPCity1FieldName);
}

// Field is a template argument, so the lambdas need no capture and each member gets its own pair
// of methods. The setter assigns directly and sends no change notice itself.
template <std::string User::*Field>
void addTextAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([](User& self, SEL) { return self.*Field; }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([](User& self, SEL, std::string text) {
    self.*Field = std::move(text);
  }));
}

void addUserMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](User& self, SEL selector, Id object) -> Id {
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    // With no managed object the four texts keep their initial values, which is
                    // how a new, blank user is made.
                    if (const auto managed = managedObjectOf(object)) fill(self, *managed);
                    return self.self();
                  }));
  addTextAccessors<&User::firstName>(cls, "firstName", "setFirstName:");
  addTextAccessors<&User::lastName>(cls, "lastName", "setLastName:");
  addTextAccessors<&User::postalCode>(cls, "postalCode", "setPostalCode:");
  addTextAccessors<&User::city>(cls, "city", "setCity:");
  objc::addMethod(&cls, objc::sel("groups"), objc::imp([](User& self, SEL) -> Id {
    // Nil means the groups are not known, while an empty array means the user has none; keep the
    // two apart.
    if (!self.groups) return nullptr;
    ns::Array ids(self.groups->begin(), self.groups->end());
    return ns::ValueObject::make(std::move(ids));
  }));
  objc::addMethod(&cls, objc::sel("setGroups:"), objc::imp([](User& self, SEL, Id list) {
    const ns::Value value = ns::valueOf(list);
    const auto* ids = value.as<ns::Array>();
    // Nil or a value that is not an array makes the groups unknown again. An empty array passes
    // this test and leaves a present but empty list.
    if (ids == nullptr) {
      self.groups.reset();
      return;
    }
    // Starts a fresh list, so the new identifiers replace the old ones. They keep their order, and
    // duplicates stay.
    self.groups.emplace();
    for (const auto& id : *ids)
      self.groups->push_back(id.integerValue());
  }));
  objc::addMethod(&cls, objc::sel("administrator"),
                  objc::imp([](User& self, SEL) { return self.administrator; }));
  objc::addMethod(
      &cls, objc::sel("setAdministrator:"),
      objc::imp([](User& self, SEL, bool administrator) { self.administrator = administrator; }));
  objc::addMethod(&cls, objc::sel("fullName"),
                  objc::imp([](User& self, SEL) { return self.fullName(); }));
  // Users compare by identifier alone, so two with the same identifier but different names are
  // equal; hash follows the same rule.
  objc::addMethod(&cls, objc::sel("isEqual:"), objc::imp([](User& self, SEL, Id other) {
    const auto* user = dynamic_cast<const User*>(other.get());
    return user != nullptr && user->identifier() == self.identifier();
  }));
  objc::addMethod(&cls, objc::sel("hash"), objc::imp([](User& self, SEL) {
    return detail::identifierHash(self.identifier());
  }));
}

const objc::ClassRegistrar kRegistrar{{.name = kUserClassName,
                                       .superclass = kModelObjectClassName,
                                       .factory = objc::instanceFactory<User>(),
                                       .setup = &addUserMethods}};

}  // namespace

std::shared_ptr<User> User::make(const std::shared_ptr<cd::ManagedObject>& object) {
  auto user = std::dynamic_pointer_cast<User>(objc::createInstance(objc::getClass(kUserClassName)));
  // Null when the class cannot be instantiated or its instance is not a User.
  if (!user) return nullptr;
  objc::send<Id>(user, "initWithManagedObject:", objc::Id(object));
  return user;
}

std::string User::fullName() const {
  std::string name = firstName;
  if (!lastName.empty()) {
    // The space goes in just between two non-empty parts: "Ann" and "Lee" give "Ann Lee", and
    // "Lee" alone gets no leading space.
    if (!name.empty()) name += ' ';
    name += lastName;
  }
  return name;
}

std::string User::description() const {
  return Object::description() + " " + std::to_string(identifier()) + " " + fullName();
}

}  // namespace qv::crm

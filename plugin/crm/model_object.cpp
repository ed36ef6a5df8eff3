/*
 * Puts the base class of the CRM records into the Objective-C runtime and gives the records two
 * helpers for reading cache objects. The registrar ties the class name to a factory and to the
 * function that adds the methods, which mostly pass on to the C++ accessors. Subclasses reach
 * these methods through super calls.
 */
#include "plugin/crm/model_object.h"

#include "logging/log.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

using objc::Id;
using objc::SEL;

void addModelObjectMethods(objc::Class& cls) {
  objc::addMethod(
      &cls, objc::sel("initWithManagedObject:"),
      objc::imp([](ModelObject& self, SEL, Id object) -> Id {
        const auto managed = managedObjectOf(object);
        // Nil or an object of another kind gives identifier 0, which the note records take to mean
        // that there is no CRM id to write.
        self.setIdentifier(managed ? managed->value(kMRPIdFieldName).integerValue() : 0);
        return self.self();
      }));
  objc::addMethod(&cls, objc::sel("identifier"),
                  objc::imp([](ModelObject& self, SEL) -> long long { return self.identifier(); }));
  objc::addMethod(&cls, objc::sel("setIdentifier:"),
                  objc::imp([](ModelObject& self, SEL, long long identifier) {
                    self.setIdentifier(identifier);
                  }));
  objc::addMethod(&cls, objc::sel("moc"),
                  objc::imp([](ModelObject& self, SEL) -> Id { return self.moc(); }));
  objc::addMethod(&cls, objc::sel("setMoc:"),
                  objc::imp([](ModelObject& self, SEL, Id moc) { self.setMoc(std::move(moc)); }));
  objc::addMethod(&cls, objc::sel("identifierKeyName"),
                  objc::imp([](ModelObject&, SEL) { return std::string(kMRPIdFieldName); }));
  objc::addMethod(&cls, objc::sel("managedObject"), objc::imp([](ModelObject& self, SEL) -> Id {
    QVL_LOG_ERROR(
        "The managedObject method on MRPModelObject should be overridden by %@, "
        "but isn't",
        objc::className(&self));
    // The base knows no table to write into, so callers get nil and the log names the class that
    // lacks its own version.
    return nullptr;
  }));
}

const objc::ClassRegistrar kRegistrar{{.name = kModelObjectClassName,
                                       .factory = objc::instanceFactory<ModelObject>(),
                                       .setup = &addModelObjectMethods}};

}  // namespace

std::shared_ptr<cd::ManagedObject> managedObjectOf(const objc::Id& object) {
  // The dynamic cast checks the real type, so null and foreign objects both come out as null and
  // callers need a single test.
  return std::dynamic_pointer_cast<cd::ManagedObject>(object);
}

std::string textField(const cd::ManagedObject& object, std::string_view field) {
  const ns::Value value = object.value(field);
  // A field of another type, such as a number, is not converted and reads as empty.
  const auto* text = value.as<std::string>();
  return text != nullptr ? *text : std::string();
}

}  // namespace qv::crm

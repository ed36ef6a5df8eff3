/*
 * Puts time zones into the Objective-C-style runtime: a static registrar supplies the class name,
 * an instance factory and a function that adds the methods. The class method for lookup goes
 * through TimeZoneObject::named, which checks the identifier before it asks the runtime for an
 * instance.
 */
#include "platform/foundation/time_zone.h"

#include "platform/foundation/date_formatter.h"

namespace ns {
namespace {

void addTimeZoneMethods(objc::Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("timeZoneWithName:"),
                  objc::imp([](objc::Class&, objc::SEL, std::string name) -> objc::Id {
                    return TimeZoneObject::named(name);
                  }));
  objc::addMethod(&cls, objc::sel("name"),
                  objc::imp([](TimeZoneObject& self, objc::SEL) { return self.name(); }));
  objc::addMethod(&cls, objc::sel("isEqual:"),
                  objc::imp([](TimeZoneObject& self, objc::SEL, objc::Id other) {
                    // The cast gives null for nil and for objects of another class, so both
                    // compare as unequal.
                    const auto* zone = dynamic_cast<const TimeZoneObject*>(other.get());
                    return zone != nullptr && zone->name() == self.name();
                  }));
}

const objc::ClassRegistrar kTimeZoneRegistrar{{.name = kTimeZoneClassName,
                                               .factory = objc::instanceFactory<TimeZoneObject>(),
                                               .setup = &addTimeZoneMethods}};

}  // namespace

std::shared_ptr<TimeZoneObject> TimeZoneObject::named(std::string_view identifier) {
  if (!isKnownTimeZone(identifier)) return nullptr;
  auto zone = std::dynamic_pointer_cast<TimeZoneObject>(
      objc::createInstance(objc::getClass(kTimeZoneClassName)));
  // The factory makes a zone without a name; this is the one place that sets it, before the caller
  // sees the object.
  if (zone) zone->name_ = std::string(identifier);
  return zone;
}

}  // namespace ns

/*
 * Lets a Notification be read through messages sent by selector. The registrar ties the class name
 * to a factory and to the function that adds the three methods; make() creates an instance through
 * that same name and only then moves the notification in.
 */
#include "platform/foundation/notification_object.h"

#include "platform/foundation/collections.h"

namespace ns {
namespace {

void addNotificationMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("name"), objc::imp([](NotificationObject& self, objc::SEL) {
    return self.notification().name;
  }));
  objc::addMethod(&cls, objc::sel("object"),
                  objc::imp([](NotificationObject& self, objc::SEL) -> objc::Id {
                    return self.notification().object;
                  }));
  objc::addMethod(&cls, objc::sel("userInfo"),
                  objc::imp([](NotificationObject& self, objc::SEL) -> objc::Id {
                    return ValueObject::make(self.notification().userInfo);
                  }));
}

const objc::ClassRegistrar kRegistrar{{.name = kNotificationClassName,
                                       .factory = objc::instanceFactory<NotificationObject>(),
                                       .setup = &addNotificationMethods}};

}  // namespace

std::shared_ptr<NotificationObject> NotificationObject::make(Notification notification) {
  // The cast gives null when the runtime returns no object or one of another type, and the caller
  // gets that null back.
  auto object = std::dynamic_pointer_cast<NotificationObject>(
      objc::createInstance(objc::getClass(kNotificationClassName)));
  if (object) object->notification_ = std::move(notification);
  return object;
}

std::string NotificationObject::description() const {
  return "NSNotification " + notification_.name;
}

}  // namespace ns

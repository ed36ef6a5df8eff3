#pragma once

// A notification as an object of the runtime class "NSNotification", for observer methods that are
// sent by name: name → text, object → object, userInfo → NSValueObject (a dictionary).

#include <memory>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/objc/runtime.h"

namespace ns {

inline constexpr const char* kNotificationClassName = "NSNotification";

class NotificationObject final : public objc::Object {
 public:
  explicit NotificationObject(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<NotificationObject> make(Notification notification);

  const Notification& notification() const noexcept { return notification_; }
  std::string description() const override;

 private:
  Notification notification_;
};

}  // namespace ns

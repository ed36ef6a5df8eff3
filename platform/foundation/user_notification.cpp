/*
 * Keeps delivered notifications in one process-wide list behind a mutex, so that adding, reading
 * and clearing can happen on different threads.
 */
#include "platform/foundation/user_notification.h"

namespace ns {

UserNotificationCenter& UserNotificationCenter::defaultCenter() {
  static UserNotificationCenter center;
  return center;
}

void UserNotificationCenter::deliver(UserNotification notification) {
  const std::lock_guard lock(lock_);
  delivered_.push_back(std::move(notification));
}

std::vector<UserNotification> UserNotificationCenter::delivered() const {
  const std::lock_guard lock(lock_);
  // The copy is made while the lock is held, so later deliveries do not touch the caller's vector.
  return delivered_;
}

void UserNotificationCenter::removeAllDelivered() {
  const std::lock_guard lock(lock_);
  delivered_.clear();
}

}  // namespace ns

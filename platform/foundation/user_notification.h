#pragma once

// The user-notification centre: notifications a program hands to the desktop to show. The
// stand-in keeps what was delivered, in order, for mailsim and tests to read. Any thread.

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace ns {

struct UserNotification {
  std::string title;
  std::string subtitle;
  std::string informativeText;
  std::string identifier;
  bool hasActionButton = false;
  Dictionary userInfo;
};

class UserNotificationCenter {
 public:
  static UserNotificationCenter& defaultCenter();

  void deliver(UserNotification notification);
  std::vector<UserNotification> delivered() const;
  void removeAllDelivered();

 private:
  mutable std::mutex lock_;
  std::vector<UserNotification> delivered_;
};

}  // namespace ns

/*
 * Hands both forms to the platform's main-queue post, moving the arguments along; the shorter form
 * passes an empty dictionary as the user info.
 */
#include "plugin/core/utilities/notification_additions.h"

#include "platform/foundation/notification_center.h"

namespace qv::core {

void postNotificationToMainQueueWithNameObjectUserInfo(std::string name, objc::Id object,
                                                       ns::Dictionary userInfo) {
  ns::postOnMainQueue(std::move(name), std::move(object), std::move(userInfo));
}

void postNotificationToMainQueueWithNameObject(std::string name, objc::Id object) {
  ns::postOnMainQueue(std::move(name), std::move(object), {});
}

}  // namespace qv::core

#pragma once

// Posting a notification on the main queue from any thread: on the main thread it is posted at
// once, before the call returns; from any other thread a block that posts it is put on the main
// queue and the call returns without waiting, holding the name, object and user info until the
// block runs. Observers therefore always run on the main thread.

#include <string>

#include "platform/foundation/value.h"
#include "platform/objc/object.h"

namespace qv::core {

void postNotificationToMainQueueWithNameObjectUserInfo(std::string name, objc::Id object,
                                                       ns::Dictionary userInfo);
void postNotificationToMainQueueWithNameObject(std::string name, objc::Id object);

}  // namespace qv::core

#pragma once

// The entry points of the recording road: putting one Mail message into the CRM, the way the
// compose checkbox and the viewer's record button ask for it.

#include "platform/objc/runtime.h"

namespace qv::recording {

// Records a received message whose record button was pressed: the shared recording controller
// starts the road for it (contact look-up, then attach, add-person offer or not-sent alert), with
// its alerts and chooser as sheets on `window` (nil: modal panels and the frontmost viewer).
// Main thread; returns at once. Nothing happens without a CRM client, or while the message is
// already on the road.
void recordReceivedMessage(const objc::Id& message, const objc::Id& window);

// Adds the road's runtime methods to "QVLMessageDeliveryController".
void addRoadMethods(objc::Class& cls);

}  // namespace qv::recording

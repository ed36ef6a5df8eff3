#pragma once

// The object of the plug-in's request to record a message
// ("QVLShouldSendMessageToInfusionsoftNotification"): answers `objectForKey:` (text) with the
// message under "message" and the window (or nil) under "window", as the recording controller reads
// it. Runtime class "MRPRecordingRequest".

#include "platform/objc/runtime.h"

namespace qv::core {

objc::Id makeRecordingRequest(objc::Id message, objc::Id window);

}  // namespace qv::core

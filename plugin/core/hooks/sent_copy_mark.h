#pragma once

// The recording road marks a message that waits for its sent copy; the library hooks take the mark
// when the client writes a copy of it. Taking is one step for all threads: of several threads
// copying one marked message at once, exactly one takes the mark.

#include "platform/objc/runtime.h"

namespace qv::core {

// True, and the mark removed, when the message carries "qvlMessageNeedsToTrackSentMessage" with a
// true value; false otherwise (the message unchanged).
bool takeSentCopyMark(objc::Object& message);

}  // namespace qv::core

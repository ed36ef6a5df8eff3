#pragma once

// The synchronous call: blocks the calling thread until the answer is in or the transport gives
// up. Never call it on the main thread in the plug-in; asynchronous calls go through the
// connection manager.

#include "platform/xmlrpc/request.h"
#include "platform/xmlrpc/response.h"

namespace xmlrpc {

SendResult send(const Request& request);

}  // namespace xmlrpc

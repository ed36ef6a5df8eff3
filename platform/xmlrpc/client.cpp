/*
 * Performs one call on the calling thread with a single curl easy handle; a transfer that cannot
 * be built returns its error before anything is sent.
 */
#include "platform/xmlrpc/client.h"

#include "platform/xmlrpc/transfer.h"

namespace xmlrpc {

SendResult send(const Request& request) {
  auto made = detail::Transfer::borrowing(request);  // the request outlives the transfer
  if (auto* error = std::get_if<TransportError>(&made)) return std::move(*error);
  auto& transfer = *std::get<std::unique_ptr<detail::Transfer>>(made);
  return transfer.finish(curl_easy_perform(transfer.handle())).result;
}

}  // namespace xmlrpc

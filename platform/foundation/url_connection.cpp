/*
 * Starts a load and turns its single result into delegate calls on the chosen queue.
 */
#include "platform/foundation/url_connection.h"

namespace ns {

std::shared_ptr<URLConnection> URLConnection::start(URLRequest request,
                                                    std::weak_ptr<URLConnectionDelegate> delegate,
                                                    Queue queue) {
  // make_shared cannot reach the private constructor, hence the plain new.
  std::shared_ptr<URLConnection> connection(
      new URLConnection(std::move(request), std::move(delegate)));
  // The completion's shared pointer keeps the connection alive until tell has run.
  loadAsynchronously(connection->request_, std::move(queue),
                     [connection](const URLResult& result) { connection->tell(result); });
  return connection;
}

void URLConnection::tell(const URLResult& result) {
  // Checked again before each later call, because the delegate may cancel or be released during
  // the one before. Locking the weak pointer then holds the delegate for the length of that call.
  const auto alive = [this] { return !cancelled_ && !delegate_.expired(); };
  if (!alive()) return;
  if (!result) {
    if (const auto delegate = delegate_.lock())
      delegate->connectionDidFailWithError(*this, result.error());
    return;
  }
  const URLResponse& response = result.response();
  if (const auto delegate = delegate_.lock())
    delegate->connectionDidReceiveResponse(*this, response);
  if (!response.body.empty() && alive())
    if (const auto delegate = delegate_.lock())
      delegate->connectionDidReceiveData(*this, response.body);
  if (alive())
    if (const auto delegate = delegate_.lock()) delegate->connectionDidFinishLoading(*this);
}

}  // namespace ns

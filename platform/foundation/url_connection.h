#pragma once

// An asynchronous URL exchange told to a delegate in four callbacks on the queue it was started
// with: the response, then the body as one block of data when it is not empty, then the end; or
// the failure alone. The connection holds its delegate weakly and keeps itself alive until it has
// told it; after cancel, or once the delegate is gone, nothing more is told. Nothing throws.

#include <memory>
#include <string_view>

#include "platform/foundation/queue.h"
#include "platform/foundation/url_loading.h"

namespace ns {

class URLConnection;

class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;
  virtual void connectionDidReceiveResponse(URLConnection& connection,
                                            const URLResponse& response) = 0;
  virtual void connectionDidReceiveData(URLConnection& connection, std::string_view data) = 0;
  virtual void connectionDidFinishLoading(URLConnection& connection) = 0;
  virtual void connectionDidFailWithError(URLConnection& connection, const URLError& error) = 0;
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  // Starts the exchange at once; the callbacks come on `queue`.
  static std::shared_ptr<URLConnection> start(URLRequest request,
                                              std::weak_ptr<URLConnectionDelegate> delegate,
                                              Queue queue = Queue::main());

  const URLRequest& request() const { return request_; }
  void cancel() { cancelled_ = true; }

 private:
  URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate)
      : request_(std::move(request)), delegate_(std::move(delegate)) {}
  void tell(const URLResult& result);

  URLRequest request_;
  std::weak_ptr<URLConnectionDelegate> delegate_;
  bool cancelled_ = false;  // read and written on the callback queue's thread only
};

}  // namespace ns

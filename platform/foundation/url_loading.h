#pragma once

// URL loading over HTTP and HTTPS (libcurl). One request gives one answer: redirects are never
// followed here, a 3xx answer comes back as it is, so the caller decides about every hop. Peer and
// host name verification are always on; tests trust their own CA through the settings.
//
// loadAsynchronously runs the exchange on a global queue (so virtual-time runs wait for it) and
// hands the result to the completion queue. Nothing throws.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/queue.h"

namespace ns {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
  std::string url = {};
  std::string method = "GET";
  HeaderFields headers = {};  // sent in this order
  std::string body = {};
  double timeoutSeconds = 60;  // for the whole exchange, in real time
  // The largest answer body read for this request when it is below the settings' cap; 0: the
  // settings' cap. A larger answer fails with kURLErrorDataLengthExceedsMaximum.
  std::size_t maxBodyBytes = 0;
};

struct URLResponse {
  std::string url;  // the address that answered
  long statusCode = 0;
  HeaderFields headers;
  std::string body = {};

  // The first field of that name, compared without regard to case; empty when there is none.
  std::string header(std::string_view name) const;
};

// Codes of the platform's URL-loading errors.
enum URLErrorCode : int {
  kURLErrorUnknown = -1,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorBadServerResponse = -1011,
  kURLErrorAppTransportSecurityRequiresSecureConnection = -1022,
  kURLErrorFileDoesNotExist = -1100,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
};

struct URLError {
  int code = kURLErrorUnknown;
  std::string message;  // never holds the request's body or header values
};

class [[nodiscard]] URLResult {
 public:
  URLResult(URLResponse response) : state_(std::move(response)) {}
  URLResult(URLError error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const URLResponse& response() const { return std::get<0>(state_); }
  const URLError& error() const { return std::get<1>(state_); }

 private:
  std::variant<URLResponse, URLError> state_;
};

struct URLLoadingSettings {
  std::string caFile = {};  // trusted instead of the system's CAs when set
  std::size_t maxBodyBytes = std::size_t{16} << 20;
};

void setURLLoadingSettings(URLLoadingSettings settings);
URLLoadingSettings urlLoadingSettings();

// Blocks until the answer is in. Not on the main thread.
URLResult loadSynchronously(const URLRequest& request);

void loadAsynchronously(URLRequest request, Queue completionQueue,
                        std::function<void(URLResult)> completion);

}  // namespace ns

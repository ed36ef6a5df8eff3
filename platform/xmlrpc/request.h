#pragma once

// One XML-RPC call: where it goes, what it calls, and one spare value that the caller gets back
// with the answer (it never goes on the wire).

#include <cstddef>
#include <string>
#include <utility>

#include "platform/foundation/value.h"

namespace xmlrpc {

struct Request {
  Request() = default;
  Request(std::string url_, std::string method_, ns::Array params_ = {})
      : url(std::move(url_)), method(std::move(method_)), params(std::move(params_)) {}

  std::string url;  // https only
  std::string method;
  ns::Array params;
  ns::Value spare;
  double timeoutSeconds = 60;  // for the whole exchange, in real time
};

// A challenge the server made when it refused the request with HTTP 401 and said how to
// authenticate (its WWW-Authenticate header). Default handling is to send no credentials, so the
// request then fails with code 401.
struct AuthenticationChallenge {
  std::string scheme;  // "Bearer", "Basic", ...
  std::string realm;   // empty when the server named none
};

// Transport settings shared by every request of the process.
// The CA certificates trusted are those of the URL loading settings (ns::setURLLoadingSettings),
// one setting for every loader of the process; peer and host name verification are always on.
struct TransportSettings {
  // The largest answer body read; a larger one fails with kDataLengthExceedsMaximum.
  std::size_t maxAnswerBytes = std::size_t{64} << 20;
};

void setTransportSettings(TransportSettings settings);
TransportSettings transportSettings();

}  // namespace xmlrpc

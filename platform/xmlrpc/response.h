#pragma once

// What a call gives back: the server's answer (a value or a fault) or a transport error that kept
// an answer from being had at all.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "platform/foundation/value.h"

namespace xmlrpc {

// A decoded <methodResponse>. For a fault, `object` is the fault struct itself (with "faultCode"
// and "faultString"), and `faultCode`/`faultString` repeat its two members.
struct Response {
  bool isFault = false;
  std::int64_t faultCode = 0;
  std::string faultString;
  ns::Value object;
  std::string body;  // the answer exactly as it arrived
};

// Codes of transport errors. The negative ones follow the platform's URL-loading error codes, so
// callers written against those keep working; 401 is the HTTP status itself.
enum ErrorCode : int {
  kUnauthorized = 401,                  // the server answered HTTP 401
  kCancelled = -999,                    // the connection was closed before it finished
  kBadUrl = -1000,                      // the address could not be used
  kTimedOut = -1001,                    // no complete answer within the request's time-out
  kUnsupportedUrl = -1002,              // not an https address
  kCannotFindHost = -1003,              // the host name did not resolve
  kCannotConnectToHost = -1004,         // the connection was refused
  kNetworkConnectionLost = -1005,       // the connection dropped before a complete answer
  kNotConnectedToInternet = -1009,      // no route to the network
  kBadServerResponse = -1011,           // an HTTP status other than 200 and 401
  kCannotParseResponse = -1017,         // the body is not a well-formed XML-RPC answer
  kDataLengthExceedsMaximum = -1103,    // the answer is larger than the size cap
  kSecureConnectionFailed = -1200,      // TLS could not be set up
  kServerCertificateUntrusted = -1202,  // the server's certificate or host name did not verify
  kCannotEncodeRequest = -1400,         // the parameters cannot be written as XML-RPC
  kTransportFailed = -1,                // any other failure of the transport library
};

struct TransportError {
  int code = kTransportFailed;
  std::string message;
};

// The outcome of one call: a Response, or a TransportError.
class [[nodiscard]] SendResult {
 public:
  SendResult(Response response) : state_(std::move(response)) {}
  SendResult(TransportError error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const Response& response() const& { return std::get<0>(state_); }
  Response&& response() && { return std::get<0>(std::move(state_)); }
  // Only when !ok().
  const TransportError& error() const { return std::get<1>(state_); }

 private:
  std::variant<Response, TransportError> state_;
};

}  // namespace xmlrpc

#pragma once

// One HTTPS exchange of a call on a libcurl easy handle, used by the synchronous send and by the
// connection manager alike. Internal to this library (and its tests).

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/xmlrpc/encoder.h"
#include "platform/xmlrpc/request.h"
#include "platform/xmlrpc/response.h"

namespace xmlrpc::detail {

struct Outcome {
  SendResult result;
  std::optional<AuthenticationChallenge> challenge;
};

// The call is encoded in pieces (encodeCallInPieces) and libcurl reads the body from them, so a
// long string parameter goes out from the request's own value, never copied into a body.
class Transfer {
 public:
  // Encodes the call and sets up the handle; an error when the call cannot be encoded or the
  // handle cannot be made.
  static std::variant<std::unique_ptr<Transfer>, TransportError> make(Request request);
  // The same for a request the caller keeps, unchanged, until the transfer is gone (the
  // synchronous send); takeRequest gives nothing back then.
  static std::variant<std::unique_ptr<Transfer>, TransportError> borrowing(const Request& request);

  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() const { return easy_.get(); }
  // Hands the request back once the exchange is over.
  Request takeRequest();

  // What the exchange gave, once libcurl finished it with `code`. Decodes the answer.
  Outcome finish(CURLcode code);

 private:
  Transfer() = default;
  static std::variant<std::unique_ptr<Transfer>, TransportError> setUp(
      std::unique_ptr<Transfer> transfer);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onRead(char* out, std::size_t size, std::size_t count, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);

  Request owned_;
  const Request* request_ = &owned_;
  EncodedCall call_;      // refers into *request_; libcurl reads the body from it
  std::size_t sent_ = 0;  // how much of the body libcurl has read
  std::string answer_;
  std::string authenticate_;
  std::size_t maxAnswerBytes_ = 0;
  bool tooLarge_ = false;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy_{nullptr, &curl_easy_cleanup};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_{nullptr,
                                                                       &curl_slist_free_all};
};

// Initialises libcurl once per process.
void initCurl();

// The error code for a failed libcurl exchange, from libcurl's code and the system error number
// of the failed connect.
int transportErrorCode(CURLcode code, long osErrno, bool tooLarge);

// The scheme and realm of a WWW-Authenticate header value.
AuthenticationChallenge parseChallenge(std::string_view header);

}  // namespace xmlrpc::detail

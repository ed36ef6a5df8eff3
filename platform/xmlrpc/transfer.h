#pragma once

// One HTTPS exchange of a call on a libcurl easy handle, used by the synchronous send and by the
// connection manager alike. Internal to this library (and its tests).

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/xmlrpc/request.h"
#include "platform/xmlrpc/response.h"

namespace xmlrpc::detail {

struct Outcome {
  SendResult result;
  std::optional<AuthenticationChallenge> challenge;
};

class Transfer {
 public:
  // Encodes the call and sets up the handle; an error when the call cannot be encoded or the
  // handle cannot be made.
  static std::variant<std::unique_ptr<Transfer>, TransportError> make(Request request);

  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() const { return easy_.get(); }
  // Hands the request back once the exchange is over.
  Request takeRequest() { return std::move(request_); }

  // What the exchange gave, once libcurl finished it with `code`. Decodes the answer.
  Outcome finish(CURLcode code);

 private:
  explicit Transfer(Request request);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);

  Request request_;
  std::string body_;  // must outlive the handle: libcurl sends it from here without a copy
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

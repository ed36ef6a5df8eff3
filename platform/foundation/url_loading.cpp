/*
 * Performs one HTTP exchange per call with libcurl, blocking the calling thread; the asynchronous
 * form runs the same function on a global queue and passes the result on. libcurl feeds header
 * lines and body blocks to the static callbacks of Exchange, which build up the response. The
 * settings are process-wide and are copied in and out under a mutex.
 */
#include "platform/foundation/url_loading.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/foundation/curl_errors.h"
#include "platform/foundation/curl_handle.h"

namespace ns {
namespace {

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

URLLoadingSettings& currentSettings() {
  static URLLoadingSettings settings;
  return settings;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Collects the answer during one transfer. libcurl gets its address as the context pointer, so it
// must stay in place until the transfer ends.
struct Exchange {
  URLResponse response;
  std::size_t maxBytes = 0;

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    // Returning fewer bytes than were offered makes libcurl abort the transfer. With a cap of 100
    // and 90 bytes stored, a block of 10 still fits and a block of 11 ends the exchange.
    if (exchange.response.body.size() + length > exchange.maxBytes) return 0;
    exchange.response.body.append(data, length);
    return length;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      exchange.response.headers.clear();  // a new answer (after a 100 Continue) starts over
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon, so later colons stay in the value. The blank line that ends the
      // header block has no colon and is skipped.
      exchange.response.headers.emplace_back(std::string(trimHeaderText(line.substr(0, colon))),
                                             std::string(trimHeaderText(line.substr(colon + 1))));
    }
    return size * count;
  }
};

}  // namespace

std::string URLResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (equalNoCase(field, name)) return value;
  }
  return {};
}

void setURLLoadingSettings(URLLoadingSettings settings) {
  std::lock_guard lock(settingsMutex());
  currentSettings() = std::move(settings);
}

URLLoadingSettings urlLoadingSettings() {
  std::lock_guard lock(settingsMutex());
  return currentSettings();
}

URLResult loadSynchronously(const URLRequest& request) {
  // One copy is taken at the start, so a change of settings during the exchange does not alter
  // this request's body cap.
  const auto settings = urlLoadingSettings();
  // Appending to a list keeps its head, so the list is owned from its first line on.
  CurlHeaderList headers(curl_slist_append(nullptr, "Expect:"), &curl_slist_free_all);
  bool listed = headers != nullptr;
  for (const auto& [name, value] : request.headers) {
    // After one failed append the remaining fields are skipped, and the request is given up below
    // rather than sent with fields left out.
    listed = listed && curl_slist_append(headers.get(), (name + ": " + value).c_str()) != nullptr;
  }
  if (!listed) return URLError{kURLErrorUnknown, "libcurl could not list the header fields"};

  Exchange exchange;
  // A request can lower the cap but not raise it: asking for 32 MiB under the default settings
  // still gives 16 MiB.
  exchange.maxBytes = request.maxBodyBytes > 0
                          ? std::min(request.maxBodyBytes, settings.maxBodyBytes)
                          : settings.maxBodyBytes;
  // Declared before the handle, as are the header list and the exchange, so all three outlive the
  // handle that points to them.
  char errorText[CURL_ERROR_SIZE] = {};
  const CurlHandle easy = makeCurlHandle({.url = request.url.c_str(),
                                          .schemes = CurlSchemes::httpAndHttps,
                                          .timeoutSeconds = request.timeoutSeconds,
                                          .headers = headers.get(),
                                          .onBody = &Exchange::onBody,
                                          .onHeader = &Exchange::onHeader,
                                          .context = &exchange,
                                          .errorText = errorText});
  if (!easy) return URLError{kURLErrorUnknown, "libcurl could not make a handle"};
  CURL* handle = easy.get();
  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
    } else {
      // Replaces only the method name; the body options below still make libcurl send the request
      // the way it sends a POST.
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // libcurl keeps this pointer without copying, so the request must live until the transfer
    // returns. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    // errorText stays empty when libcurl has no detail to add; the general text for the code is
    // used then.
    return URLError{urlErrorCodeForCurl(code, osErrno, true),
                    errorText[0] ? errorText : curl_easy_strerror(code)};
  }
  // Any HTTP status counts as success here: a 404 comes back as a response, not as a URLError.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.response.statusCode);
  exchange.response.url = request.url;
  return std::move(exchange.response);
}

void loadAsynchronously(URLRequest request, Queue completionQueue,
                        std::function<void(URLResult)> completion) {
  Queue::global().async([request = std::move(request), completionQueue = std::move(completionQueue),
                         completion = std::move(completion)]() mutable {
    // Held by shared pointer so that copying the completion block does not copy the response body.
    auto result = std::make_shared<URLResult>(loadSynchronously(request));
    completionQueue.async([result, completion = std::move(completion)] { completion(*result); });
  });
}

}  // namespace ns

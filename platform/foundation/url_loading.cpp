#include "platform/foundation/url_loading.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/foundation/curl_errors.h"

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

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

struct Exchange {
  URLResponse response;
  std::size_t maxBytes = 0;

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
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
      exchange.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                             std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
  }
};

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
  initCurl();
  const auto settings = urlLoadingSettings();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return URLError{kURLErrorUnknown, "libcurl could not make a handle"};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                      &curl_slist_free_all);
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const auto& [name, value] : request.headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  headers.reset(list);

  Exchange exchange;
  exchange.maxBytes = settings.maxBodyBytes;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  const auto timeoutMs = static_cast<long>(std::max(1.0, request.timeoutSeconds * 1000));
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quorvella");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    return URLError{urlErrorCodeForCurl(code, osErrno, true),
                    errorText[0] ? errorText : curl_easy_strerror(code)};
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.response.statusCode);
  exchange.response.url = request.url;
  return std::move(exchange.response);
}

void loadAsynchronously(URLRequest request, Queue completionQueue,
                        std::function<void(URLResult)> completion) {
  Queue::global().async([request = std::move(request), completionQueue = std::move(completionQueue),
                         completion = std::move(completion)]() mutable {
    auto result = std::make_shared<URLResult>(loadSynchronously(request));
    completionQueue.async([result, completion = std::move(completion)] { completion(*result); });
  });
}

}  // namespace ns

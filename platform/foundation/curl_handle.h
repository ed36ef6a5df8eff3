#pragma once

// The one set-up of a libcurl easy handle, shared by every libcurl-based loader (URL loading and
// the XML-RPC transport): peer and host name verification always on, the CA file of the URL
// loading settings trusted when one is set, redirects never followed (a 3xx answer comes back as
// it is), only the schemes the loader allows, no signals, a time-out for the whole exchange, and
// the body and header callbacks. The failures it reports map to URL error codes in curl_errors.h.

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace ns {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlHeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using CurlDataCallback = std::size_t (*)(char* data, std::size_t size, std::size_t count,
                                         void* context);

enum class CurlSchemes { httpAndHttps, httpsOnly };

struct CurlHandleSetup {
  const char* url = nullptr;  // copied by libcurl
  CurlSchemes schemes = CurlSchemes::httpsOnly;
  double timeoutSeconds = 60;     // for the whole exchange
  curl_slist* headers = nullptr;  // must outlive the handle's transfer
  CurlDataCallback onBody = nullptr;
  CurlDataCallback onHeader = nullptr;
  void* context = nullptr;    // handed to both callbacks
  char* errorText = nullptr;  // CURL_ERROR_SIZE bytes; must outlive the handle's transfer
};

// Initialises libcurl once per process.
void initCurl();

// A handle set up as above, or null when libcurl could not make one. The method and the body are
// the caller's to set.
CurlHandle makeCurlHandle(const CurlHandleSetup& setup);

// `text` without the white space at either end (header names and values).
std::string_view trimHeaderText(std::string_view text);

}  // namespace ns

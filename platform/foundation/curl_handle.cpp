#include "platform/foundation/curl_handle.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/foundation/url_loading.h"

namespace ns {

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {
// libcurl and the TLS library are set up when the program loads this library, on the thread that
// loads it, not on the first worker that makes a request: the TLS library keeps state for the
// thread that set it up, which it releases at exit only for the main thread.
[[maybe_unused]] const bool curlReadyAtLoad = (initCurl(), true);
}  // namespace

CurlHandle makeCurlHandle(const CurlHandleSetup& setup) {
  initCurl();
  CurlHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return easy;
  CURL* handle = easy.get();
  const std::string caFile = urlLoadingSettings().caFile;
  const auto timeoutMs = static_cast<long>(std::max(1.0, setup.timeoutSeconds * 1000));
  curl_easy_setopt(handle, CURLOPT_URL, setup.url);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR,
                   setup.schemes == CurlSchemes::httpsOnly ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl copies the text, so the local string may go.
  if (!caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quorvella");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, setup.headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, setup.onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, setup.context);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, setup.onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, setup.context);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, setup.errorText);
  return easy;
}

std::string_view trimHeaderText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

}  // namespace ns

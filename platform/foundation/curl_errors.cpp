/*
 * Turns a libcurl result into a URL error code with one switch, consulting the errno and the size
 * flag just where the libcurl code alone is ambiguous.
 */
#include "platform/foundation/curl_errors.h"

#include <curl/curl.h>

#include <cerrno>

#include "platform/foundation/url_loading.h"

namespace ns {

int urlErrorCodeForCurl(int curlCode, long osErrno, bool bodyTooLarge) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
      return kURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
      return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      // These errno values mean the network or host cannot be reached, so they read as being
      // offline; a refused connection falls to the other code.
      return osErrno == ENETUNREACH || osErrno == ENETDOWN || osErrno == EHOSTUNREACH
                 ? kURLErrorNotConnectedToInternet
                 : kURLErrorCannotConnectToHost;
    case CURLE_URL_MALFORMAT:
      return kURLErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kURLErrorUnsupportedURL;
    case CURLE_PEER_FAILED_VERIFICATION:
      return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
      return kURLErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return kURLErrorNetworkConnectionLost;
    case CURLE_FILESIZE_EXCEEDED:
      return kURLErrorDataLengthExceedsMaximum;
    case CURLE_WRITE_ERROR:
      // libcurl reports a write error when the callback accepts fewer bytes than offered, so the
      // flag must tell the cause.
      return bodyTooLarge ? kURLErrorDataLengthExceedsMaximum : kURLErrorUnknown;
    // CURLE_OK lands here too, so call this after a failure.
    default:
      return kURLErrorUnknown;
  }
}

}  // namespace ns

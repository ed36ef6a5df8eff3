#pragma once

// The URL error code (url_loading.h's kURLError... values) for a failure that libcurl reports,
// shared by every libcurl-based loader so that the same failure reads the same everywhere.

namespace ns {

// `curlCode` is libcurl's CURLcode, `osErrno` the errno of the failed connect, and
// `bodyTooLarge` whether a write failure came from a body over its size cap.
int urlErrorCodeForCurl(int curlCode, long osErrno, bool bodyTooLarge);

}  // namespace ns

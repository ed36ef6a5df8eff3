/*
 * Splits and resolves URLs with libcurl's URL parser, and does the percent and form escaping by
 * hand, byte by byte. Parsing and resolving each use a handle of their own that is freed on
 * return, and no state is shared between calls. The encoders share the helpers for ASCII classes
 * and hex digits, so their output does not depend on the locale.
 */
#include "platform/foundation/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace ns {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

// A part the URL lacks comes back as an empty string, the same as a part that is present but
// empty. libcurl allocates the text, so it is copied and then released with curl_free.
std::string part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string copy(text);
  curl_free(text);
  return copy;
}

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr char kHex[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte is unsigned so that the shift gives an index from 0 to 15: 0x2F splits into 2 and 15
// and becomes "%2F".
void appendEscape(std::string& out, unsigned char byte) {
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string copy(text);
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), kParseFlags) != CURLUE_OK)
    return std::nullopt;
  URL url;
  url.scheme = part(handle.get(), CURLUPART_SCHEME);
  for (auto& c : url.scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  url.host = part(handle.get(), CURLUPART_HOST);
  url.port = part(handle.get(), CURLUPART_PORT);
  url.path = part(handle.get(), CURLUPART_PATH);
  url.query = part(handle.get(), CURLUPART_QUERY);
  url.absolute = part(handle.get(), CURLUPART_URL);
  if (url.scheme.empty()) return std::nullopt;
  return url;
}

std::optional<std::string> resolveURL(std::string_view base, std::string_view reference) {
  UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string baseText(base);
  const std::string referenceText(reference);
  if (curl_url_set(handle.get(), CURLUPART_URL, baseText.c_str(), kParseFlags) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, referenceText.c_str(), kParseFlags) != CURLUE_OK)
    return std::nullopt;
  return part(handle.get(), CURLUPART_URL);
}

std::string percentEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isAsciiAlnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      appendEscape(out, byte);
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end is copied
    // unchanged. Output is not scanned again, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string formEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Differs from percentEncode in three characters: a blank becomes "+", "*" stays and "~"
    // becomes "%7E".
    if (c == ' ') {
      out += '+';
    } else if (isAsciiAlnum(byte) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else {
      appendEscape(out, byte);
    }
  }
  return out;
}

bool isMailtoURL(std::string_view text) {
  constexpr std::string_view kScheme = "mailto:";
  // A bare "mailto:" is refused here, which also keeps the loop below within the text.
  if (text.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
  return std::none_of(text.begin() + static_cast<std::ptrdiff_t>(kScheme.size()), text.end(),
                      [](char c) {
                        const auto byte = static_cast<unsigned char>(c);
                        return byte <= ' ' || byte == 0x7f;
                      });
}

}  // namespace ns

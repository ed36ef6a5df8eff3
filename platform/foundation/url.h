#pragma once

// Addresses: the parts of a URL, resolving a relative reference against a base, and the escapes
// used in queries and form bodies. Any scheme is accepted here; what may be loaded is decided by
// the loader (url_loading.h).

#include <optional>
#include <string>
#include <string_view>

namespace ns {

struct URL {
  std::string scheme;  // lower case
  std::string host;    // as written (a name keeps its case)
  std::string port;    // empty when the address names none
  std::string path;    // "/" when the address has an authority but no path
  std::string query;   // without the "?", still escaped
  std::string absolute;

  // Nothing when `text` is not an absolute URL.
  static std::optional<URL> parse(std::string_view text);
};

// Whether `text` is a mail address URL: "mailto:" in any case and a recipient part with no blank
// or control character. parse() takes only URLs with an authority, which "mailto:" has not.
bool isMailtoURL(std::string_view text);

// `reference` resolved against `base` (RFC 3986); nothing when either cannot be used.
std::optional<std::string> resolveURL(std::string_view base, std::string_view reference);

// Every byte but A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hex).
std::string percentEncode(std::string_view text);
// %XX sequences replaced by their byte; a "+" stays a "+", a broken escape stays as it is.
std::string percentDecode(std::string_view text);

// application/x-www-form-urlencoded as browsers write it: a blank becomes "+", the bytes
// A-Z a-z 0-9 * - . _ stay, every other byte is written as %XX.
std::string formEncode(std::string_view text);

}  // namespace ns

/*
 * Finds the user name in a sign-in form's body. loginNameFromRequest first checks the request's
 * address, then walks the body field by field and passes a matching value to strictPercentDecode,
 * which turns escapes into bytes and has isUtf8 judge the whole result. Failure at any stage is an
 * empty optional, not an error.
 */
#include "plugin/core/preferences/login_name.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/url.h"

namespace qv::core {
namespace {

// Minus one marks a character that is no hex digit; strictPercentDecode relies on the sign to
// refuse it.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only ASCII letters change. Bytes from 0x80 up belong to multi-byte characters and are kept, so
// the text stays valid UTF-8.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return text;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      // The lead byte's low bits start the code point. C0 and C1 are left out of this range
      // because they could only begin overlong forms.
      extra = 1;
      code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      extra = 2;
      code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      extra = 3;
      code = byte & 0x07;
    } else {
      return false;
    }
    // The last continuation byte must lie inside the text; this also keeps the loop below within
    // bounds.
    if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // E0 80 80 yields 0 and is refused as overlong; ED A0 80 yields 0xD800, a surrogate.
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> strictPercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Both digits must exist: in "ab%4" the sign is at 2 and 2 + 2 reaches the size 4, so nothing
    // is returned.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked on the finished bytes, because one character may span several escapes: "%C3%A9"
  // passes, "%C3" alone does not.
  if (!isUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::optional<std::string> loginNameFromRequest(const ns::URLRequest& request,
                                                std::string_view signInHost) {
  const auto url = ns::URL::parse(request.url);
  if (!url) return std::nullopt;
  // The port joins the comparison only when the address writes one.
  const std::string host = url->port.empty() ? url->host : url->host + ":" + url->port;
  if (host != signInHost || !url->path.starts_with("/login")) return std::nullopt;
  std::optional<std::string> name;
  std::string_view body = request.body;
  while (true) {
    const auto amp = body.find('&');
    const std::string_view part = body.substr(0, amp);
    // The first "=" splits the field, so a value may hold more of them; a part without one is
    // skipped.
    if (const auto equals = part.find('='); equals != std::string_view::npos) {
      if (lowered(std::string(part.substr(0, equals))) == "username") {
        // "UserName=Ann%20B" gives "ann b". A value that fails to decode leaves an earlier name in
        // place.
        if (auto value = strictPercentDecode(part.substr(equals + 1))) name = lowered(*value);
      }
    }
    // Must come before the next step: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return name;
}

}  // namespace qv::core

// HTML made plain text (MFHTMLParser's plainTextFromHTML:), as message bodies carry it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/mail/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)mail::plainTextFromHtml(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

// HTML made plain text (MFHTMLParser's plainTextFromHTML:), as message bodies carry it. The text
// keeps the promised shape: no blank line at either end, never two blank lines in a row, and no
// line ending in a blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/mail/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text =
      mail::plainTextFromHtml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text || text->empty()) return 0;
  const std::string_view plain = *text;
  if (plain.front() == '\n' || plain.back() == '\n') std::abort();
  if (plain.find("\n\n\n") != std::string_view::npos) std::abort();
  if (plain.find(" \n") != std::string_view::npos || plain.back() == ' ') std::abort();
  return 0;
}

/*
 * Stores one attribute set for each byte of the text, so a change to a range is a plain loop and
 * runs are worked out only on request. addAttributes checks the whole range before it writes,
 * which is why a refused call leaves every entry as it was. The list gets its size from the text
 * in the constructor, and no method here resizes either.
 */
#include "platform/appkit/attributed_string.h"

namespace ui {
namespace {

// The end of the text counts as a boundary. In "é" (bytes C3 A9) indexes 0 and 2 pass, and 1
// fails.
bool isBoundary(const std::string& text, std::size_t index) {
  if (index >= text.size()) return index == text.size();
  return (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;  // not a continuation byte
}

void merge(TitleAttributes& into, const TitleAttributes& from) {
  if (from.color) into.color = from.color;
  if (from.fontSize) into.fontSize = from.fontSize;
  if (from.alignment) into.alignment = from.alignment;
}

}  // namespace

AttributedString::AttributedString(std::string text, const TitleAttributes& attributes)
    : text_(std::move(text)), perByte_(text_.size(), attributes) {}

bool AttributedString::addAttributes(const TitleAttributes& attributes, std::size_t location,
                                     std::size_t length) {
  // Subtracting from the size, after location is known to fit, keeps a huge length from wrapping
  // round as location + length could.
  if (location > text_.size() || length > text_.size() - location) return false;
  if (!isBoundary(text_, location) || !isBoundary(text_, location + length)) return false;
  for (std::size_t i = location; i < location + length; ++i)
    merge(perByte_[i], attributes);
  return true;
}

TitleAttributes AttributedString::attributesAt(std::size_t index) const {
  return index < perByte_.size() ? perByte_[index] : TitleAttributes{};
}

std::vector<AttributedString::Run> AttributedString::runs() const {
  std::vector<Run> out;
  for (std::size_t i = 0; i < perByte_.size(); ++i) {
    if (!out.empty() && out.back().attributes == perByte_[i]) {
      ++out.back().length;
    } else {
      out.push_back({i, 1, perByte_[i]});
    }
  }
  return out;
}

}  // namespace ui

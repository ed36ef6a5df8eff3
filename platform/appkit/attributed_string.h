#pragma once

// Attributed strings: a text with attributes over ranges of it, as button titles carry them. The
// attributes kept are the foreground colour, the size of the system font and the paragraph's
// alignment; each may be unset (the control's own applies). Ranges count bytes of the UTF-8 text
// and must begin and end on character boundaries. Nothing is drawn; whoever reads the string gets
// the values back. A value type; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/color.h"

namespace ui {

// The size of the system font of the regular control size.
inline constexpr double kRegularControlFontSize = 13.0;

struct TitleAttributes {
  std::optional<RgbColor> color{};
  std::optional<double> fontSize{};  // points of the system font
  std::optional<TextAlignment> alignment{};
  friend bool operator==(const TitleAttributes&, const TitleAttributes&) = default;
};

class AttributedString {
 public:
  // One run over the whole text.
  struct Run {
    std::size_t location = 0;
    std::size_t length = 0;
    TitleAttributes attributes;
    friend bool operator==(const Run&, const Run&) = default;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text, const TitleAttributes& attributes = {});

  const std::string& string() const { return text_; }
  std::size_t length() const { return text_.size(); }

  // Sets each attribute that `attributes` sets over [location, location + length), keeping the
  // others. False, and nothing changes, when the range passes the end or cuts a character.
  bool addAttributes(const TitleAttributes& attributes, std::size_t location, std::size_t length);
  // The attributes of the character at byte `index`; none past the end.
  TitleAttributes attributesAt(std::size_t index) const;
  // Neighbouring bytes of equal attributes joined, in order; none for the empty text.
  std::vector<Run> runs() const;

  friend bool operator==(const AttributedString&, const AttributedString&) = default;

 private:
  std::string text_;
  std::vector<TitleAttributes> perByte_;  // one entry per byte of text_
};

}  // namespace ui

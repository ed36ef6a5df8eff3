#pragma once

// Text in runs that each carry a point size and a colour, as the About window shows it. The
// "AboutInfo" resource is read into one from RTF.
//
// Runtime class "MRPAttributedText", instance methods:
//   string → text           the runs' text joined
//   length → unsigned long  bytes of that text

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/objc/runtime.h"

namespace qv::core {

struct TextColour {
  double red = 0, green = 0, blue = 0;
  bool operator==(const TextColour&) const = default;
};

struct TextRun {
  std::string text;
  std::optional<double> pointSize;  // none: the view's own
  std::optional<TextColour> colour;
  bool operator==(const TextRun&) const = default;
};

class AttributedText final : public objc::Object {
 public:
  explicit AttributedText(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<AttributedText> make(std::vector<TextRun> runs);

  const std::vector<TextRun>& runs() const { return runs_; }
  std::string string() const;
  std::string description() const override { return string(); }

 private:
  std::vector<TextRun> runs_;
};

// The text of an RTF document: its groups' text with paragraph and line breaks as new lines, tabs,
// escaped characters (\'hh as Windows-1252, \uN) and the literal \\, \{ and \}; the font, colour
// and style tables, information and starred destinations are left out. An error when the text is
// not an RTF document or its braces do not balance.
ns::Result<std::shared_ptr<AttributedText>> readRtf(std::string_view rtf);

}  // namespace qv::core

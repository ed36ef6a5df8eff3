#pragma once

// Plain text from HTML, through libxml2's HTML parser: no network, nothing loaded from outside the
// text, size capped. Text runs keep their words with white space collapsed to one blank (inside
// <pre> it is kept); block elements (divisions, list items, table rows, rules and the like) start
// and end lines, paragraphs, headings and quotes are set off by a blank line, table cells by a
// blank, <br> breaks a line, and script, style, head and comments are left out. Lines come back
// trimmed, joined by "\n", with no blank line at either end and no run of more than one blank line.
//
// Runtime class "MFHTMLParser", class method:
//   plainTextFromHTML: (text) → text   the plain text; empty for HTML over the cap

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace mail {

inline constexpr const char* kHtmlParserClassName = "MFHTMLParser";

// HTML larger than this is refused.
inline constexpr std::size_t kMaxHtmlBytes = 8 * 1024 * 1024;

ns::Result<std::string> plainTextFromHtml(std::string_view html);

}  // namespace mail

/*
 * Turns RTF into plain text and keeps it in an object that the Objective-C style runtime can
 * create and message. readRtf scans the bytes once from left to right, with a stack that holds one
 * skip flag per open group, and collects UTF-8 text. The result becomes a single run without size
 * or colour, which AttributedText::make puts into an instance created through the runtime. The
 * class must therefore be registered before readRtf or make is called.
 */
#include "plugin/core/principal/attributed_text.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "platform/foundation/utf8.h"

namespace qv::core {
namespace {

// make finds the class by this name, so the two strings have to stay equal.
const objc::ClassRegistrar kAttributedTextRegistrar{
    {.name = "MRPAttributedText",
     .factory = objc::instanceFactory<AttributedText>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("string"), objc::imp([](objc::Object& self, objc::SEL) {
         return static_cast<AttributedText&>(self).string();
       }));
       objc::addMethod(&cls, objc::sel("length"), objc::imp([](objc::Object& self, objc::SEL) {
         // Joins the runs anew for each call and counts UTF-8 bytes, so a text of one "é" has
         // length 2.
         return static_cast<unsigned long>(static_cast<AttributedText&>(self).string().size());
       }));
     }}};

// Windows-1252 bytes 0x80-0x9F; the rest of the code page is Latin-1.
char32_t fromWindows1252(unsigned char byte) {
  // Indexed by byte minus 0x80: byte 0x93 reads entry 19, U+201C. The five bytes without a
  // character hold U+FFFD.
  static constexpr std::array<char32_t, 32> high = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (byte >= 0x80 && byte < 0xA0) return high[byte - 0x80];
  return byte;
}

// Compares the whole control word, so a longer word that merely begins with one of these names is
// not skipped.
bool isSkippedDestination(std::string_view word) {
  for (const std::string_view skipped :
       {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer"}) {
    if (word == skipped) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<AttributedText> AttributedText::make(std::vector<TextRun> runs) {
  // The cast gives null when no instance was created or when it has another type. readRtf turns
  // that null into an error.
  auto text = std::dynamic_pointer_cast<AttributedText>(
      objc::createInstance(objc::getClass("MRPAttributedText")));
  if (text) text->runs_ = std::move(runs);
  return text;
}

std::string AttributedText::string() const {
  std::string joined;
  for (const auto& run : runs_)
    joined += run.text;
  return joined;
}

ns::Result<std::shared_ptr<AttributedText>> readRtf(std::string_view rtf) {
  if (!rtf.starts_with("{\\rtf")) return ns::Error{"not an RTF document"};
  std::string text;
  // Per open group: whether its text is left out.
  std::vector<bool> skipping;
  // Set by \* and used up by the next control word, which then marks its group as skipped.
  bool starred = false;
  std::size_t i = 0;
  const auto skipped = [&] { return !skipping.empty() && skipping.back(); };
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      // A new group inherits the flag of the group around it, so everything nested in a skipped
      // destination stays out too.
      skipping.push_back(skipped());
      ++i;
    } else if (c == '}') {
      if (skipping.empty()) return ns::Error{"the RTF document closes a group it never opened"};
      skipping.pop_back();
      ++i;
      // The document ends where its outermost group closes; bytes after that brace are ignored.
      if (skipping.empty()) break;
    } else if (c == '\\') {
      ++i;
      // A lone backslash at the end leaves its group open, so the check after the loop reports the
      // error.
      if (i >= rtf.size()) break;
      const char next = rtf[i];
      if (next == '\\' || next == '{' || next == '}') {
        if (!skipped()) text += next;
        ++i;
      } else if (next == '*') {
        starred = true;
        ++i;
      } else if (next == '\'') {
        unsigned value = 0;
        // Reads at most two hex digits and never past the end of the input. The scan resumes at
        // got.ptr, the first byte that was not used.
        const auto got = std::from_chars(rtf.data() + i + 1,
                                         rtf.data() + std::min(i + 3, rtf.size()), value, 16);
        i = static_cast<std::size_t>(got.ptr - rtf.data());
        if (!skipped()) ns::appendUtf8(text, fromWindows1252(static_cast<unsigned char>(value)));
      } else if (std::isalpha(static_cast<unsigned char>(next))) {
        const std::size_t start = i;
        while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i])))
          ++i;
        const std::string_view word = rtf.substr(start, i - start);
        long parameter = 0;
        bool hasParameter = false;
        if (i < rtf.size() && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
          const auto got = std::from_chars(rtf.data() + i, rtf.data() + rtf.size(), parameter);
          // A number too large for long is still consumed but counts as no parameter. A "-"
          // without digits is not consumed and stays in the input as text.
          hasParameter = got.ec == std::errc();
          i = static_cast<std::size_t>(got.ptr - rtf.data());
        }
        if (i < rtf.size() && rtf[i] == ' ') ++i;  // the delimiter belongs to the word
        // Marks only the innermost group, so text is collected again once that group closes. This
        // comes before the skip test below so that the destination word itself takes effect at
        // once.
        if ((starred || isSkippedDestination(word)) && !skipping.empty()) skipping.back() = true;
        starred = false;
        if (skipped()) continue;
        if (word == "par" || word == "line") {
          text += '\n';
        } else if (word == "tab") {
          text += '\t';
        } else if (word == "u" && hasParameter) {
          ns::appendUtf8(text,
                         static_cast<char32_t>(parameter < 0 ? parameter + 65536 : parameter));
          // The stand-in character that follows for readers without Unicode.
          if (i < rtf.size() && rtf[i] != '\\' && rtf[i] != '{' && rtf[i] != '}') ++i;
        }
      } else {
        ++i;  // another control symbol
      }
    } else {
      // Raw line ends only wrap the RTF source; line breaks in the text come from \par and \line.
      if (c != '\r' && c != '\n' && !skipped()) text += c;
      ++i;
    }
  }
  if (!skipping.empty()) return ns::Error{"the RTF document ends inside a group"};
  auto made = AttributedText::make({TextRun{std::move(text), std::nullopt, std::nullopt}});
  if (!made) return ns::Error{"the attributed-text class is not registered"};
  return made;
}

}  // namespace qv::core

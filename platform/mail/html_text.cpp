#include "platform/mail/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <memory>

#include "platform/objc/runtime.h"

namespace mail {
namespace {

// libxml2 makes its global state on first use. Made here, while the program loads this code and
// before any worker thread parses, it belongs to no thread and lives as long as the process.
[[maybe_unused]] const bool kLibxmlReady = [] {
  xmlInitParser();
  return true;
}();

struct DocumentFree {
  void operator()(xmlDoc* document) const noexcept { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

constexpr std::array<std::string_view, 29> kBlockElements = {
    "address", "article", "aside", "blockquote", "center", "dd", "div", "dl",    "dt", "fieldset",
    "figure",  "footer",  "form",  "h1",         "h2",     "h3", "h4",  "h5",    "h6", "header",
    "hr",      "li",      "main",  "nav",        "ol",     "p",  "pre", "table", "tr"};

// Blocks set off by a blank line rather than a line break.
constexpr std::array<std::string_view, 9> kParagraphElements = {
    "blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "p", "pre"};

constexpr std::array<std::string_view, 8> kSkippedElements = {
    "head", "script", "style", "title", "noscript", "template", "object", "iframe"};

bool isOneOf(std::string_view name, auto const& names) {
  for (auto candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

std::string_view nameOf(const xmlNode* node) {
  return node->name != nullptr ? std::string_view(reinterpret_cast<const char*>(node->name))
                               : std::string_view();
}

// Collects text into lines: white space inside a line collapses to one blank; breaks end lines.
class TextCollector {
 public:
  void text(std::string_view run, bool preformatted) {
    for (char c : run) {
      if (preformatted && c == '\n') {
        breakLine();
      } else if (!preformatted && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
        pendingBlank_ = !line_.empty();
      } else {
        if (pendingBlank_) line_ += ' ';
        pendingBlank_ = false;
        line_ += c;
      }
    }
  }

  // Keeps the next text apart from what came before on the line (table cells).
  void separate() { pendingBlank_ = pendingBlank_ || !line_.empty(); }

  // Ends the current line; an empty line is kept as a blank line only after a <br>.
  void breakLine() {
    lines_.push_back(std::move(line_));
    line_.clear();
    pendingBlank_ = false;
  }

  // Starts or ends a block: ends the line in progress, if any; a paragraph also leaves a blank
  // line between itself and what is around it.
  void blockEdge(bool paragraph) {
    if (!line_.empty()) breakLine();
    if (paragraph && !lines_.empty() && !lines_.back().empty()) lines_.emplace_back();
  }

  std::string finish() {
    if (!line_.empty()) breakLine();
    std::string text;
    bool lastBlank = true;  // no blank lines at the start
    for (auto& line : lines_) {
      trimRight(line);
      if (line.empty()) {
        if (lastBlank) continue;
        lastBlank = true;
      } else {
        lastBlank = false;
      }
      text += line;
      text += '\n';
    }
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    return text;
  }

 private:
  static void trimRight(std::string& line) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
  }

  std::vector<std::string> lines_;
  std::string line_;
  bool pendingBlank_ = false;
};

void walk(const xmlNode* node, TextCollector& out, bool preformatted) {
  // The parser limits nesting depth, so the recursion is bounded.
  for (; node != nullptr; node = node->next) {
    switch (node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (node->content != nullptr) {
          out.text(reinterpret_cast<const char*>(node->content), preformatted);
        }
        break;
      case XML_ELEMENT_NODE: {
        const std::string_view name = nameOf(node);
        if (isOneOf(name, kSkippedElements)) break;
        if (name == "br") {
          out.breakLine();
          break;
        }
        if (name == "td" || name == "th") out.separate();
        const bool block = isOneOf(name, kBlockElements);
        const bool paragraph = isOneOf(name, kParagraphElements);
        if (block) out.blockEdge(paragraph);
        walk(node->children, out, preformatted || name == "pre");
        if (block) out.blockEdge(paragraph);
        break;
      }
      default:
        break;
    }
  }
}

std::string plainTextFromHTML(objc::Class&, objc::SEL, std::string html) {
  auto text = plainTextFromHtml(html);
  return text ? std::move(*text) : std::string();
}

void addParserMethods(objc::Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("plainTextFromHTML:"), objc::imp(&plainTextFromHTML));
}

const objc::ClassRegistrar kParserRegistrar{
    {.name = kHtmlParserClassName, .setup = &addParserMethods}};

}  // namespace

ns::Result<std::string> plainTextFromHtml(std::string_view html) {
  if (html.size() > kMaxHtmlBytes) {
    return ns::Error{"the HTML is " + std::to_string(html.size()) + " bytes, more than the " +
                     std::to_string(kMaxHtmlBytes) + " that are read"};
  }
  if (html.empty()) return std::string();
  constexpr int kOptions = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                           HTML_PARSE_RECOVER | HTML_PARSE_COMPACT;
  const Document document(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kOptions));
  if (!document) return ns::Error{"the HTML could not be read"};
  TextCollector out;
  walk(document->children, out, false);
  return out.finish();
}

}  // namespace mail

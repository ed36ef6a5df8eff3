/*
 * Reads and edits libxml2 element nodes for code that works with ordinary C++ strings. Text that
 * libxml2 allocates is copied into a std::string and freed before a function returns. Functions
 * that take nodes out of the tree unlink them and then hand them to HTMLDocument::retire, so a
 * pointer held elsewhere stays valid until the document goes. New markup is parsed before the tree
 * is touched, which is why a failed parse leaves the old nodes in place.
 */
#include "platform/webkit/dom_tree.h"

#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/webkit/html_document.h"

namespace webkit::dom {
namespace {

// The pointer belongs to `text`. Callers here pass a temporary, which lives until the end of the
// full expression, so the result must not be stored beyond that one libxml2 call.
const xmlChar* xml(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

// Depth first over `node` and its following siblings: a node is tested before its children, and
// its children before the next sibling. That is document order, so with a duplicate id the first
// one wins.
xmlNode* findById(xmlNode* node, std::string_view id) {
  for (xmlNode* child = node; child != nullptr; child = child->next) {
    if (isElement(child) && hasAttribute(child, "id") && attribute(child, "id") == id) return child;
    if (xmlNode* found = findById(child->children, id)) return found;
  }
  return nullptr;
}

// Unlinking the first child moves node->children on to the next, which ends the loop. It must come
// before retire, since a retired node is freed on its own and may not still hang in the tree.
void retireChildren(HTMLDocument& document, xmlNode* node) {
  while (xmlNode* child = node->children) {
    xmlUnlinkNode(child);
    document.retire(child);
  }
}

// The markup parsed as content of `context`; null with `ok` false when it cannot be parsed.
xmlNode* parseFragment(xmlNode* context, std::string_view html, bool& ok) {
  ok = true;
  if (html.empty()) return nullptr;
  // The limit also keeps the size within the range of the int that libxml2 takes.
  if (html.size() > kMaxPageBytes) {
    ok = false;
    return nullptr;
  }
  xmlNode* list = nullptr;
  const auto result = xmlParseInNodeContext(
      context, html.data(), static_cast<int>(html.size()),
      HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED, &list);
  // The parser recovers from faulty HTML, so an error code with nodes in `list` still counts as
  // success. A null list with `ok` true means the markup holds nothing to insert.
  if (result != XML_ERR_OK && list == nullptr) ok = false;
  return list;
}

bool isControl(const std::string& tag) {
  return tag == "input" || tag == "textarea" || tag == "select" || tag == "option" ||
         tag == "button";
}

}  // namespace

bool isElement(const xmlNode* node) {
  return node != nullptr && node->type == XML_ELEMENT_NODE;
}

xmlNode* elementById(xmlDoc* doc, std::string_view id) {
  if (doc == nullptr || id.empty()) return nullptr;
  return findById(xmlDocGetRootElement(doc), id);
}

std::string tagName(const xmlNode* node) {
  std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

std::string attribute(const xmlNode* node, std::string_view name) {
  xmlChar* value = xmlGetProp(node, xml(std::string(name)));
  if (value == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool hasAttribute(const xmlNode* node, std::string_view name) {
  return xmlHasProp(node, xml(std::string(name))) != nullptr;
}

void setAttribute(xmlNode* node, std::string_view name, std::string_view value) {
  xmlSetProp(node, xml(std::string(name)), xml(std::string(value)));
}

void removeAttribute(xmlNode* node, std::string_view name) {
  if (xmlAttr* attr = xmlHasProp(node, xml(std::string(name)))) xmlRemoveProp(attr);
}

// A select answers with its chosen option: the first one stands until an option marked selected is
// met, and that one is then kept. An option without a value attribute answers with its text.
std::optional<std::string> value(const xmlNode* node) {
  const std::string tag = tagName(node);
  if (!isControl(tag)) return std::nullopt;
  if (tag == "textarea") return text(node);
  if (tag == "option") return hasAttribute(node, "value") ? attribute(node, "value") : text(node);
  if (tag == "select") {
    const xmlNode* chosen = nullptr;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (!isElement(child) || tagName(child) != "option") continue;
      if (chosen == nullptr ||
          (hasAttribute(child, "selected") && !hasAttribute(chosen, "selected")))
        chosen = child;
    }
    // An option is a control, so the inner call holds a value and may be dereferenced. A select
    // with no option gives an empty string.
    return chosen ? *value(chosen) : std::string();
  }
  return attribute(node, "value");
}

bool setValue(HTMLDocument& document, xmlNode* node, std::string_view text) {
  const std::string tag = tagName(node);
  if (!isControl(tag)) return false;
  if (tag == "textarea") {
    setText(document, node, text);
  } else if (tag == "select") {
    // Moves the selected mark. With options a (selected) and b, setting "b" clears a and marks b,
    // and value() then reads b.
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (!isElement(child) || tagName(child) != "option") continue;
      if (*value(child) == text)
        setAttribute(child, "selected", "selected");
      else
        removeAttribute(child, "selected");
    }
  } else {
    setAttribute(node, "value", text);
  }
  return true;
}

std::string text(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return out;
}

// The characters are stored as a text node and not parsed, so markup in them stays plain text. The
// length is passed because a string_view need not end in a null byte.
void setText(HTMLDocument& document, xmlNode* node, std::string_view text) {
  retireChildren(document, node);
  if (text.empty()) return;
  xmlNode* child = xmlNewDocTextLen(node->doc, reinterpret_cast<const xmlChar*>(text.data()),
                                    static_cast<int>(text.size()));
  if (child != nullptr) xmlAddChild(node, child);
}

std::string innerHTML(const xmlNode* node) {
  std::string out;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next)
    out += outerHTML(child);
  return out;
}

std::string outerHTML(const xmlNode* node) {
  // Written as the tree holds it, with no line breaks of the writer's own.
  const std::unique_ptr<xmlOutputBuffer, decltype(&xmlOutputBufferClose)> buffer(
      xmlAllocOutputBuffer(nullptr), &xmlOutputBufferClose);
  if (!buffer) return {};
  htmlNodeDumpFormatOutput(buffer.get(), node->doc, const_cast<xmlNode*>(node), "UTF-8", 0);
  // Pushes out what the writer still holds, so that the content and size read next are complete.
  xmlOutputBufferFlush(buffer.get());
  // The content belongs to the buffer, which closes on return, so it is copied here.
  return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer.get())),
                     xmlOutputBufferGetSize(buffer.get()));
}

// Empty markup is a success with no nodes, so it just clears the element.
bool setInnerHTML(HTMLDocument& document, xmlNode* node, std::string_view html) {
  bool ok = true;
  xmlNode* list = parseFragment(node, html, ok);
  if (!ok) return false;
  retireChildren(document, node);
  if (list != nullptr) xmlAddChildList(node, list);
  return true;
}

bool setOuterHTML(HTMLDocument& document, xmlNode* node, std::string_view html) {
  xmlNode* parent = node->parent;
  // The root element's parent is the document node, so the root cannot be replaced this way.
  if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return false;
  bool ok = true;
  xmlNode* list = parseFragment(parent, html, ok);
  if (!ok) return false;
  while (list != nullptr) {
    // Read first, because unlinking clears the link and libxml2 may merge an added text node into
    // its neighbour and free it.
    xmlNode* next = list->next;
    xmlUnlinkNode(list);
    xmlAddPrevSibling(node, list);
    list = next;
  }
  // The old element marks the insertion point, so it leaves last. New nodes x and y, each put
  // before it, end up in the order x, y.
  xmlUnlinkNode(node);
  document.retire(node);
  return true;
}

}  // namespace webkit::dom

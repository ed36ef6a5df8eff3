#pragma once

// Reading and changing elements of a parsed page, shared by the document and the page's script.
// Nodes taken out of the tree are handed to the document (HTMLDocument::retire), not freed, since
// a script may still hold them. Internal to platform/webkit.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace webkit {
class HTMLDocument;
}

namespace webkit::dom {

bool isElement(const xmlNode* node);
// The first element of the tree with that id, in document order, or null.
xmlNode* elementById(xmlDoc* doc, std::string_view id);
std::string tagName(const xmlNode* node);  // lower case
std::string attribute(const xmlNode* node, std::string_view name);
bool hasAttribute(const xmlNode* node, std::string_view name);
void setAttribute(xmlNode* node, std::string_view name, std::string_view value);
void removeAttribute(xmlNode* node, std::string_view name);

// The value of a form control (input, textarea, select, option, button); nothing for the rest.
std::optional<std::string> value(const xmlNode* node);
// Sets a form control's value; false (and no change) for an element that has none.
bool setValue(HTMLDocument& document, xmlNode* node, std::string_view value);

std::string text(const xmlNode* node);
void setText(HTMLDocument& document, xmlNode* node, std::string_view text);
std::string innerHTML(const xmlNode* node);
std::string outerHTML(const xmlNode* node);
// Replaces the children with the parsed markup; false when it cannot be parsed (no change).
bool setInnerHTML(HTMLDocument& document, xmlNode* node, std::string_view html);
// Replaces the element itself; false when it cannot be parsed or the element has no parent.
bool setOuterHTML(HTMLDocument& document, xmlNode* node, std::string_view html);

}  // namespace webkit::dom

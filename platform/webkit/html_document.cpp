/*
 * Parses a page into a libxml2 tree and answers questions about it by walking that tree. The
 * reading methods start at the root, visit nodes in document order and copy what they find into
 * strings and form values, so their results do not depend on the tree afterwards. A parse that
 * yields no tree still gives an object, and its reading methods then answer empty. Changes go
 * through the dom functions, which hand removed nodes back to retire() so that they last as long
 * as the document.
 */
#include "platform/webkit/html_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "platform/foundation/url.h"
#include "platform/webkit/dom_tree.h"

namespace webkit {
namespace {

// libxml2 makes its global state on first use. Made here, while the program loads this code and
// before any worker thread parses, it belongs to no thread and lives as long as the process.
[[maybe_unused]] const bool kLibxmlReady = [] {
  xmlInitParser();
  return true;
}();

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The type is tested first because text and comment nodes carry names too. Case is ignored, so
// FORM and form are the same element.
bool isElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// A missing attribute and an empty one both give an empty string; callers that must tell them
// apart ask hasAttribute first.
std::string attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool hasAttribute(const xmlNode* node, const char* name) {
  return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

std::string textOf(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

// Visits `node`, its following siblings and everything below them, each parent before its
// children. Passing node->children limits the walk to descendants, and null visits nothing. A
// visitor cannot stop the walk, so callers that want the first match test whether they already
// have one.
void walk(const xmlNode* node, const std::function<void(const xmlNode*)>& visit) {
  for (const xmlNode* child = node; child != nullptr; child = child->next) {
    visit(child);
    walk(child->children, visit);
  }
}

// The last branch takes any other tag as a select, so callers must pass one of the four control
// elements, as forms() does.
FormControl controlOf(const xmlNode* node) {
  FormControl control;
  control.tag = lower(reinterpret_cast<const char*>(node->name));
  control.name = attribute(node, "name");
  control.disabled = hasAttribute(node, "disabled");
  if (control.tag == "input") {
    control.type = hasAttribute(node, "type") ? lower(attribute(node, "type")) : "text";
    control.value = attribute(node, "value");
    control.checked = hasAttribute(node, "checked");
    // A checkbox or radio button without a value attribute sends "on". An explicit empty value
    // stays empty.
    if ((control.type == "checkbox" || control.type == "radio") && !hasAttribute(node, "value"))
      control.value = "on";
  } else if (control.tag == "button") {
    // A missing type stays empty here, and isSubmitButton() reads that as a submit button.
    control.type = lower(attribute(node, "type"));
    control.value = attribute(node, "value");
  } else if (control.tag == "textarea") {
    control.value = textOf(node);
  } else {  // select: the selected option, else the first
    const xmlNode* chosen = nullptr;
    // The walk also reaches options nested inside groups. With options a, b (selected) and c
    // (selected), a is taken first, b replaces it, and c cannot replace b because b is already
    // marked.
    walk(node->children, [&](const xmlNode* option) {
      if (!isElement(option, "option")) return;
      if (chosen == nullptr ||
          (hasAttribute(option, "selected") && !hasAttribute(chosen, "selected")))
        chosen = option;
    });
    if (chosen != nullptr)
      control.value = hasAttribute(chosen, "value") ? attribute(chosen, "value") : textOf(chosen);
  }
  return control;
}

}  // namespace

// Members are destroyed in reverse order of declaration, so `retired` must stay below `doc`:
// freeing a node consults the document it belongs to.
struct HTMLDocument::Doc {
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc{nullptr, &xmlFreeDoc};
  // Freed before the tree they came from.
  std::vector<std::unique_ptr<xmlNode, decltype(&xmlFreeNode)>> retired;
};

HTMLDocument::HTMLDocument(std::unique_ptr<Doc> doc, std::string url)
    : doc_(std::move(doc)), url_(std::move(url)) {}

// Defined here because the unique_ptr needs the complete Doc type to destroy it.
HTMLDocument::~HTMLDocument() = default;

std::unique_ptr<HTMLDocument> HTMLDocument::parse(std::string_view html, std::string url) {
  auto doc = std::make_unique<Doc>();
  // A longer page is cut at 8,388,608 bytes and the rest is ignored. The cut also keeps the size
  // within the range of an int.
  const auto size = static_cast<int>(std::min(html.size(), kMaxPageBytes));
  doc->doc.reset(htmlReadMemory(html.data(), size, url.c_str(), nullptr,
                                HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
  // The constructor is private, so make_unique cannot call it. `url` may be moved only now, after
  // the parser has read it.
  return std::unique_ptr<HTMLDocument>(new HTMLDocument(std::move(doc), std::move(url)));
}

std::string HTMLDocument::title() const {
  if (!doc_->doc) return {};
  std::string title;
  walk(xmlDocGetRootElement(doc_->doc.get()), [&](const xmlNode* node) {
    // An empty title element leaves `title` empty, so a later one with text is still taken.
    if (title.empty() && isElement(node, "title")) title = textOf(node);
  });
  return title;
}

std::string HTMLDocument::bodyText() const {
  if (!doc_->doc) return {};
  std::string text;
  walk(xmlDocGetRootElement(doc_->doc.get()), [&](const xmlNode* node) {
    if (text.empty() && isElement(node, "body")) text = textOf(node);
  });
  return text;
}

std::vector<HTMLForm> HTMLDocument::forms() const {
  std::vector<HTMLForm> forms;
  if (!doc_->doc) return forms;
  walk(xmlDocGetRootElement(doc_->doc.get()), [&](const xmlNode* node) {
    if (!isElement(node, "form")) return;
    std::vector<FormControl> controls;
    // Controls are collected at any depth below the form, in document order, which is also the
    // order in which they are sent.
    walk(node->children, [&](const xmlNode* inner) {
      if (isElement(inner, "input") || isElement(inner, "button") || isElement(inner, "textarea") ||
          isElement(inner, "select"))
        controls.push_back(controlOf(inner));
    });
    // Anything but post, a missing method included, counts as GET.
    const std::string method = lower(attribute(node, "method")) == "post" ? "POST" : "GET";
    // A form without an action, or with one that cannot be resolved, goes to the page's own
    // address.
    const std::string action = hasAttribute(node, "action")
                                   ? ns::resolveURL(url_, attribute(node, "action")).value_or(url_)
                                   : url_;
    forms.emplace_back(action, method, std::move(controls));
  });
  return forms;
}

std::string HTMLDocument::refreshURL() const {
  if (!doc_->doc) return {};
  std::string target;
  walk(xmlDocGetRootElement(doc_->doc.get()), [&](const xmlNode* node) {
    if (!target.empty() || !isElement(node, "meta")) return;
    if (lower(attribute(node, "http-equiv")) != "refresh") return;
    const std::string content = attribute(node, "content");
    // The search runs on a lower-case copy but the cut is made in the original, so the address
    // keeps its case. For "5; URL='Next.html'" the match is at 3, the cut starts at 7 and gives
    // 'Next.html' with its quotes, which the loops below strip.
    const auto url = lower(content).find("url=");
    if (url == std::string::npos) return;
    std::string address = content.substr(url + 4);
    while (!address.empty() &&
           (address.back() == ' ' || address.back() == '\'' || address.back() == '"'))
      address.pop_back();
    while (!address.empty() &&
           (address.front() == ' ' || address.front() == '\'' || address.front() == '"'))
      address.erase(address.begin());
    // An address that cannot be resolved leaves `target` empty, so a later refresh element may
    // still supply one.
    if (!address.empty()) target = ns::resolveURL(url_, address).value_or("");
  });
  return target;
}

// Duplicate and empty ids are listed as they stand.
std::vector<std::string> HTMLDocument::elementIds() const {
  std::vector<std::string> ids;
  if (!doc_->doc) return ids;
  walk(xmlDocGetRootElement(doc_->doc.get()), [&](const xmlNode* node) {
    if (node->type == XML_ELEMENT_NODE && hasAttribute(node, "id"))
      ids.push_back(attribute(node, "id"));
  });
  return ids;
}

bool HTMLDocument::setElementValue(std::string_view id, std::string_view value) {
  xmlNode* node = dom::elementById(doc_->doc.get(), id);
  if (node == nullptr) return false;
  const std::string tag = dom::tagName(node);
  // dom::setValue would also accept an option or a button, so those are turned away first.
  if (tag != "input" && tag != "textarea" && tag != "select") return false;
  return dom::setValue(*this, node, value);
}

xmlDoc* HTMLDocument::tree() const {
  return doc_->doc.get();
}

// Takes ownership. The node must already be unlinked and may be handed over only once, or it would
// be freed twice.
void HTMLDocument::retire(xmlNode* node) {
  if (node != nullptr) doc_->retired.emplace_back(node, &xmlFreeNode);
}

}  // namespace webkit

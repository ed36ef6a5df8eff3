/*
 * Offers a parsed HTML page and its elements as runtime objects that can be read and edited. The
 * two registrars at the end of the unnamed namespace tie each class name to its factory and
 * methods, and make() and wrap() create objects by those names. An element object holds a plain
 * node pointer together with a shared pointer to its page, so the tree lives as long as any
 * wrapper does. A created element stays on the page's detached list until it is inserted, and from
 * then on the tree owns it.
 */
#include "platform/webkit/editable_document.h"

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>

#include "platform/webkit/dom_tree.h"
#include "platform/webkit/html_document.h"

namespace webkit {
namespace {

using objc::Id;
using objc::SEL;

// Falls back to the root element when it has no body child, so the result is null only for a null
// document or one without a root.
xmlNode* bodyOf(xmlDoc* doc) {
  xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
    if (dom::isElement(child) && dom::tagName(child) == "body") return child;
  }
  return root;
}

// Gives null for nil and for an object of another class.
std::shared_ptr<DOMElement> asElement(const Id& object) {
  return std::dynamic_pointer_cast<DOMElement>(object);
}

void addDocumentMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("body"),
                  objc::imp([](EditableDocument& self, SEL) { return self.body(); }));
  objc::addMethod(&cls, objc::sel("contentElement"),
                  objc::imp([](EditableDocument& self, SEL) { return self.body(); }));
  objc::addMethod(&cls, objc::sel("createElement:"),
                  objc::imp([](EditableDocument& self, SEL, std::string tag) {
                    return self.createElement(tag);
                  }));
}

void addElementMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("tagName"),
                  objc::imp([](DOMElement& self, SEL) { return dom::tagName(self.node()); }));
  objc::addMethod(&cls, objc::sel("firstChild"), objc::imp([](DOMElement& self, SEL) -> Id {
    return self.node()->children ? self.owner()->wrap(self.node()->children) : Id();
  }));
  objc::addMethod(&cls, objc::sel("innerHTML"),
                  objc::imp([](DOMElement& self, SEL) { return dom::innerHTML(self.node()); }));
  objc::addMethod(&cls, objc::sel("setInnerHTML:"),
                  objc::imp([](DOMElement& self, SEL, std::string html) {
                    dom::setInnerHTML(self.owner()->document(), self.node(), html);
                  }));
  objc::addMethod(&cls, objc::sel("textContent"),
                  objc::imp([](DOMElement& self, SEL) { return dom::text(self.node()); }));
  objc::addMethod(&cls, objc::sel("insertBefore:refChild:"),
                  objc::imp([](DOMElement& self, SEL, Id added, Id reference) -> Id {
                    const auto node = asElement(added);
                    // Null here means that the new node is appended as the last child.
                    const auto before = asElement(reference);
                    // A node of another page is refused, since each page frees its own nodes. One
                    // that already has a parent is refused as well, so this method does not move
                    // nodes within the tree.
                    if (!node || node->owner() != self.owner() || node->node()->parent != nullptr)
                      return {};
                    // The reference must be a direct child of this element, not a deeper
                    // descendant, because the new node is linked in right beside it.
                    if (before && before->node()->parent != self.node()) return {};
                    // Takes the node off the detached list. Left there, it would be freed by the
                    // page's destructor and again with the tree.
                    self.owner()->adopted(node->node());
                    if (before) {
                      xmlAddPrevSibling(before->node(), node->node());
                    } else {
                      xmlAddChild(self.node(), node->node());
                    }
                    return added;
                  }));
}

const objc::ClassRegistrar kDocumentRegistrar{{.name = kDOMDocumentClass,
                                               .factory = objc::instanceFactory<EditableDocument>(),
                                               .setup = &addDocumentMethods}};
const objc::ClassRegistrar kElementRegistrar{{.name = kDOMElementClass,
                                              .factory = objc::instanceFactory<DOMElement>(),
                                              .setup = &addElementMethods}};

}  // namespace

EditableDocument::EditableDocument(objc::Class* cls) : Object(cls) {}

// The body runs before the members are destroyed, so these nodes are freed while their document
// still exists. xmlFreeNode looks at the document a node belongs to.
EditableDocument::~EditableDocument() {
  for (xmlNode* node : detached_)
    xmlFreeNode(node);
}

// Null when the runtime gives no object of the class or the markup yields no element at all. A
// page returned from here therefore has a tree with a root, which the body methods rely on.
std::shared_ptr<EditableDocument> EditableDocument::make(std::string_view html) {
  auto made = std::dynamic_pointer_cast<EditableDocument>(
      objc::createInstance(objc::getClass(kDOMDocumentClass)));
  if (!made) return nullptr;
  made->document_ = HTMLDocument::parse(html, "about:blank");
  if (!made->document_ || !bodyOf(made->document_->tree())) return nullptr;
  return made;
}

std::string EditableDocument::bodyHTML() const {
  const xmlNode* body = bodyOf(document_->tree());
  return body ? dom::innerHTML(body) : std::string();
}

std::string EditableDocument::bodyText() const {
  const xmlNode* body = bodyOf(document_->tree());
  return body ? dom::text(body) : std::string();
}

objc::Id EditableDocument::body() {
  return wrap(bodyOf(document_->tree()));
}

objc::Id EditableDocument::createElement(std::string_view tag) {
  // Only letters and digits pass: "h1" is accepted, while "my-tag", "a b" and an empty name give
  // nil.
  if (tag.empty() ||
      !std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
    return {};
  const std::string name(tag);
  xmlNode* node = xmlNewDocNode(document_->tree(), nullptr,
                                reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
  if (!node) return {};
  // Listed before it is wrapped, so the node is still freed with the page if no wrapper can be
  // made.
  detached_.push_back(node);
  return wrap(node);
}

// Makes a fresh object on each call, so two wrappers of one element are different objects; compare
// node() to tell whether they are the same element. The wrapper does not own the node.
objc::Id EditableDocument::wrap(xmlNode* node) {
  if (!node) return {};
  auto element =
      std::dynamic_pointer_cast<DOMElement>(objc::createInstance(objc::getClass(kDOMElementClass)));
  if (!element) return {};
  element->owner_ = std::static_pointer_cast<EditableDocument>(self());
  element->node_ = node;
  return element;
}

// Does nothing for a node that is not on the list.
void EditableDocument::adopted(xmlNode* node) {
  std::erase(detached_, node);
}

}  // namespace webkit

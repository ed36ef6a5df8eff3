#pragma once

// An editable page, as a compose window's body editor holds it: a parsed HTML document whose
// elements can be made, filled with markup and inserted. Markup set as inner HTML is parsed, so
// text escaped in it stays text.
//
// Runtime class "DOMDocument": body, contentElement (the element the editor writes into: the
// body), createElement: (tag name) → DOMHTMLElement.
// Runtime class "DOMHTMLElement": tagName, firstChild (the first child element or text, or nil),
// innerHTML, setInnerHTML:, textContent, insertBefore:refChild: (new node, node or nil: appended)
// → the node inserted, or nil when it cannot be.
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/runtime.h"

struct _xmlNode;

namespace webkit {

class HTMLDocument;

inline constexpr const char* kDOMDocumentClass = "DOMDocument";
inline constexpr const char* kDOMElementClass = "DOMHTMLElement";

class EditableDocument final : public objc::Object {
 public:
  explicit EditableDocument(objc::Class* cls);
  ~EditableDocument() override;

  static std::shared_ptr<EditableDocument> make(std::string_view html);

  // The body's markup and text as they are now.
  std::string bodyHTML() const;
  std::string bodyText() const;
  // The body element as an object.
  objc::Id body();
  // A new element of that tag, not in the tree yet; nil for a tag that is not a plain name.
  objc::Id createElement(std::string_view tag);

  // Element side.
  objc::Id wrap(_xmlNode* node);
  HTMLDocument& document() { return *document_; }
  void adopted(_xmlNode* node);

 private:
  std::unique_ptr<HTMLDocument> document_;
  std::vector<_xmlNode*> detached_;  // made and not inserted: freed with the document
};

class DOMElement final : public objc::Object {
 public:
  explicit DOMElement(objc::Class* cls) noexcept : Object(cls) {}

  _xmlNode* node() const { return node_; }
  const std::shared_ptr<EditableDocument>& owner() const { return owner_; }

 private:
  friend class EditableDocument;
  std::shared_ptr<EditableDocument> owner_;
  _xmlNode* node_ = nullptr;
};

}  // namespace webkit

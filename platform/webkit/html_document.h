#pragma once

// A loaded page parsed by libxml2's HTML parser: never from the network, no scripts. It answers
// what the plug-in and its tests read of a page: the title, the text, and its forms.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webkit/html_form.h"

struct _xmlDoc;
struct _xmlNode;

namespace webkit {

// The most of a page that is parsed and shown; a frame that receives more reports a failure after
// the commit.
inline constexpr std::size_t kMaxPageBytes = 8u << 20;

class HTMLDocument {
 public:
  // Parses `html` as the page at `url` (the base of its relative addresses).
  static std::unique_ptr<HTMLDocument> parse(std::string_view html, std::string url);
  ~HTMLDocument();
  HTMLDocument(const HTMLDocument&) = delete;
  HTMLDocument& operator=(const HTMLDocument&) = delete;

  const std::string& url() const { return url_; }
  std::string title() const;
  // The text of the body, as the nodes hold it.
  std::string bodyText() const;
  // Every <form>, in document order.
  std::vector<HTMLForm> forms() const;
  // The address of a <meta http-equiv="refresh" content="N; url=..."> (resolved against the
  // page's), or empty when the page has none.
  std::string refreshURL() const;
  // The ids of the page's elements, in document order.
  std::vector<std::string> elementIds() const;
  // What a person typing into the form control with that id leaves: its value. False when no
  // input, textarea or select has the id.
  bool setElementValue(std::string_view id, std::string_view value);

  // The parsed tree, for the page's script (null when nothing could be parsed).
  _xmlDoc* tree() const;
  // Keeps a node the script took out of the tree until the document goes: script may hold it.
  void retire(_xmlNode* node);

 private:
  struct Doc;
  HTMLDocument(std::unique_ptr<Doc> doc, std::string url);
  std::unique_ptr<Doc> doc_;
  std::string url_;
};

}  // namespace webkit

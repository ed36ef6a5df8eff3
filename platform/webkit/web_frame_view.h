#pragma once

// The view that shows a frame, and the views that show a document in it. When a page commits, the
// frame asks its frame view, through the runtime (so a hook on the class is asked too), which view
// class shows the page's MIME type: "WebHTMLView" for "text/html" and the other HTML and XML
// types, none for the rest.
//
// Runtime classes "WebFrameView" (webFrame, _viewClassForMIMEType: (text) → class or null) and
// "WebHTMLView" (a view). Main thread only.

#include <memory>
#include <string>

#include "platform/objc/runtime.h"

namespace webkit {

inline constexpr const char* kWebFrameViewClass = "WebFrameView";
inline constexpr const char* kWebHTMLViewClass = "WebHTMLView";

class WebFrame;

class WebFrameView final : public objc::Object {
 public:
  explicit WebFrameView(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<WebFrameView> make(const std::shared_ptr<WebFrame>& frame);

  std::shared_ptr<WebFrame> webFrame() const { return frame_.lock(); }
  // The class the runtime answers for the MIME type (see above).
  objc::Class* viewClassForMIMEType(const std::string& mimeType);
  // Whether the page may be scrolled; on at first.
  bool allowsScrolling() const { return allowsScrolling_; }
  void setAllowsScrolling(bool allows) { allowsScrolling_ = allows; }

 private:
  std::weak_ptr<WebFrame> frame_;
  bool allowsScrolling_ = true;
};

}  // namespace webkit

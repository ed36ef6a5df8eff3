#pragma once

// The legacy web view: one main frame, a policy delegate and a frame-load delegate, both held
// weakly. Runtime classes "WebView" and "WebFrame"; main thread only.

#include <memory>

#include "platform/objc/runtime.h"
#include "platform/webkit/delegates.h"
#include "platform/webkit/web_frame.h"

namespace webkit {

class WebView final : public objc::Object {
 public:
  explicit WebView(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<WebView> make();

  WebFrame& mainFrame() const { return *mainFrame_; }
  std::shared_ptr<WebFrame> mainFrameObject() const { return mainFrame_; }

  void setPolicyDelegate(std::weak_ptr<WebPolicyDelegate> delegate) {
    policyDelegate_ = std::move(delegate);
  }
  std::shared_ptr<WebPolicyDelegate> policyDelegate() const { return policyDelegate_.lock(); }
  void setFrameLoadDelegate(std::weak_ptr<WebFrameLoadDelegate> delegate) {
    frameLoadDelegate_ = std::move(delegate);
  }
  std::shared_ptr<WebFrameLoadDelegate> frameLoadDelegate() const {
    return frameLoadDelegate_.lock();
  }

 private:
  std::shared_ptr<WebFrame> mainFrame_;
  std::weak_ptr<WebPolicyDelegate> policyDelegate_;
  std::weak_ptr<WebFrameLoadDelegate> frameLoadDelegate_;
};

}  // namespace webkit

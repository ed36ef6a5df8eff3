#pragma once

// What a web view tells the objects that watch it, always on the main thread and always on a
// later turn of the run loop than the call that started the load.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/url_loading.h"

namespace webkit {

class WebView;
class WebFrame;

// The answer to one navigation. The first of use() or ignore() counts; later ones are ignored.
// A listener that is dropped without an answer ignores the navigation.
class PolicyDecisionListener {
 public:
  explicit PolicyDecisionListener(std::function<void(bool use)> decide);
  void use() const;
  void ignore() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Asked before every request a frame is about to load: the first one and each redirect hop.
// Without a policy delegate every navigation is used.
class WebPolicyDelegate {
 public:
  virtual ~WebPolicyDelegate() = default;
  virtual void decidePolicyForNavigation(WebView& view, const ns::URLRequest& request,
                                         WebFrame& frame, PolicyDecisionListener listener) = 0;
};

struct WebLoadError {
  int code = ns::kURLErrorUnknown;  // a URL-loading error code
  std::string message;
  std::string url;  // the address that failed, without its query and fragment
};

// The steps of a frame's load: started, then either failed before anything arrived
// (provisional), or committed (the page is in the frame) and then finished or failed (a page
// larger than a frame shows is cut and then fails, kURLErrorDataLengthExceedsMaximum).
class WebFrameLoadDelegate {
 public:
  virtual ~WebFrameLoadDelegate() = default;
  virtual void didStartProvisionalLoad(WebView&, WebFrame&) {}
  virtual void didFailProvisionalLoad(WebView&, const WebLoadError&, WebFrame&) {}
  virtual void didCommitLoad(WebView&, WebFrame&) {}
  // A page that runs script (a file: page) has a new, empty window object: the moment to give it
  // globals (WebFrame::setWindowValue), before the page's own scripts run.
  virtual void didClearWindowObject(WebView&, WebFrame&) {}
  // The committed page has a title, or its script set one.
  virtual void didReceiveTitle(WebView&, const std::string& /*title*/, WebFrame&) {}
  virtual void didFinishLoad(WebView&, WebFrame&) {}
  virtual void didFailLoad(WebView&, const WebLoadError&, WebFrame&) {}
};

}  // namespace webkit

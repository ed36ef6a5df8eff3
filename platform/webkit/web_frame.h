#pragma once

// A frame of a web view. loadRequest() returns at once; the navigation runs on later turns of the
// main run loop: the policy delegate decides on the request, the request goes out, a redirect
// answer is followed one hop at a time (each hop decided by the policy delegate again), and the
// final answer is committed: parsed and shown. Only http and https are loaded; a used navigation
// to any other scheme fails provisionally with kURLErrorUnsupportedURL. A redirect from https to
// http is not followed (kURLErrorAppTransportSecurityRequiresSecureConnection); a hop to another
// host drops the Authorization and Cookie fields, and one that would send a body there fails
// (kURLErrorBadServerResponse). A new load cancels the one under way. At the commit the frame view
// names the class of the view that shows the page (web_frame_view.h). A committed page that asks
// for a refresh to another address (<meta http-equiv="refresh">) starts a new load of it once it
// has finished, as a GET decided by the policy delegate. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url_loading.h"
#include "platform/objc/runtime.h"
#include "platform/webkit/delegates.h"
#include "platform/webkit/html_document.h"

namespace webkit {

class WebView;
class WebFrameView;

// The page committed in a frame and how it was reached.
struct WebDataSource {
  ns::URLRequest initialRequest;  // the request the load started with
  ns::URLRequest request;         // the last hop's
  ns::URLResponse response;
};

class WebFrame final : public objc::Object {
 public:
  explicit WebFrame(objc::Class* cls) : Object(cls) {}
  ~WebFrame() override;

  void loadRequest(ns::URLRequest request);
  // Shows `html` as the page at `baseURL`, committed on a later turn; no policy decision.
  void loadHTMLString(std::string html, std::string baseURL);
  // Submits a form of the page as a press of its button with that value would.
  bool submitForm(const HTMLForm& form, std::string_view buttonValue = {});
  void stopLoading();

  bool isLoading() const { return load_ != nullptr; }
  std::shared_ptr<WebView> webView() const { return view_.lock(); }
  // The committed page, or null before the first commit.
  const WebDataSource* dataSource() const { return dataSource_ ? &*dataSource_ : nullptr; }
  const HTMLDocument* document() const { return document_.get(); }
  std::shared_ptr<WebFrameView> frameView() const { return frameView_; }
  // The class of the view showing the committed page, as the frame view answered; null before
  // the first commit or for a type no view shows.
  objc::Class* documentViewClass() const { return documentViewClass_; }

 private:
  friend class WebView;
  struct Load;

  void navigate(const std::shared_ptr<Load>& load, ns::URLRequest request);
  void send(const std::shared_ptr<Load>& load);
  void answered(const std::shared_ptr<Load>& load, const ns::URLResult& result);
  void commit(const std::shared_ptr<Load>& load, ns::URLResponse response);
  void fail(const std::shared_ptr<Load>& load, WebLoadError error);

  std::weak_ptr<WebView> view_;
  std::shared_ptr<WebFrameView> frameView_;
  objc::Class* documentViewClass_ = nullptr;
  std::shared_ptr<Load> load_;
  std::optional<WebDataSource> dataSource_;
  std::unique_ptr<HTMLDocument> document_;
};

}  // namespace webkit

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
// has finished, as a GET decided by the policy delegate.
//
// A file: address is read from the disk (kURLErrorFileDoesNotExist when it is missing) when native
// code asks for it, or when a file: page itself navigates there; a remote page cannot reach a
// file: address (no link, form, refresh or redirect of it loads one). Only a page read from a
// file: address runs script (script_context.h): a fresh context per page, the delegate's
// didClearWindowObject before the page's scripts, and the page's globals set through
// setWindowValue. Every other page runs no script and has no globals. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url_loading.h"
#include "platform/objc/runtime.h"
#include "platform/webkit/delegates.h"
#include "platform/webkit/html_document.h"
#include "platform/webkit/script_value.h"

namespace webkit {

class WebView;
class WebFrameView;
class ScriptContext;

// The page committed in a frame and how it was reached.
struct WebDataSource {
  ns::URLRequest initialRequest;  // the request the load started with
  ns::URLRequest request;         // the last hop's
  ns::URLResponse response;
};

class WebFrame final : public objc::Object {
 public:
  explicit WebFrame(objc::Class* cls);
  ~WebFrame() override;

  void loadRequest(ns::URLRequest request);
  // Shows `html` as the page at `baseURL`, committed on a later turn; no policy decision.
  void loadHTMLString(std::string html, std::string baseURL);
  // Submits a form of the page as a press of its button with that value would.
  bool submitForm(const HTMLForm& form, std::string_view buttonValue = {});
  void stopLoading();

  // What a person's click on the element with that id does: its click handler runs (a page that
  // runs script), then, unless the handler answered false, a link is followed and a submit
  // button submits its form. False when the page has no element with the id.
  bool clickElement(std::string_view id);
  // What a person's typing into the form control with that id leaves: its value.
  bool typeIntoElement(std::string_view id, std::string_view text);

  // Whether the committed page runs script.
  bool runsScript() const { return script_ != nullptr; }
  // The page's globals; nothing happens on, and nothing is answered by, a page without script.
  void setWindowValue(std::string_view name, const ScriptValue& value);
  void removeWindowValue(std::string_view name);
  std::optional<ScriptValue> windowValue(std::string_view name) const;
  // Runs `source` in the page's script; nothing for a page without script or on an error.
  std::optional<ScriptValue> evaluateScript(std::string_view source);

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

  void start(ns::URLRequest request, bool byPage);
  void readFile(const std::shared_ptr<Load>& load);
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
  std::unique_ptr<ScriptContext> script_;  // destroyed before the document it works on
};

}  // namespace webkit

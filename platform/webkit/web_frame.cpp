/*
 * Loads pages into a frame, tells the view's delegates how the load goes, and acts on clicks and
 * form submissions. A request goes from start() to navigate(), where the policy delegate decides,
 * then to send(), which reads a file or asks the network; answered() takes a redirect back to
 * navigate(), and commit() or fail() ends the load. Pending steps carry their Load and give up
 * once load_ points elsewhere, so starting or stopping a load cancels the one before. Delegates
 * may start a load from inside a call, so load_ is checked again where work is left to do.
 */
#include "platform/webkit/web_frame.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/foundation/queue.h"
#include "platform/foundation/url.h"
#include "platform/webkit/dom_tree.h"
#include "platform/webkit/script_context.h"
#include "platform/webkit/web_frame_view.h"
#include "platform/webkit/web_view.h"

namespace webkit {
namespace {

constexpr int kMaxRedirects = 20;

// Other 3xx answers, such as 304, are committed like a page.
bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The result may point into url, so it must not outlive it.
std::string_view effectivePort(const ns::URL& url) {
  if (!url.port.empty()) return url.port;
  if (url.scheme == "https") return "443";
  if (url.scheme == "http") return "80";
  return {};
}

// Host names compare without regard to case; a port left out is the scheme's own.
bool sameHost(const std::optional<ns::URL>& a, const std::optional<ns::URL>& b) {
  return a && b && equalNoCase(a->host, b->host) && effectivePort(*a) == effectivePort(*b);
}

// The address without its query and fragment: a redirect's query may carry a code or a token.
std::string withoutQuery(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

bool isFileURL(std::string_view url) {
  const auto parsed = ns::URL::parse(url);
  return parsed && parsed->scheme == "file";
}

// The type decides more than the view: commit() runs scripts for text/html but not for
// application/xhtml+xml.
std::string mimeTypeOfPath(std::string_view path) {
  const auto dot = path.rfind('.');
  std::string extension(dot == std::string_view::npos ? "" : path.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "html" || extension == "htm") return "text/html";
  if (extension == "xhtml") return "application/xhtml+xml";
  return "text/plain";
}

}  // namespace

// One load from request to commit or failure. Its address is also its identity: a step goes on
// only while load_ is this very object.
struct WebFrame::Load {
  ns::URLRequest initial;
  // The request of the present hop; initial keeps the one first asked for, and both end up in the
  // data source.
  ns::URLRequest current;
  // Redirects met so far. Above zero, a file: address is no longer read.
  int hops = 0;
  bool started = false;
  bool byPage = false;     // a link, form or refresh of the page started it
  bool readsFile = false;  // the committed answer was read from a file: address
};

WebFrame::WebFrame(objc::Class* cls) : Object(cls) {}

WebFrame::~WebFrame() = default;

void WebFrame::loadRequest(ns::URLRequest request) {
  start(std::move(request), false);
}

void WebFrame::start(ns::URLRequest request, bool byPage) {
  auto load = std::make_shared<Load>();
  load->byPage = byPage;
  load->initial = request;
  // Set at once, so an earlier load is cancelled now even though the navigation begins on a later
  // turn.
  load_ = load;
  const std::weak_ptr<WebFrame> weakSelf =
      std::static_pointer_cast<WebFrame>(weak_from_this().lock());
  ns::Queue::main().async([weakSelf, load, request = std::move(request)]() mutable {
    if (const auto self = weakSelf.lock()) self->navigate(load, std::move(request));
  });
}

// Goes straight to commit() on a later turn: no policy decision and no provisional start is
// reported, and since readsFile stays false the page gets no script.
void WebFrame::loadHTMLString(std::string html, std::string baseURL) {
  auto load = std::make_shared<Load>();
  load->initial.url = baseURL;
  load->current = load->initial;
  load_ = load;
  const std::weak_ptr<WebFrame> weakSelf =
      std::static_pointer_cast<WebFrame>(weak_from_this().lock());
  ns::Queue::main().async([weakSelf, load, html = std::move(html), baseURL]() mutable {
    const auto self = weakSelf.lock();
    if (!self || self->load_ != load) return;
    ns::URLResponse response;
    response.url = std::move(baseURL);
    response.statusCode = 200;
    response.headers = {{"Content-Type", "text/html"}};
    response.body = std::move(html);
    self->commit(load, std::move(response));
  });
}

// True means that a load was started, not that it succeeded.
bool WebFrame::submitForm(const HTMLForm& form, std::string_view buttonValue) {
  auto request = form.submission(buttonValue);
  if (!request) return false;
  start(std::move(*request), true);
  return true;
}

void WebFrame::stopLoading() {
  // No delegate is told; steps already queued find that load_ has changed and do nothing.
  load_.reset();
}

// False only when there is no page or no such element; a click that leads nowhere still answers
// true.
bool WebFrame::clickElement(std::string_view id) {
  if (!document_) return false;
  xmlNode* node = dom::elementById(document_->tree(), id);
  if (node == nullptr) return false;
  if (script_ && !script_->click(node)) return true;
  // The click handler may have removed the element or brought in another document, so node is used
  // again only if the id still leads to it.
  if (!document_ || dom::elementById(document_->tree(), id) != node) return true;
  const std::string tag = dom::tagName(node);
  if (tag == "a" && dom::hasAttribute(node, "href")) {
    if (const auto target = ns::resolveURL(document_->url(), dom::attribute(node, "href")))
      start({.url = *target}, true);
    return true;
  }
  const std::string type = dom::attribute(node, "type");
  // A button without a type submits, as HTML has it; an input must say so.
  const bool submits = (tag == "button" && (type.empty() || type == "submit")) ||
                       (tag == "input" && (type == "submit" || type == "image"));
  if (!submits) return true;
  // The form that holds the button, counted among the page's forms in document order.
  const xmlNode* form = node->parent;
  while (form != nullptr && !(dom::isElement(form) && dom::tagName(form) == "form"))
    form = form->parent;
  if (form == nullptr) return true;
  // Forms are matched by position: with the button in the second form, the walk passes the first,
  // index becomes 1, and forms[1] is submitted. This needs forms() to list them in the same
  // document order.
  std::size_t index = 0;
  bool found = false;
  const auto count = [&](auto& self, const xmlNode* from) -> void {
    for (const xmlNode* child = from; child != nullptr && !found; child = child->next) {
      if (child == form) {
        found = true;
        return;
      }
      if (dom::isElement(child) && dom::tagName(child) == "form") ++index;
      self(self, child->children);
    }
  };
  count(count, xmlDocGetRootElement(document_->tree()));
  const auto forms = document_->forms();
  if (found && index < forms.size()) submitForm(forms[index], dom::attribute(node, "value"));
  return true;
}

bool WebFrame::typeIntoElement(std::string_view id, std::string_view text) {
  return document_ && document_->setElementValue(id, text);
}

// Without a script context the value is dropped, and a value that was set goes with the page at
// the next commit.
void WebFrame::setWindowValue(std::string_view name, const ScriptValue& value) {
  if (script_) script_->setGlobal(name, value);
}

void WebFrame::removeWindowValue(std::string_view name) {
  if (script_) script_->removeGlobal(name);
}

std::optional<ScriptValue> WebFrame::windowValue(std::string_view name) const {
  if (!script_) return std::nullopt;
  return script_->global(name);
}

std::optional<ScriptValue> WebFrame::evaluateScript(std::string_view source) {
  if (!script_) return std::nullopt;
  return script_->evaluate(source);
}

void WebFrame::readFile(const std::shared_ptr<Load>& load) {
  // send() has already parsed this address, so the result is not checked again.
  const auto url = ns::URL::parse(load->current.url);
  const std::string path = ns::percentDecode(url->path);
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) {
    fail(load, {ns::kURLErrorFileDoesNotExist, "the file does not exist", load->current.url});
    return;
  }
  std::string body;
  // One byte more than the limit is asked for, so that commit() can tell a page cut short from one
  // that just fits.
  body.resize(kMaxPageBytes + 1);
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  body.resize(static_cast<std::size_t>(in.gcount()));
  load->readsFile = true;
  ns::URLResponse response;
  response.url = load->current.url;
  response.statusCode = 200;
  response.headers = {{"Content-Type", mimeTypeOfPath(path)}};
  response.body = std::move(body);
  commit(load, std::move(response));
}

void WebFrame::navigate(const std::shared_ptr<Load>& load, ns::URLRequest request) {
  const auto view = webView();
  if (load_ != load || !view) return;
  // Runs for the first request and again for each redirect, so the policy delegate is asked about
  // every hop.
  load->current = std::move(request);
  const std::weak_ptr<WebFrame> weakSelf =
      std::static_pointer_cast<WebFrame>(weak_from_this().lock());
  PolicyDecisionListener listener([weakSelf, load](bool use) {
    // The decision may come inside the delegate's call; the load goes on on a later turn.
    ns::Queue::main().async([weakSelf, load, use] {
      const auto self = weakSelf.lock();
      if (!self || self->load_ != load) return;
      if (!use) {
        // A refused load ends quietly: the page shown stays, and no failure is reported.
        self->load_.reset();
        return;
      }
      self->send(load);
    });
  });
  if (const auto delegate = view->policyDelegate()) {
    delegate->decidePolicyForNavigation(*view, load->current, *this, std::move(listener));
  } else {
    listener.use();
  }
}

void WebFrame::send(const std::shared_ptr<Load>& load) {
  const auto url = ns::URL::parse(load->current.url);
  // A file is read when native code asked for it, or when a file: page navigates there.
  const bool fromFilePage = dataSource_ && isFileURL(dataSource_->response.url);
  const bool readable =
      url && url->scheme == "file" && load->hops == 0 && (!load->byPage || fromFilePage);
  const bool loadable = url && (url->scheme == "http" || url->scheme == "https");
  // Redirects come through here again, but the start is reported once per load.
  if (!load->started) {
    load->started = true;
    const auto view = webView();
    if (const auto delegate = view ? view->frameLoadDelegate() : nullptr)
      delegate->didStartProvisionalLoad(*view, *this);
    // The delegate may have stopped this load or started another.
    if (load_ != load) return;
  }
  if (readable) {
    readFile(load);
    return;
  }
  if (!loadable) {
    fail(load, {ns::kURLErrorUnsupportedURL, "unsupported URL", load->current.url});
    return;
  }
  const std::weak_ptr<WebFrame> weakSelf =
      std::static_pointer_cast<WebFrame>(weak_from_this().lock());
  ns::loadAsynchronously(load->current, ns::Queue::main(),
                         [weakSelf, load](const ns::URLResult& result) {
                           if (const auto self = weakSelf.lock()) self->answered(load, result);
                         });
}

void WebFrame::answered(const std::shared_ptr<Load>& load, const ns::URLResult& result) {
  if (load_ != load) return;
  if (!result) {
    fail(load, {result.error().code, result.error().message, load->current.url});
    return;
  }
  const auto& response = result.response();
  const std::string location = response.header("Location");
  if (!isRedirect(response.statusCode) || location.empty()) {
    commit(load, response);
    return;
  }
  // Counted before the test, so 20 redirects are followed and the 21st fails.
  if (++load->hops > kMaxRedirects) {
    fail(load, {ns::kURLErrorHTTPTooManyRedirects, "too many redirects", load->current.url});
    return;
  }
  // Location may be relative, so it is resolved against the address that answered.
  const auto target = ns::resolveURL(load->current.url, location);
  if (!target) {
    fail(load, {ns::kURLErrorBadURL, "the redirect address cannot be used", location});
    return;
  }
  const auto from = ns::URL::parse(load->current.url);
  const auto to = ns::URL::parse(*target);
  if (from && to && from->scheme == "https" && to->scheme == "http") {
    fail(load, {ns::kURLErrorAppTransportSecurityRequiresSecureConnection,
                "a redirect from https to http is not followed", *target});
    return;
  }
  ns::URLRequest next = load->current;
  next.url = *target;
  // A POST answered with 302 goes on as a GET without its body; with 307 it keeps both method and
  // body.
  const bool becomesGet =
      response.statusCode == 303 ||
      ((response.statusCode == 301 || response.statusCode == 302) && next.method == "POST");
  if (becomesGet) {
    next.method = "GET";
    next.body.clear();
    std::erase_if(next.headers, [](const auto& field) {
      return equalNoCase(field.first, "Content-Type") || equalNoCase(field.first, "Content-Length");
    });
  }
  if (!sameHost(from, to)) {
    // What one host was given is not handed to another.
    if (!next.body.empty()) {
      fail(load, {ns::kURLErrorBadServerResponse,
                  "a redirect to another host would send the request's body there", *target});
      return;
    }
    // The stripped request becomes load->current, so these headers stay off for later hops, even
    // back to the first host.
    std::erase_if(next.headers, [](const auto& field) {
      return equalNoCase(field.first, "Authorization") || equalNoCase(field.first, "Cookie");
    });
  }
  navigate(load, std::move(next));
}

void WebFrame::commit(const std::shared_ptr<Load>& load, ns::URLResponse response) {
  // Measured before the response is moved into the data source; the parsing and the copy of the
  // address below come first for the same reason.
  const bool cut = response.body.size() > kMaxPageBytes;
  // The script context works on the document and must go before the document is replaced.
  script_.reset();
  document_ = HTMLDocument::parse(response.body, response.url);
  std::string type = response.header("Content-Type");
  // "text/html; charset=utf-8" becomes "text/html", the form compared below.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ')
    type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string committedURL = response.url;
  dataSource_ = WebDataSource{load->initial, load->current, std::move(response)};
  // Cleared before any delegate is called, so that a load_ found set afterwards can only be a
  // newer load.
  load_.reset();
  documentViewClass_ = frameView_ ? frameView_->viewClassForMIMEType(type) : nullptr;
  const auto view = webView();
  const auto delegate = view ? view->frameLoadDelegate() : nullptr;
  if (delegate) delegate->didCommitLoad(*view, *this);
  if (load_ != nullptr) return;  // the delegate started another load
  // Script runs only for an HTML page read whole from a file; pages from the network or from
  // loadHTMLString() get no context.
  if (load->readsFile && !cut && type == "text/html" && document_) {
    const std::weak_ptr<WebFrame> weakSelf =
        std::static_pointer_cast<WebFrame>(weak_from_this().lock());
    // The frame owns the context, so the callback holds the frame weakly to avoid a cycle.
    script_ = ScriptContext::make(*document_, [weakSelf](const std::string& title) {
      const auto self = weakSelf.lock();
      const auto webView = self ? self->webView() : nullptr;
      if (const auto watcher = webView ? webView->frameLoadDelegate() : nullptr)
        watcher->didReceiveTitle(*webView, title, *self);
    });
    if (script_) {
      // Told before the page's scripts run, so that globals the delegate sets here are there for
      // them.
      if (delegate) delegate->didClearWindowObject(*view, *this);
      if (load_ != nullptr || !script_) return;
      script_->runPageScripts(committedURL);
      if (load_ != nullptr) return;
    }
  }
  if (const std::string title = document_ ? document_->title() : std::string();
      delegate && !title.empty()) {
    delegate->didReceiveTitle(*view, title, *this);
    if (load_ != nullptr) return;
  }
  // A page over the limit stays committed, but it ends in a failure instead of a finish, and its
  // refresh is not followed.
  if (cut) {
    if (delegate)
      delegate->didFailLoad(*view,
                            {ns::kURLErrorDataLengthExceedsMaximum,
                             "the page is larger than a frame shows", withoutQuery(committedURL)},
                            *this);
    return;
  }
  if (delegate) delegate->didFinishLoad(*view, *this);
  if (load_ != nullptr || !document_) return;
  if (const std::string target = document_->refreshURL();
      !target.empty() && target != committedURL) {
    // Counts as started by the page, so a refresh on an http page cannot open a file: address.
    start({.url = target}, true);
  }
}

// Ends a load that has not committed. The document and data source are left alone, so the former
// page stays.
void WebFrame::fail(const std::shared_ptr<Load>& load, WebLoadError error) {
  if (load_ != load) return;
  // Cleared before the delegate is told, so a load it starts from that call is kept.
  load_.reset();
  error.url = withoutQuery(error.url);
  const auto view = webView();
  if (const auto delegate = view ? view->frameLoadDelegate() : nullptr)
    delegate->didFailProvisionalLoad(*view, error, *this);
}

}  // namespace webkit

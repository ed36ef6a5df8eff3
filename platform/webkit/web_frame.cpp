#include "platform/webkit/web_frame.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/foundation/queue.h"
#include "platform/foundation/url.h"
#include "platform/webkit/web_frame_view.h"
#include "platform/webkit/web_view.h"

namespace webkit {
namespace {

constexpr int kMaxRedirects = 20;

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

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

}  // namespace

struct WebFrame::Load {
  ns::URLRequest initial;
  ns::URLRequest current;
  int hops = 0;
  bool started = false;
};

WebFrame::~WebFrame() = default;

void WebFrame::loadRequest(ns::URLRequest request) {
  auto load = std::make_shared<Load>();
  load->initial = request;
  load_ = load;
  const std::weak_ptr<WebFrame> weakSelf =
      std::static_pointer_cast<WebFrame>(weak_from_this().lock());
  ns::Queue::main().async([weakSelf, load, request = std::move(request)]() mutable {
    if (const auto self = weakSelf.lock()) self->navigate(load, std::move(request));
  });
}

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

bool WebFrame::submitForm(const HTMLForm& form, std::string_view buttonValue) {
  auto request = form.submission(buttonValue);
  if (!request) return false;
  loadRequest(std::move(*request));
  return true;
}

void WebFrame::stopLoading() {
  load_.reset();
}

void WebFrame::navigate(const std::shared_ptr<Load>& load, ns::URLRequest request) {
  const auto view = webView();
  if (load_ != load || !view) return;
  load->current = std::move(request);
  const std::weak_ptr<WebFrame> weakSelf =
      std::static_pointer_cast<WebFrame>(weak_from_this().lock());
  PolicyDecisionListener listener([weakSelf, load](bool use) {
    // The decision may come inside the delegate's call; the load goes on on a later turn.
    ns::Queue::main().async([weakSelf, load, use] {
      const auto self = weakSelf.lock();
      if (!self || self->load_ != load) return;
      if (!use) {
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
  const bool loadable = url && (url->scheme == "http" || url->scheme == "https");
  if (!load->started) {
    load->started = true;
    const auto view = webView();
    if (const auto delegate = view ? view->frameLoadDelegate() : nullptr)
      delegate->didStartProvisionalLoad(*view, *this);
    if (load_ != load) return;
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
  if (++load->hops > kMaxRedirects) {
    fail(load, {ns::kURLErrorHTTPTooManyRedirects, "too many redirects", load->current.url});
    return;
  }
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
    std::erase_if(next.headers, [](const auto& field) {
      return equalNoCase(field.first, "Authorization") || equalNoCase(field.first, "Cookie");
    });
  }
  navigate(load, std::move(next));
}

void WebFrame::commit(const std::shared_ptr<Load>& load, ns::URLResponse response) {
  const bool cut = response.body.size() > kMaxPageBytes;
  document_ = HTMLDocument::parse(response.body, response.url);
  std::string type = response.header("Content-Type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ')
    type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string committedURL = response.url;
  dataSource_ = WebDataSource{load->initial, load->current, std::move(response)};
  load_.reset();
  documentViewClass_ = frameView_ ? frameView_->viewClassForMIMEType(type) : nullptr;
  const auto view = webView();
  const auto delegate = view ? view->frameLoadDelegate() : nullptr;
  if (delegate) delegate->didCommitLoad(*view, *this);
  if (load_ != nullptr) return;  // the delegate started another load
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
    loadRequest({.url = target});
  }
}

void WebFrame::fail(const std::shared_ptr<Load>& load, WebLoadError error) {
  if (load_ != load) return;
  load_.reset();
  error.url = withoutQuery(error.url);
  const auto view = webView();
  if (const auto delegate = view ? view->frameLoadDelegate() : nullptr)
    delegate->didFailProvisionalLoad(*view, error, *this);
}

}  // namespace webkit

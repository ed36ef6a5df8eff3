/*
 * Builds a web view with its main frame, and turns a policy answer into a single callback. make()
 * creates both objects by class name and then links them, giving null when either cannot be
 * created.
 */
#include "platform/webkit/web_view.h"

#include <atomic>

#include "platform/webkit/web_frame_view.h"

namespace webkit {
namespace {

const objc::ClassRegistrar kViewRegistrar{
    {.name = "WebView", .factory = objc::instanceFactory<WebView>()}};
const objc::ClassRegistrar kFrameRegistrar{
    {.name = "WebFrame", .factory = objc::instanceFactory<WebFrame>()}};

}  // namespace

struct PolicyDecisionListener::State {
  explicit State(std::function<void(bool)> decide_) : decide(std::move(decide_)) {}
  // When the last reference to the state goes without an answer, this counts as ignore, so whoever
  // waits for the decision still gets one. The exchange lets the first answer through and drops
  // later ones.
  ~State() {
    if (!decided.exchange(true)) decide(false);
  }
  std::function<void(bool)> decide;
  std::atomic<bool> decided{false};
};

PolicyDecisionListener::PolicyDecisionListener(std::function<void(bool use)> decide)
    : state_(std::make_shared<State>(std::move(decide))) {}

void PolicyDecisionListener::use() const {
  if (!state_->decided.exchange(true)) state_->decide(true);
}

void PolicyDecisionListener::ignore() const {
  if (!state_->decided.exchange(true)) state_->decide(false);
}

std::shared_ptr<WebView> WebView::make() {
  auto view = std::dynamic_pointer_cast<WebView>(objc::make(objc::getClass("WebView")));
  if (!view) return nullptr;
  view->mainFrame_ = std::dynamic_pointer_cast<WebFrame>(objc::make(objc::getClass("WebFrame")));
  if (!view->mainFrame_) return nullptr;
  // Weak, since the view owns the frame; a strong pointer back would keep both alive.
  view->mainFrame_->view_ = view;
  view->mainFrame_->frameView_ = WebFrameView::make(view->mainFrame_);
  return view;
}

}  // namespace webkit

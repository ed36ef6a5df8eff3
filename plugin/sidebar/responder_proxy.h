#pragma once

// The sidebar's responder proxy, runtime class "MRPResponderProxy" (a responder). The sidebar and
// its panes are not in the viewer window's responder chain; one proxy per sidebar is spliced into
// the chain right after the viewer and answers for an ordered list of proxied responders (the
// sidebar controller, then the pane on display). An action that reaches the proxy goes to the first
// proxied responder that implements it; a key press goes to the first one that implements
// keyDown:proxyResponder: and otherwise travels on.
//
// Runtime interface:
//   init                                  an empty list
//   addProxyResponder:, removeProxyResponder:, insertProxyResponder:after:
//   responderForSelector: (SEL) -> responder or nil
//   respondsToSelector: (SEL)             YES exactly when a proxied responder implements it
//   methodSignatureForSelector: (SEL)     the found responder's type encoding; empty for none
//   forwardInvocation:                    invokes the message on the found responder
//   keyDown:                              see above
//   insertIntoResponderChainAfter:        splices the proxy in after the responder
// Main thread only.

#include <memory>
#include <vector>

#include "platform/appkit/responder.h"

namespace qv::sidebar {

inline constexpr const char* kResponderProxyClass = "MRPResponderProxy";
// What a proxied responder implements to take the key presses that reach the proxy.
inline constexpr const char* kProxyKeyDownSelector = "keyDown:proxyResponder:";

class ResponderProxy final : public ui::Responder {
 public:
  explicit ResponderProxy(objc::Class* cls) noexcept : Responder(cls) {}

  // A new "MRPResponderProxy".
  static std::shared_ptr<ResponderProxy> make();

  // The proxied responders still alive, in order. They are kept weakly: the sidebar owns the proxy
  // and the panes, so strong links here would keep the sidebar alive for ever.
  std::vector<objc::Id> proxyResponders() const;
  // Kept weakly: the viewer it follows holds the sidebar, which holds the proxy, so a strong link
  // back would keep every viewer alive.
  objc::Id currentPreviousResponder() const { return currentPrevious_.lock(); }

  // Appends the responder unless it is nil or already present.
  void addProxyResponder(const objc::Id& responder);
  // Removes it when present; nil is ignored.
  void removeProxyResponder(const objc::Id& responder);
  // Inserts `responder` right after `after` when `after` is present and `responder` is not nil and
  // not present; otherwise nothing.
  void insertProxyResponder(const objc::Id& responder, const objc::Id& after);
  // The first proxied responder, in list order, that responds to the selector.
  objc::Id responderForSelector(objc::SEL selector) const;

  // Takes the proxy out of where it was spliced, then links it in after `responder`.
  void insertIntoResponderChainAfter(const objc::Id& responder);
  void keyDown(const objc::Id& event);

  // What dealloc does: drops the proxied responders and the splice point.
  void clear();

 private:
  std::vector<objc::WeakId> proxyResponders_;
  objc::WeakId currentPrevious_;
};

}  // namespace qv::sidebar

/*
 * Lets one responder in the chain speak for a list of others that are not in it. Selector queries,
 * signatures and forwarded messages all go through responderForSelector, so they agree on who
 * answers as long as the list is unchanged. List order is therefore priority: an earlier responder
 * hides later ones that implement the same selector. Key presses are offered under a different
 * selector, and the splice into the chain is kept separately from the list.
 */
#include "plugin/sidebar/responder_proxy.h"

#include <algorithm>
#include <string>

#include "platform/objc/runtime.h"
#include "plugin/sidebar/responder_description.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

Id asProxy(ResponderProxy& self) {
  return self.self();
}

void forward(ResponderProxy& self, SEL cmd, Id invocation) {
  // An argument that is not an invocation is dropped without a report.
  auto* captured = dynamic_cast<objc::Invocation*>(invocation.get());
  if (captured == nullptr) return;
  if (const Id responder = self.responderForSelector(captured->selector())) {
    captured->invokeWithTarget(*responder);
    return;
  }
  // Nobody answers for it: the root's forwarder reports the unrecognised selector.
  objc::sendSuper<void>(&self, objc::rootClass(), cmd, invocation);
}

void addProxyMethods(objc::Class& cls) {
  // The proxy's class is made once its superclass is there, which is the moment to give every
  // responder its chain description.
  if (objc::Class* responder = cls.superclass()) addResponderDescription(*responder);
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("init", objc::imp([](ResponderProxy& self, SEL) { return asProxy(self); }));
  add("addProxyResponder:", objc::imp([](ResponderProxy& self, SEL, Id responder) {
        self.addProxyResponder(responder);
      }));
  add("removeProxyResponder:", objc::imp([](ResponderProxy& self, SEL, Id responder) {
        self.removeProxyResponder(responder);
      }));
  add("insertProxyResponder:after:",
      objc::imp([](ResponderProxy& self, SEL, Id responder, Id after) {
        self.insertProxyResponder(responder, after);
      }));
  add("responderForSelector:", objc::imp([](ResponderProxy& self, SEL, SEL selector) {
        return self.responderForSelector(selector);
      }));
  // Only the list is consulted, so the proxy's own methods do not count unless a proxied responder
  // implements them too.
  add("respondsToSelector:", objc::imp([](ResponderProxy& self, SEL, SEL selector) {
        return self.responderForSelector(selector) != nullptr;
      }));
  // The runtime asks for a signature before it builds the invocation for forwardInvocation:, so
  // this must find the same responder as forward does.
  add("methodSignatureForSelector:", objc::imp([](ResponderProxy& self, SEL, SEL selector) {
        const Id responder = self.responderForSelector(selector);
        const objc::Method* method =
            responder ? objc::lookupMethod(responder->cls(), selector) : nullptr;
        return method ? std::string(method->typeEncoding()) : std::string();
      }));
  add("forwardInvocation:", objc::imp(&forward));
  add("keyDown:", objc::imp([](ResponderProxy& self, SEL, Id event) { self.keyDown(event); }));
  add("insertIntoResponderChainAfter:", objc::imp([](ResponderProxy& self, SEL, Id responder) {
        self.insertIntoResponderChainAfter(responder);
      }));
  objc::Class* const base = cls.superclass();
  add("dealloc", objc::imp([base](ResponderProxy& self, SEL cmd) {
        self.clear();
        objc::sendSuper<void>(&self, base, cmd);
      }));
}

const objc::ClassRegistrar kProxyRegistrar{{.name = kResponderProxyClass,
                                            .superclass = ui::kResponderClass,
                                            .factory = objc::instanceFactory<ResponderProxy>(),
                                            .setup = &addProxyMethods}};

}  // namespace

std::shared_ptr<ResponderProxy> ResponderProxy::make() {
  return std::dynamic_pointer_cast<ResponderProxy>(
      objc::make(objc::getClass(kResponderProxyClass)));
}

std::vector<Id> ResponderProxy::proxyResponders() const {
  std::vector<Id> alive;
  for (const auto& weak : proxyResponders_) {
    if (Id responder = weak.lock()) alive.push_back(std::move(responder));
  }
  return alive;
}

namespace {

// Compares ownership instead of addresses, which works without locking and stays correct for
// expired entries: a new object at a reused address does not match a dead one.
auto positionOf(std::vector<objc::WeakId>& list, const Id& responder) {
  return std::ranges::find_if(list, [&](const objc::WeakId& weak) {
    return !weak.owner_before(responder) && !responder.owner_before(weak);
  });
}

}  // namespace

void ResponderProxy::addProxyResponder(const Id& responder) {
  if (!responder || positionOf(proxyResponders_, responder) != proxyResponders_.end()) return;
  // Dead entries are swept out when a responder is added; lookups merely skip them.
  std::erase_if(proxyResponders_, [](const objc::WeakId& weak) { return weak.expired(); });
  proxyResponders_.emplace_back(responder);
}

void ResponderProxy::removeProxyResponder(const Id& responder) {
  if (!responder) return;
  if (const auto found = positionOf(proxyResponders_, responder); found != proxyResponders_.end()) {
    proxyResponders_.erase(found);
  }
}

// With the list A, C, inserting B after A gives A, B, C. A responder already present keeps its old
// place.
void ResponderProxy::insertProxyResponder(const Id& responder, const Id& after) {
  if (!responder || !after || positionOf(proxyResponders_, responder) != proxyResponders_.end()) {
    return;
  }
  const auto position = positionOf(proxyResponders_, after);
  if (position == proxyResponders_.end()) return;
  proxyResponders_.insert(std::next(position), responder);
}

Id ResponderProxy::responderForSelector(SEL selector) const {
  if (!selector) return nullptr;
  for (const auto& weak : proxyResponders_) {
    const Id responder = weak.lock();
    if (responder && ui::respondsTo(responder, selector)) return responder;
  }
  return nullptr;
}

void ResponderProxy::insertIntoResponderChainAfter(const Id& responder) {
  const Id me = self();
  // The old splice is undone first. With V -> proxy -> W this restores V -> W, so moving the proxy
  // elsewhere does not cut W off from V. Passing nil stops after this step and leaves the proxy
  // out of the chain.
  if (const Id previous = currentPrevious_.lock()) {
    ui::setNextResponder(previous, ui::nextResponder(me));
    ui::setNextResponder(me, nullptr);
  }
  currentPrevious_ = responder;
  if (!responder) return;
  const Id after = ui::nextResponder(responder);
  // If the responder already leads to the proxy, linking again would make the proxy its own next
  // responder, an endless loop. Otherwise X -> Y becomes X -> proxy -> Y.
  if (after != me) {
    ui::setNextResponder(responder, me);
    ui::setNextResponder(me, after);
  }
}

// The handler also receives the proxy itself as the second argument. Once a handler is found the
// event goes no further from here, whatever the handler does with it.
void ResponderProxy::keyDown(const Id& event) {
  static const SEL proxyKeyDown = objc::sel(kProxyKeyDownSelector);
  if (const Id responder = responderForSelector(proxyKeyDown)) {
    objc::send<void(Id, Id)>(responder, proxyKeyDown, event, self());
    return;
  }
  ui::keyDown(nextResponder(), event);
}

void ResponderProxy::clear() {
  proxyResponders_.clear();
  currentPrevious_.reset();
}

}  // namespace qv::sidebar

/*
 * Splits the chain into default methods registered on the runtime class and free functions that
 * send the matching selectors. The defaults of tryToPerform:with: and keyDown: go on to the next
 * responder through those functions, so each step is a fresh message and an override is heard at
 * its own place in the chain. The walk relies on a send to nil doing nothing and answering false
 * at the end.
 */
#include "platform/appkit/responder.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

void addResponderMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("nextResponder"),
                  objc::imp([](Responder& self, SEL) { return self.nextResponder(); }));
  objc::addMethod(&cls, objc::sel("setNextResponder:"),
                  objc::imp([](Responder& self, SEL, Id next) { self.storeNextResponder(next); }));
  objc::addMethod(&cls, objc::sel("tryToPerform:with:"),
                  objc::imp([](Responder& self, SEL, SEL action, Id object) {
                    // A strong reference, so the receiver outlives its own action even if the
                    // action drops the last other one.
                    const Id me = self.self();
                    if (respondsTo(me, action)) {
                      performAction(me, action, object);
                      // True says that a responder took the action; whatever the action itself
                      // returns is not looked at.
                      return true;
                    }
                    // The next responder comes from the stored link, not from sending
                    // nextResponder, so the default walk follows what setNextResponder: stored.
                    return tryToPerform(self.nextResponder(), action, object);
                  }));
  objc::addMethod(&cls, objc::sel("doCommandBySelector:"),
                  objc::imp([](Responder& self, SEL, SEL command) {
                    // The result is dropped, so the sender does not learn whether anyone took the
                    // command.
                    tryToPerform(self.self(), command, nullptr);
                  }));
  objc::addMethod(&cls, objc::sel("keyDown:"), objc::imp([](Responder& self, SEL, Id event) {
    keyDown(self.nextResponder(), event);
  }));
  objc::addMethod(&cls, objc::sel("performKeyEquivalent:"),
                  objc::imp([](Responder&, SEL, Id) { return false; }));
  // A subclass that wants to become first responder has to answer YES itself; the two methods
  // below only agree to the change.
  objc::addMethod(&cls, objc::sel("acceptsFirstResponder"),
                  objc::imp([](Responder&, SEL) { return false; }));
  objc::addMethod(&cls, objc::sel("becomeFirstResponder"),
                  objc::imp([](Responder&, SEL) { return true; }));
  objc::addMethod(&cls, objc::sel("resignFirstResponder"),
                  objc::imp([](Responder&, SEL) { return true; }));
  objc::addMethod(&cls, objc::sel("awakeFromNib"), objc::imp([](Responder&, SEL) {}));
}

const objc::ClassRegistrar kResponderRegistrar{{.name = kResponderClass,
                                                .factory = objc::instanceFactory<Responder>(),
                                                .setup = &addResponderMethods}};

}  // namespace

Id nextResponder(const Id& responder) {
  static const SEL selector = objc::sel("nextResponder");
  return objc::send<Id>(responder, selector);
}

void setNextResponder(const Id& responder, const Id& next) {
  static const SEL selector = objc::sel("setNextResponder:");
  objc::send<void>(responder, selector, next);
}

bool respondsTo(const Id& object, SEL selector) {
  static const SEL responds = objc::sel("respondsToSelector:");
  // A null selector answers false before anything is sent, so callers may pass an action that was
  // never set.
  return selector && objc::send<bool>(object, responds, selector);
}

void performAction(const Id& target, SEL action, const Id& sender) {
  objc::send<void>(target, action, sender);
}

bool tryToPerform(const Id& responder, SEL action, const Id& object) {
  static const SEL selector = objc::sel("tryToPerform:with:");
  return objc::send<bool>(responder, selector, action, object);
}

void doCommandBySelector(const Id& responder, SEL command) {
  static const SEL selector = objc::sel("doCommandBySelector:");
  objc::send<void>(responder, selector, command);
}

void keyDown(const Id& responder, const Id& event) {
  static const SEL selector = objc::sel("keyDown:");
  objc::send<void>(responder, selector, event);
}

}  // namespace ui

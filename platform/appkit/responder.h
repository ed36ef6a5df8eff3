#pragma once

// The responder chain. Every responder has a next responder (not retained); actions, key presses
// and key equivalents travel along the chain until a responder takes them. The links are set by
// the view tree (a view's next responder is its superview, a content view's is its window), by
// view controllers (between their view and the view's superview) and by window controllers (after
// their window); any responder may relink them.
//
// Runtime class "NSResponder" answers:
//   nextResponder, setNextResponder:      the link
//   tryToPerform:with:                    the first responder along the chain from the receiver
//                                         that responds to the action performs it with the object
//   doCommandBySelector: (SEL)            tryToPerform:with: the command with nil (nothing happens
//                                         when no responder along the chain takes it)
//   keyDown:                              passed on to the next responder; dropped at the end
//   performKeyEquivalent:                 NO
//   acceptsFirstResponder                 NO; becomeFirstResponder, resignFirstResponder: YES
//   awakeFromNib                          nothing (sent after an interface is loaded)
//
// The free functions below send those selectors, so that a runtime subclass's methods (grafted or
// added by name) take part wherever the platform walks the chain. Main thread only.

#include <string>

#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kResponderClass = "NSResponder";

class Responder : public objc::Object {
 public:
  explicit Responder(objc::Class* cls) noexcept : Object(cls) {}

  objc::Id nextResponder() const { return next_.lock(); }
  // The plain setter behind setNextResponder:.
  void storeNextResponder(const objc::Id& next) { next_ = next; }

 private:
  objc::WeakId next_;
};

// Sends nextResponder / setNextResponder:.
objc::Id nextResponder(const objc::Id& responder);
void setNextResponder(const objc::Id& responder, const objc::Id& next);

// Sends respondsToSelector:, so an object that answers for others (a forwarding proxy) is asked
// rather than its class's method list.
bool respondsTo(const objc::Id& object, objc::SEL selector);

// Sends the action (a method taking the sender as its one object argument) to the target.
void performAction(const objc::Id& target, objc::SEL action, const objc::Id& sender);

// Sends tryToPerform:with:.
bool tryToPerform(const objc::Id& responder, objc::SEL action, const objc::Id& object);

// Sends doCommandBySelector: with the command.
void doCommandBySelector(const objc::Id& responder, objc::SEL command);

// Sends keyDown: with the event.
void keyDown(const objc::Id& responder, const objc::Id& event);

}  // namespace ui

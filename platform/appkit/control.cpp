/*
 * Connects controls, text fields and buttons to the runtime and carries a click or a key press
 * through to an action message. A matching key event ends in performClick, which flips a check box
 * and then calls sendAction, and that hands the action, the target and the control as sender to
 * the shared Application. The bool results come back along the same path. Each class registers
 * only what it adds, so text fields and buttons reach the target, action and enabled methods
 * through the control class.
 */
#include "platform/appkit/control.h"

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

void addControlMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("target", objc::imp([](Control& self, SEL) { return self.target(); }));
  add("setTarget:", objc::imp([](Control& self, SEL, Id target) { self.setTarget(target); }));
  add("action", objc::imp([](Control& self, SEL) { return self.action(); }));
  add("setAction:", objc::imp([](Control& self, SEL, SEL action) { self.setAction(action); }));
  add("isEnabled", objc::imp([](Control& self, SEL) { return self.isEnabled(); }));
  add("setEnabled:", objc::imp([](Control& self, SEL, bool enabled) { self.setEnabled(enabled); }));
  add("stringValue", objc::imp([](Control& self, SEL) { return self.stringValue(); }));
  add("setStringValue:", objc::imp([](Control& self, SEL, std::string value) {
        self.setStringValue(std::move(value));
      }));
  add("tag", objc::imp([](Control& self, SEL) { return self.tag(); }));
  add("setTag:", objc::imp([](Control& self, SEL, long tag) { self.setTag(tag); }));
  // The action and target come from the message, not from the ones stored in the control; only the
  // sender is the control itself.
  add("sendAction:to:", objc::imp([](Control& self, SEL, SEL action, Id target) {
        return Application::shared().sendAction(action, target, self.self());
      }));
}

void addTextFieldMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("isEditable"),
                  objc::imp([](TextField& self, SEL) { return self.isEditable(); }));
  objc::addMethod(&cls, objc::sel("setEditable:"),
                  objc::imp([](TextField& self, SEL, bool e) { self.setEditable(e); }));
  // Focus follows editability: after setEditable: with NO, the field also stops accepting first
  // responder.
  objc::addMethod(&cls, objc::sel("acceptsFirstResponder"),
                  objc::imp([](TextField& self, SEL) { return self.isEditable(); }));
}

void addButtonMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("title"),
                  objc::imp([](Button& self, SEL) { return self.title(); }));
  objc::addMethod(&cls, objc::sel("setTitle:"),
                  objc::imp([](Button& self, SEL, std::string t) { self.setTitle(std::move(t)); }));
  objc::addMethod(&cls, objc::sel("alternateTitle"),
                  objc::imp([](Button& self, SEL) { return self.alternateTitle(); }));
  objc::addMethod(
      &cls, objc::sel("setAlternateTitle:"),
      objc::imp([](Button& self, SEL, std::string t) { self.setAlternateTitle(std::move(t)); }));
  objc::addMethod(&cls, objc::sel("state"),
                  objc::imp([](Button& self, SEL) { return self.state(); }));
  objc::addMethod(&cls, objc::sel("setState:"),
                  objc::imp([](Button& self, SEL, long state) { self.setState(state); }));
  // The sender argument is ignored and the result of the click is not passed on, unlike in
  // performKeyEquivalent: below.
  objc::addMethod(&cls, objc::sel("performClick:"),
                  objc::imp([](Button& self, SEL, Id) { self.performClick(); }));
  objc::addMethod(&cls, objc::sel("keyEquivalent"),
                  objc::imp([](Button& self, SEL) { return self.keyEquivalent(); }));
  objc::addMethod(
      &cls, objc::sel("setKeyEquivalent:"),
      objc::imp([](Button& self, SEL, std::string key) { self.setKeyEquivalent(std::move(key)); }));
  objc::addMethod(&cls, objc::sel("keyEquivalentModifierMask"),
                  objc::imp([](Button& self, SEL) { return self.keyEquivalentModifierMask(); }));
  objc::addMethod(&cls, objc::sel("setKeyEquivalentModifierMask:"),
                  objc::imp([](Button& self, SEL, unsigned long mask) {
                    self.setKeyEquivalentModifierMask(mask);
                  }));
  objc::addMethod(&cls, objc::sel("performKeyEquivalent:"),
                  objc::imp([](Button& self, SEL, Id event) {
                    // Anything that is not an Event casts to null and counts as no match.
                    const auto key = std::dynamic_pointer_cast<Event>(event);
                    // An empty key equivalent means the button has none; without this test an
                    // event with no characters could match it. A hidden button does not react to
                    // its key either.
                    if (!key || self.keyEquivalent().empty() || self.isHidden()) return false;
                    // The whole strings are compared, so "a" and "A" are different keys.
                    if (key->charactersIgnoringModifiers() != self.keyEquivalent()) return false;
                    // Masking both sides leaves device-specific bits out of the comparison. What
                    // remains must be equal, not merely included: a button set to Command alone
                    // does not answer Command with Shift.
                    if ((key->modifierFlags() & modifier::kDeviceIndependentMask) !=
                        (self.keyEquivalentModifierMask() & modifier::kDeviceIndependentMask))
                      return false;
                    // The answer is that of the click, so a disabled button whose key matches
                    // still reports false and the event is not taken as handled.
                    return self.performClick();
                  }));
}

const objc::ClassRegistrar kControlRegistrar{{.name = kControlClass,
                                              .superclass = kViewClass,
                                              .factory = objc::instanceFactory<Control>(),
                                              .setup = &addControlMethods}};
const objc::ClassRegistrar kTextFieldRegistrar{{.name = kTextFieldClass,
                                                .superclass = kControlClass,
                                                .factory = objc::instanceFactory<TextField>(),
                                                .setup = &addTextFieldMethods}};
// Adds only a name under the text field class, with no methods or factory of its own.
const objc::ClassRegistrar kSearchFieldRegistrar{
    {.name = kSearchFieldClass, .superclass = kTextFieldClass}};
const objc::ClassRegistrar kButtonRegistrar{{.name = kButtonClass,
                                             .superclass = kControlClass,
                                             .factory = objc::instanceFactory<Button>(),
                                             .setup = &addButtonMethods}};

}  // namespace

bool Control::sendAction() {
  // Without an action there is nothing to send, and Application is not asked.
  if (!action_) return false;
  // A target that no longer exists is passed as null, just like one that was never set; what null
  // means is left to Application.
  return Application::shared().sendAction(action_, target_.lock(), self());
}

std::shared_ptr<TextField> TextField::make(std::string text, Rect frame, const char* className) {
  auto field = makeView<TextField>(className, frame);
  // The class name is the caller's choice, so a field may not come back; the text is then skipped
  // and the null is returned.
  if (field) field->setStringValue(std::move(text));
  return field;
}

std::shared_ptr<TextField> TextField::label(std::string text, Rect frame) {
  auto field = make(std::move(text), frame);
  // A label is an ordinary text field that cannot be edited, and for that reason it does not
  // accept first responder.
  field->setEditable(false);
  return field;
}

std::string TextField::outlineDetail() const {
  return "\"" + stringValue() + "\"";
}

std::shared_ptr<Button> Button::make(std::string title, SEL action, const Id& target, Rect frame) {
  auto button = makeView<Button>(kButtonClass, frame);
  button->title_ = std::move(title);
  button->setAction(action);
  // The button holds its target weakly, so the caller has to keep the target alive for as long as
  // clicks should reach it.
  button->setTarget(target);
  return button;
}

std::shared_ptr<Button> Button::checkbox(std::string title, SEL action, const Id& target,
                                         Rect frame) {
  auto button = make(std::move(title), action, target, frame);
  // A check box is the same runtime class as a push button; this flag alone makes performClick
  // flip the state and outlineDetail show it.
  button->checkbox_ = true;
  return button;
}

bool Button::performClick() {
  // A disabled button returns before the flip, so a refused click leaves the state of a check box
  // alone.
  if (!isEnabled()) return false;
  // The state changes before the action goes out, so a receiver that reads it sees the new value.
  // 0 becomes 1, and any other value becomes 0.
  if (checkbox_) state_ = state_ == 0 ? 1 : 0;
  return sendAction();
}

std::string Button::outlineDetail() const {
  // A ticked, disabled check box titled "Wrap" reads "[x Wrap (disabled)]". An unticked one has
  // two spaces in place of the mark, which keeps titles lined up, and a push button has neither.
  const std::string box = checkbox_ ? (state_ != 0 ? "x " : "  ") : "";
  return "[" + box + title_ + (isEnabled() ? "" : " (disabled)") + "]";
}

}  // namespace ui

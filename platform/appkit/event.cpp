/*
 * Makes key events and exposes their fields to the object runtime. The registrar ties the class
 * name to a factory and to the setup function that adds one getter per selector, each forwarding
 * to the C++ accessor. C++ callers get a filled event from keyDown, which creates the object by
 * that same class name.
 */
#include "platform/appkit/event.h"

#include "platform/appkit/object_factory.h"

namespace ui {
namespace {

using objc::SEL;

void addEventMethods(objc::Class& cls) {
  // Sent as a plain long, so senders of this selector must ask for long and not the enum type.
  objc::addMethod(&cls, objc::sel("type"),
                  objc::imp([](Event& self, SEL) { return static_cast<long>(self.type()); }));
  objc::addMethod(&cls, objc::sel("characters"),
                  objc::imp([](Event& self, SEL) { return self.characters(); }));
  objc::addMethod(&cls, objc::sel("charactersIgnoringModifiers"),
                  objc::imp([](Event& self, SEL) { return self.charactersIgnoringModifiers(); }));
  objc::addMethod(&cls, objc::sel("modifierFlags"),
                  objc::imp([](Event& self, SEL) { return self.modifierFlags(); }));
  objc::addMethod(&cls, objc::sel("keyCode"),
                  objc::imp([](Event& self, SEL) { return self.keyCode(); }));
}

const objc::ClassRegistrar kEventRegistrar{
    {.name = kEventClass, .factory = objc::instanceFactory<Event>(), .setup = &addEventMethods}};

}  // namespace

std::shared_ptr<Event> Event::keyDown(std::string characters, unsigned long modifierFlags,
                                      std::string ignoringModifiers, unsigned short keyCode) {
  auto event = makeObject<Event>(kEventClass);
  event->type_ = EventType::keyDown;
  // Must stay ahead of the move below: with no second text, characters is copied here and has to
  // be intact still.
  event->ignoringModifiers_ = ignoringModifiers.empty() ? characters : std::move(ignoringModifiers);
  event->characters_ = std::move(characters);
  event->modifierFlags_ = modifierFlags;
  event->keyCode_ = keyCode;
  return event;
}

// Modifiers appear in a fixed order whatever their bits: "s" with shift and command gives <NSEvent
// keyDown "s" shift cmd>.
std::string Event::description() const {
  std::string text = "<NSEvent keyDown \"" + characters_ + "\"";
  if (modifierFlags_ & modifier::kControl) text += " ctrl";
  if (modifierFlags_ & modifier::kOption) text += " opt";
  if (modifierFlags_ & modifier::kShift) text += " shift";
  if (modifierFlags_ & modifier::kCommand) text += " cmd";
  return text + ">";
}

}  // namespace ui

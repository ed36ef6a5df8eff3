#pragma once

// Key events. Runtime class "NSEvent" answers type, characters, charactersIgnoringModifiers,
// modifierFlags (unsigned long) and keyCode (unsigned short).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kEventClass = "NSEvent";

enum class EventType : long { keyDown = 10, keyUp = 11 };

// Modifier flags, with the platform's bit values.
namespace modifier {
inline constexpr unsigned long kShift = 1UL << 17;
inline constexpr unsigned long kControl = 1UL << 18;
inline constexpr unsigned long kOption = 1UL << 19;
inline constexpr unsigned long kCommand = 1UL << 20;
// The flags that key equivalents compare.
inline constexpr unsigned long kDeviceIndependentMask = kShift | kControl | kOption | kCommand;
}  // namespace modifier

class Event : public objc::Object {
 public:
  explicit Event(objc::Class* cls) noexcept : Object(cls) {}

  // A key press. `ignoringModifiers` defaults to `characters`.
  static std::shared_ptr<Event> keyDown(std::string characters, unsigned long modifierFlags = 0,
                                        std::string ignoringModifiers = {},
                                        unsigned short keyCode = 0);

  EventType type() const { return type_; }
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return ignoringModifiers_; }
  unsigned long modifierFlags() const { return modifierFlags_; }
  unsigned short keyCode() const { return keyCode_; }

  std::string description() const override;

 private:
  EventType type_ = EventType::keyDown;
  std::string characters_;
  std::string ignoringModifiers_;
  unsigned long modifierFlags_ = 0;
  unsigned short keyCode_ = 0;
};

}  // namespace ui

#pragma once

// The general pasteboard, plain text only: clearContents empties it, setString puts a text on it.
// Runtime class "NSPasteboard": +generalPasteboard, clearContents (→ change count),
// setString:forType: (any type is taken as plain text), stringForType:. Main thread only.

#include <optional>
#include <string>

#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kPasteboardClass = "NSPasteboard";
inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";

class Pasteboard final : public objc::Object {
 public:
  explicit Pasteboard(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<Pasteboard> general();

  // Empties the pasteboard; the change count after it.
  long clearContents();
  // False (and nothing changes) unless the pasteboard was cleared since the last text was put.
  bool setString(std::string text);
  const std::optional<std::string>& string() const { return text_; }
  long changeCount() const { return changeCount_; }

 private:
  std::optional<std::string> text_;
  long changeCount_ = 0;
  bool cleared_ = false;
};

}  // namespace ui

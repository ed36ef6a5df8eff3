#pragma once

// Controls: views that send an action to a target (not retained; nil sends it along the
// responder chain, application.h). Text fields show text, buttons a title.
//
// Runtime classes:
//   "NSControl" (a view): target, setTarget:, action, setAction:, isEnabled, setEnabled:,
//                         stringValue, setStringValue:, sendAction:to:
//   "NSTextField":        isEditable, setEditable:; accepts first responder while editable
//   "NSSearchField":      a text field
//   "NSButton":           title, setTitle:, performClick: (sends the action when enabled)
// Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/view.h"

namespace ui {

inline constexpr const char* kControlClass = "NSControl";
inline constexpr const char* kTextFieldClass = "NSTextField";
inline constexpr const char* kSearchFieldClass = "NSSearchField";
inline constexpr const char* kButtonClass = "NSButton";

class Control : public View {
 public:
  explicit Control(objc::Class* cls) noexcept : View(cls) {}

  objc::Id target() const { return target_.lock(); }
  void setTarget(const objc::Id& target) { target_ = target; }
  objc::SEL action() const { return action_; }
  void setAction(objc::SEL action) { action_ = action; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const std::string& stringValue() const { return stringValue_; }
  void setStringValue(std::string value) { stringValue_ = std::move(value); }

  // Sends the action with the control as sender; false when nothing received it.
  bool sendAction();

 private:
  objc::WeakId target_;
  objc::SEL action_;
  bool enabled_ = true;
  std::string stringValue_;
};

class TextField : public Control {
 public:
  explicit TextField(objc::Class* cls) noexcept : Control(cls) {}

  // An editable field.
  static std::shared_ptr<TextField> make(std::string text = {}, Rect frame = {},
                                         const char* className = kTextFieldClass);
  // A field that only shows its text.
  static std::shared_ptr<TextField> label(std::string text, Rect frame = {});

  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

  // The text, quoted.
  std::string outlineDetail() const override;

 private:
  bool editable_ = true;
};

class Button : public Control {
 public:
  explicit Button(objc::Class* cls) noexcept : Control(cls) {}

  static std::shared_ptr<Button> make(std::string title, objc::SEL action = {},
                                      const objc::Id& target = nullptr, Rect frame = {});

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // What a click does: sends the action when the button is enabled.
  bool performClick();

  // The title in brackets.
  std::string outlineDetail() const override;

 private:
  std::string title_;
};

}  // namespace ui

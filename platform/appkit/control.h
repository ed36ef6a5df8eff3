#pragma once

// Controls: views that send an action to a target (not retained; nil sends it along the
// responder chain, application.h). Text fields show text, buttons a title.
//
// Runtime classes:
//   "NSControl" (a view): target, setTarget:, action, setAction:, isEnabled, setEnabled:,
//                         stringValue, setStringValue:, tag, setTag:, sendAction:to:
//   "NSTextField":        isEditable, setEditable:; accepts first responder while editable
//   "NSSearchField":      a text field
//   "NSButton":           title, setTitle:, alternateTitle, setAlternateTitle:, state, setState:,
//                         performClick: (sends the action when enabled; a checkbox first
//                         changes its state), keyEquivalent, setKeyEquivalent:,
//                         keyEquivalentModifierMask, setKeyEquivalentModifierMask:, and
//                         performKeyEquivalent: (a key press whose characters ignoring modifiers
//                         are the key equivalent, with the same modifiers, clicks a shown button;
//                         "\r", Return, marks the default button)
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/attributed_string.h"
#include "platform/appkit/graphics.h"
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
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }

  // Sends the action with the control as sender; false when nothing received it.
  bool sendAction();

 private:
  objc::WeakId target_;
  objc::SEL action_;
  bool enabled_ = true;
  std::string stringValue_;
  long tag_ = 0;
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

  // How the text looks; nothing is drawn, the values are kept for whoever reads them.
  enum Alignment : long { kLeft = 0, kRight = 1, kCenter = 2 };
  Color textColor() const { return textColor_; }
  void setTextColor(Color color) { textColor_ = color; }
  long alignment() const { return alignment_; }
  void setAlignment(long alignment) { alignment_ = alignment; }
  // The system font's size.
  double fontSize() const { return fontSize_; }
  void setFontSize(double size) { fontSize_ = size; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered) { bordered_ = bordered; }

  // The text, quoted.
  std::string outlineDetail() const override;

 private:
  bool editable_ = true;
  Color textColor_;
  long alignment_ = kLeft;
  double fontSize_ = 13.0;
  bool drawsBackground_ = true;
  bool bordered_ = true;
};

class Button : public Control {
 public:
  explicit Button(objc::Class* cls) noexcept : Control(cls) {}

  static std::shared_ptr<Button> make(std::string title, objc::SEL action = {},
                                      const objc::Id& target = nullptr, Rect frame = {});
  // A checkbox: a click turns its state over before the action is sent.
  static std::shared_ptr<Button> checkbox(std::string title, objc::SEL action = {},
                                          const objc::Id& target = nullptr, Rect frame = {});

  const std::string& title() const { return title_; }
  // A plain title: any attributed title goes.
  void setTitle(std::string title) {
    title_ = std::move(title);
    attributedTitle_.reset();
  }
  // The title with its attributes; none while the title is plain. Setting one makes its text the
  // title.
  const std::optional<AttributedString>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(AttributedString title) {
    title_ = title.string();
    attributedTitle_ = std::move(title);
  }
  const std::string& alternateTitle() const { return alternateTitle_; }
  void setAlternateTitle(std::string title) { alternateTitle_ = std::move(title); }
  bool isCheckbox() const { return checkbox_; }
  // 1 for on, 0 for off.
  long state() const { return state_; }
  void setState(long state) { state_ = state == 0 ? 0 : 1; }
  // What a click does: when the button is enabled, a checkbox changes its state and the action is
  // sent.
  bool performClick();

  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  unsigned long keyEquivalentModifierMask() const { return keyMask_; }
  void setKeyEquivalentModifierMask(unsigned long mask) { keyMask_ = mask; }

  // The title in brackets, a checkbox's with its state.
  std::string outlineDetail() const override;

 private:
  std::string title_;
  std::optional<AttributedString> attributedTitle_;
  std::string alternateTitle_;
  bool checkbox_ = false;
  long state_ = 0;
  std::string keyEquivalent_;
  unsigned long keyMask_ = 0;
};

}  // namespace ui

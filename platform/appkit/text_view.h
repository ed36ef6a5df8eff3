#pragma once

// A multi-line text view, and what typing into text does. Setting a text from code posts nothing;
// typing (the user's edit, here the whole text replaced) posts the platform's text-change notice:
// kTextDidChangeNotification for a text view, kControlTextDidChangeNotification for a text field,
// each with the edited view as object, on the default centre.
//
// Runtime class "NSTextView" (a view): string, setString:, isEditable, setEditable:;
// acceptsFirstResponder while editable. Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/view.h"

namespace ui {

inline constexpr const char* kTextViewClass = "NSTextView";
inline constexpr const char* kTextDidChangeNotification = "NSTextDidChangeNotification";
inline constexpr const char* kControlTextDidChangeNotification =
    "NSControlTextDidChangeNotification";

class TextView : public View {
 public:
  explicit TextView(objc::Class* cls) noexcept : View(cls) {}

  static std::shared_ptr<TextView> make(Rect frame = {});

  const std::string& string() const { return string_; }
  void setString(std::string text) { string_ = std::move(text); }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

  // The text, quoted.
  std::string outlineDetail() const override;

 private:
  std::string string_;
  bool editable_ = true;
};

// The user's typing: the view's whole text becomes `text` (a combo box completes it,
// combo_box.h) and the text-change notice is posted. False, with nothing changed, for a view that
// is not editable.
bool typeText(TextView& view, std::string text);
bool typeText(TextField& field, std::string text);

}  // namespace ui
